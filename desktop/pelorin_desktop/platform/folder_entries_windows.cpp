/*
 * Opens, looks at, lists and reads files and folders on Windows by handle. An open folder is kept
 * as a C runtime descriptor around its handle, and names inside it are opened relative to that
 * handle through open_relative, while calls that take a path use CreateFileW. A raw handle has one
 * owner at a time: the function that opened it closes it, or passes it to look_at_handle or
 * descriptor_of, which take it over. System failures mostly come back as a std::error_code, and
 * the looks turn "missing" into an empty result without an error.
 */
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/platform/windows_errors.h"
#include "desktop/pelorin_desktop/platform/windows_looks.h"
#include "desktop/pelorin_desktop/platform/windows_open.h"

namespace desktop {
namespace {

// A name is opened relative to its open folder by the system's native call, the one way
// Windows has to look into a folder by its handle rather than by a path that could have been
// swapped meanwhile. Its options, as the system's headers give them.
constexpr ULONG NT_OPEN_EXISTING = 0x1;
// The same value as NT_OPEN_EXISTING without a clash: that one is passed as the disposition, this
// one among the options.
constexpr ULONG NT_FOLDER_ONLY = 0x1;
constexpr ULONG NT_SYNCHRONOUS = 0x20;
constexpr ULONG NT_BACKUP_INTENT = 0x4000;
constexpr ULONG NT_OPEN_REPARSE_POINT = 0x200000;
constexpr ULONG NT_CASE_INSENSITIVE = 0x40;

// Shared every way, so a look never keeps a person from moving, renaming or removing a file.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// SYNCHRONIZE has to be in each mask, since open_relative adds NT_SYNCHRONOUS and the system
// refuses a synchronous open without that right.
constexpr ACCESS_MASK LOOK_ACCESS = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK LIST_ACCESS = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

using CreateCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                    ULONG, ULONG, ULONG, PVOID, ULONG);
using ErrorOfCall = ULONG(NTAPI*)(NTSTATUS);

struct NativeCalls {
  CreateCall create = nullptr;
  ErrorOfCall error_of = nullptr;
};

template <typename Call>
Call found(HMODULE module, const char* name) {
  // Through the generic function type, which any function pointer may be cast to and from.
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// Looked up once, at the first call; the static's initialisation is thread-safe. If a lookup fails
// its pointer stays null, and open_relative answers ENOSYS.
const NativeCalls& native() {
  static const NativeCalls calls = [] {
    NativeCalls c;
    if (const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
      c.create = found<CreateCall>(ntdll, "NtCreateFile");
      c.error_of = found<ErrorOfCall>(ntdll, "RtlNtStatusToDosError");
    }
    return c;
  }();
  return calls;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// To be called straight after the failed call: another system call in between, even a CloseHandle,
// may replace the thread's last error.
std::error_code last_error() { return windows_error_code(::GetLastError()); }

// "Not a directory" counts as missing too: where "a" is a plain file, nothing can exist at "a/b".
bool is_missing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Measures first, then converts into a string of that size. Malformed UTF-8 fails with EINVAL
// instead of being replaced, so a bad name can't turn into the name of some other file. On success
// ec is left untouched, so the caller has to clear it beforehand.
std::wstring wide(std::string_view text, std::error_code& ec) {
  if (text.empty()) return {};
  // The conversion takes its length as an int; a longer text would wrap in the cast below.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    ec.assign(ENAMETOOLONG, std::generic_category());
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) {
    ec.assign(EINVAL, std::generic_category());
    return {};
  }
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), n);
  return out;
}

// Unlike wide, this doesn't refuse bad input: with no flags an unpaired surrogate becomes the
// replacement character, so such a name no longer leads back to its file. A failed conversion
// gives an empty string.
std::string narrow(const wchar_t* text, std::size_t size) {
  if (size == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

// The volume's serial number and the two index halves together identify a file. Both handles must
// still be open, because an index may be reused once its file is gone. If either query fails, the
// files count as different.
bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// The name (one, or several joined by "/"; empty: the folder itself) opened relative to the
// folder's handle. Only the last name is left unfollowed when asked, as on POSIX.
HANDLE open_relative(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG options, std::error_code& ec) {
  ec.clear();
  const NativeCalls& calls = native();
  if (calls.create == nullptr || calls.error_of == nullptr) {
    ec.assign(ENOSYS, std::generic_category());
    return nullptr;
  }
  std::wstring text = wide(name, ec);
  if (ec) return nullptr;
  // The native call separates names by backslash only, so "a/b" has to become "a\b" first.
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  // UNICODE_STRING holds its length as a 16-bit count of bytes. 0xfffe is the largest even one,
  // 32767 wide characters; anything longer would wrap in the casts below and open a shorter name.
  if (text.size() * sizeof(wchar_t) > 0xfffe) {
    ec.assign(ENAMETOOLONG, std::generic_category());
    return nullptr;
  }
  // Only points into text, which must therefore live, unchanged, until the native call is done.
  // Length rules, so no terminator is needed.
  UNICODE_STRING object_name{};
  object_name.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  object_name.Buffer = text.data();
  OBJECT_ATTRIBUTES where{};
  where.Length = sizeof where;
  where.RootDirectory = folder;
  where.ObjectName = &object_name;
  where.Attributes = NT_CASE_INSENSITIVE;
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  const NTSTATUS status = calls.create(&opened, access, &where, &io, nullptr, 0, SHARE_ALL, NT_OPEN_EXISTING,
                                       options | NT_SYNCHRONOUS | NT_BACKUP_INTENT, nullptr, 0);
  // Failures are the negative statuses. They are turned into Win32 errors first, so that callers
  // compare the same codes whether an open went by name or by path.
  if (status < 0) {
    ec = windows_error_code(calls.error_of(status));
    return nullptr;
  }
  return opened;
}

// As open_relative, never through a reparse point at the last name that redirects (ELOOP);
// one that does not is opened again through its filter and kept when it is the same file.
HANDLE open_relative_unfollowed(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG options,
                                std::error_code& ec) {
  // The first open stops at the reparse point itself, so that its attributes and tag can be read
  // before anything is followed.
  HANDLE handle = open_relative(folder, name, access, options | NT_OPEN_REPARSE_POINT, ec);
  if (handle == nullptr) return nullptr;
  const ReparseFacts facts = reparse_facts(handle);
  switch (reparse_step(facts.attributes, facts.tag)) {
    case ReparseStep::keep:
      return handle;
    case ReparseStep::refuse_as_link:
      ::CloseHandle(handle);
      ec.assign(ELOOP, std::generic_category());
      return nullptr;
    case ReparseStep::open_again_following:
      break;
  }
  // This goes by the name a second time, and the entry may have been replaced since the first
  // open. The first handle stays open until both are compared, which keeps its file index from
  // being reused.
  HANDLE again = open_relative(folder, name, access, options, ec);
  const bool same = again != nullptr && same_file(handle, again);
  ::CloseHandle(handle);
  // When the second open failed instead, its own error stands in ec and null is returned below.
  if (again != nullptr && !same) {
    ::CloseHandle(again);
    ec.assign(ELOOP, std::generic_category());
    return nullptr;
  }
  return again;
}

// Takes over the handle in either case: on success closing the descriptor closes it too, on
// failure it is closed here. The caller must not close it afterwards. A failure returns -1, which
// OpenFolder treats as holding nothing.
int descriptor_of(HANDLE handle, std::error_code& ec) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    ::CloseHandle(handle);
    ec.assign(EMFILE, std::generic_category());
  }
  return fd;
}

// Closes the handle whether or not the look succeeds, so callers can return its result directly.
std::optional<EntryLook> look_at_handle(HANDLE handle, std::error_code& ec) {
  const EntryLook look = look_handle(handle, ec);
  ::CloseHandle(handle);
  if (ec) return std::nullopt;
  return look;
}

// The entry at a path, by a handle that asks for its attributes only.
std::optional<EntryLook> look_by_path(const std::filesystem::path& path, bool follow, std::error_code& ec) {
  ec.clear();
  // Without the backup flag CreateFileW can't open a folder at all.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
  // CreateFileW reports failure by INVALID_HANDLE_VALUE, whereas open_relative returns null; the
  // two tests can't be exchanged.
  if (handle == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return std::nullopt;
  }
  return look_at_handle(handle, ec);
}

}  // namespace

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::_close(fd_);
}

// The source is left at -1, so its destructor closes nothing and the descriptor is closed once.
OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  // Without this test a self-move would close the very descriptor it means to keep.
  if (this != &other) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Follows links on the way and at the last name, unlike sub, which refuses a redirecting last
// name.
OpenFolder OpenFolder::at(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  HANDLE handle =
      ::CreateFileW(path.c_str(), LIST_ACCESS, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return OpenFolder();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // The open above also succeeds on a plain file, so the attributes decide. A failed query is
  // reported as ENOTDIR as well.
  if (!::GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(handle);
    ec.assign(ENOTDIR, std::generic_category());
    return OpenFolder();
  }
  return OpenFolder(descriptor_of(handle, ec));
}

// The name may hold several parts joined by "/", but only the last is kept from redirecting.
OpenFolder OpenFolder::sub(const std::string& name, std::error_code& ec) const {
  // open_relative would take an empty name as this folder itself and hand back a second handle to
  // it.
  if (name.empty()) {
    ec.assign(ENOENT, std::generic_category());
    return OpenFolder();
  }
  HANDLE handle = open_relative_unfollowed(handle_of(fd_), name, LIST_ACCESS, NT_FOLDER_ONLY, ec);
  if (handle == nullptr) return OpenFolder();
  return OpenFolder(descriptor_of(handle, ec));
}

// Gives the names in the order the system lists them, without "." and "..". If the listing fails
// midway, the names read so far are returned with ec set, so callers have to check ec before
// taking the list as complete.
std::vector<std::string> OpenFolder::names(std::error_code& ec) const {
  std::vector<std::string> names;
  // The listing gets a handle of its own, read from the start, so this one stays usable.
  HANDLE listing = open_relative(handle_of(fd_), "", LIST_ACCESS, NT_FOLDER_ONLY, ec);
  if (listing == nullptr) return names;
  // Room for many entries a call, aligned as the entries are.
  std::vector<LONGLONG> room(8192);
  // 8192 items of 8 bytes make 65536 bytes a call.
  const DWORD room_bytes = static_cast<DWORD>(room.size() * sizeof(LONGLONG));
  FILE_INFO_BY_HANDLE_CLASS ask = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!::GetFileInformationByHandleEx(listing, ask, room.data(), room_bytes)) {
      // The end; a folder with no entries at all (not even its dots) says so as "no file".
      const DWORD error = ::GetLastError();
      const bool first = ask == FileFullDirectoryRestartInfo;
      if (error != ERROR_NO_MORE_FILES && !(first && error == ERROR_FILE_NOT_FOUND)) ec = windows_error_code(error);
      break;
    }
    // From the second call on the listing continues; asking with the restart class again would
    // return the first batch forever.
    ask = FileFullDirectoryInfo;
    const auto* at = reinterpret_cast<const unsigned char*>(room.data());
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
      // The length is in bytes and the name has no terminator: "ab" has 4 bytes, so 2 characters.
      const std::size_t length = entry->FileNameLength / sizeof(wchar_t);
      const wchar_t* name = entry->FileName;
      const bool dots = (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.');
      if (!dots) names.push_back(narrow(name, length));
      // Zero marks the last entry of this batch, not of the folder; the outer loop then asks for
      // more.
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  ::CloseHandle(listing);
  return names;
}

// Describes a link itself, not its target. An empty result with ec clear means no such entry; with
// ec set, the look failed.
std::optional<EntryLook> OpenFolder::look(const char* name, std::error_code& ec) const {
  ec.clear();
  if (name[0] == '\0') return std::nullopt;
  HANDLE handle = open_relative(handle_of(fd_), name, LOOK_ACCESS, NT_OPEN_REPARSE_POINT, ec);
  if (handle == nullptr) {
    if (is_missing(ec)) ec.clear();
    return std::nullopt;
  }
  return look_at_handle(handle, ec);
}

// Opens without NT_OPEN_REPARSE_POINT, so a link to a folder answers true. Every failure, a
// dangling link or denied access alike, answers false.
bool OpenFolder::leads_to_folder(const char* name) const {
  std::error_code ec;
  HANDLE handle = open_relative(handle_of(fd_), name, LOOK_ACCESS, 0, ec);
  if (handle == nullptr) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder =
      ::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  ::CloseHandle(handle);
  return folder;
}

std::optional<EntryLook> look_at(const std::filesystem::path& path, std::error_code& ec) {
  std::optional<EntryLook> look = look_by_path(path, false, ec);
  if (ec && is_missing(ec)) ec.clear();
  return look;
}

std::optional<EntryLook> look_following(const std::filesystem::path& path, std::error_code& ec) {
  std::optional<EntryLook> look = look_by_path(path, true, ec);
  if (ec) {
    // When following, a link that dangles or loops and a path the system can't take all count as
    // "nothing there". Other errors, such as denied access, stay in ec.
    const bool none = is_missing(ec) || ec == std::errc::bad_file_descriptor ||
                      ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::filename_too_long ||
                      ec == std::errc::invalid_argument;
    if (none) ec.clear();
  }
  return look;
}

// Only borrows the handle: the descriptor stays open and the caller's.
EntryLook look_open(int fd, std::error_code& ec) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    ec.assign(EBADF, std::generic_category());
    return {};
  }
  return look_handle(handle, ec);
}

ReadHandle::~ReadHandle() {
  if (fd_ >= 0) ::_close(fd_);
}

ReadHandle::ReadHandle(ReadHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadHandle& ReadHandle::operator=(ReadHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ReadHandle ReadHandle::open(const std::filesystem::path& path, std::error_code& ec, bool follow) {
  return ReadHandle(open_windows(path, {GENERIC_READ, OPEN_EXISTING, follow, true}, ec));
}

// Opened by the whole path, as every look here is: the folder is not used.
ReadHandle ReadHandle::open_in(const OpenFolder& /*folder*/, const char* /*name*/, const std::filesystem::path& path,
                               std::error_code& ec, bool follow) {
  return open(path, ec, follow);
}

std::optional<EntryLook> look_at_in(const OpenFolder& /*folder*/, const char* /*name*/,
                                    const std::filesystem::path& path, std::error_code& ec) {
  return look_at(path, ec);
}

std::optional<EntryLook> look_following_in(const OpenFolder& /*folder*/, const char* /*name*/,
                                           const std::filesystem::path& path, std::error_code& ec) {
  return look_following(path, ec);
}

// The bound is inclusive: a file of exactly most bytes is read. On every error into is left empty,
// so a partial read can't pass for the whole. The size the system reports is just a first guess,
// since the file may grow or shrink meanwhile; the loop goes on until the real end.
void read_whole_bounded(int fd, std::size_t most, std::string& into, std::error_code& ec, const EntryLook* /*opened*/) {
  ec.clear();
  into.clear();
  const HANDLE handle = handle_of(fd);
  // A device or a pipe could keep a read waiting: it is never read.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ec.assign(ESPIPE, std::generic_category());
    return;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    ec = last_error();
    return;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ec.assign(EISDIR, std::generic_category());
    return;
  }
  const auto too_large = [&] {
    ec = std::make_error_code(std::errc::file_too_large);
    into.clear();
  };
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > most) return too_large();
  // One byte past the bound is the most ever read: it tells a file that passes the bound.
  const std::size_t cap = most == ANY_SIZE ? ANY_SIZE : most + 1;
  // The spare byte lets the end be met without growing: for 10 bytes the buffer is 11, the first
  // read gets 10 and the next finds the end. A reported size of 0 is still tried, with 4096 bytes
  // or the cap if smaller.
  into.resize(std::min<std::size_t>(size > 0 ? static_cast<std::size_t>(size) + 1 : 4096, cap));
  std::size_t got = 0;
  for (;;) {
    if (got == into.size()) {
      if (got >= cap) return too_large();
      // Doubles up to the cap: with a cap of 10000, 4096 grows to 8192 and then to 10000.
      // Comparing with half the cap first keeps got * 2 from overflowing.
      into.resize(got > cap / 2 ? cap : std::min(cap, got * 2));
    }
    // Each read from its own place, as a positioned read: the handle's place is not used.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(got & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(got) >> 32);
    const std::size_t left = into.size() - got;
    // ReadFile counts in 32 bits, so a large rest is asked for in pieces of at most 1 GiB.
    const DWORD ask = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::ReadFile(handle, into.data() + got, ask, &n, &at)) {
      // A positioned read at the end may fail with this error instead of succeeding with no bytes;
      // both mean the end.
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      ec = last_error();
      into.clear();
      return;
    }
    if (n == 0) break;
    got += n;
  }
  if (got > most) return too_large();
  into.resize(got);
}

void ReadHandle::read_all(std::string& into, std::size_t most, std::error_code& ec, const EntryLook* opened) const {
  read_whole_bounded(fd_, most, into, ec, opened);
}

bool is_too_large(const std::error_code& ec) { return ec == std::errc::file_too_large; }

// Fills as much of size as the file has from offset on. Fewer bytes with ec clear mean the file
// ended; with ec set, the count tells how many arrived before the failure.
std::size_t ReadHandle::read_at(std::int64_t offset, char* into, std::size_t size, std::error_code& ec) const {
  ec.clear();
  const HANDLE handle = handle_of(fd_);
  if (handle == INVALID_HANDLE_VALUE) {
    ec.assign(EBADF, std::generic_category());
    return 0;
  }
  std::size_t got = 0;
  while (got < size) {
    // A positioned read, as the whole read's are: the handle's place is neither used nor moved.
    const std::uint64_t from = static_cast<std::uint64_t>(offset) + got;
    OVERLAPPED at{};
    // The position is split into 32-bit halves: 4294967301 becomes Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(from & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    const std::size_t left = size - got;
    const DWORD ask = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::ReadFile(handle, into + got, ask, &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      ec = last_error();
      return got;
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

// Matches the ELOOP that open_relative_unfollowed sets for a redirecting or exchanged entry.
bool is_link_error(const std::error_code& ec) { return ec == std::errc::too_many_symbolic_link_levels; }

// Does nothing here and never touches the memory it is given.
void prefer_large_pages(const void*, std::size_t) {}

}  // namespace desktop
