// The file layer on Windows, over the C runtime's descriptors. Built only there.
#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <climits>

#include "seal/platform/file_io.h"

namespace seal {
namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int errno_of_last_error() {
  switch (GetLastError()) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return EWOULDBLOCK;
    case ERROR_HANDLE_EOF:
      return 0;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

unsigned chunk(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<unsigned>(size); }

FileWatch* watching = nullptr;

}  // namespace

FileWatch* watch_files(FileWatch* watch) {
  FileWatch* before = watching;
  watching = watch;
  return before;
}

int open_file(const std::filesystem::path& path, int flags, unsigned mode) {
  // Nothing interrupts a call here; the binary flag keeps line endings as they are.
  return _wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, static_cast<int>(mode));
}

IoResult read_some(int fd, char* into, std::size_t size) {
  const int n = _read(fd, into, chunk(size));
  if (n < 0) return {0, errno};
  return {static_cast<std::size_t>(n), 0};
}

IoResult read_some_at(int fd, char* into, std::size_t size, std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (!ReadFile(handle_of(fd), into, static_cast<DWORD>(chunk(size)), &got, &at)) {
    const int e = errno_of_last_error();
    return {0, e};
  }
  return {static_cast<std::size_t>(got), 0};
}

IoResult write_every_byte(int fd, const char* from, std::size_t size) {
  if (watching != nullptr) watching->changing(fd);
  std::size_t done = 0;
  while (done < size) {
    const int n = _write(fd, from + done, chunk(size - done));
    if (n <= 0) return {done, n < 0 ? errno : EIO};
    done += static_cast<std::size_t>(n);
  }
  return {done, 0};
}

int sync_data(int fd) {
  if (!FlushFileBuffers(handle_of(fd))) return errno_of_last_error();
  if (watching != nullptr) watching->synced(fd);
  return 0;
}

int sync_file(int fd) { return sync_data(fd); }

int truncate_file(int fd, std::int64_t size) {
  if (watching != nullptr) watching->changing(fd);
  return _chsize_s(fd, size) == 0 ? 0 : errno;
}

void rename_entry(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  if (watching != nullptr) watching->renaming(from, to);
  std::filesystem::rename(from, to, ec);
}

// A rename on Windows lasts once the call returns (MoveFileEx writes through the file system's
// journal); there is no folder to sync.
void sync_folder_entries(const std::filesystem::path& folder) {
  if (watching != nullptr) watching->folder_synced(folder);
}

int lock_now(int fd) {
  OVERLAPPED whole{};
  if (LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
    return 0;
  return errno_of_last_error();
}

int size_of_open_file(int fd, std::int64_t& size) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0) return errno;
  size = static_cast<std::int64_t>(st.st_size);
  return 0;
}

int rewind_file(int fd) { return _lseeki64(fd, 0, SEEK_SET) < 0 ? errno : 0; }

int seek_file(int fd, std::int64_t offset) { return _lseeki64(fd, offset, SEEK_SET) < 0 ? errno : 0; }

// Windows keeps only a read-only mark; a file the owner may write stays writable.
int set_file_mode(int fd, unsigned mode) {
  (void)fd;
  (void)mode;
  return 0;
}

int make_folder(const std::filesystem::path& path, unsigned mode) {
  (void)mode;
  return _wmkdir(path.c_str()) == 0 ? 0 : errno;
}

int remove_file_entry(const std::filesystem::path& path) {
  if (watching != nullptr) {
    if (const int refused = watching->removing(path); refused != 0) return refused;
  }
  return _wunlink(path.c_str()) == 0 ? 0 : errno;
}

std::vector<std::string> folder_entry_names(const std::filesystem::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

// A junction lists as a folder, so no kind is taken from the listing here.
std::vector<FolderEntry> folder_entries(const std::filesystem::path& folder, std::error_code& ec) {
  std::vector<FolderEntry> entries;
  for (std::string& name : folder_entry_names(folder, ec)) entries.push_back(FolderEntry{std::move(name)});
  return entries;
}

// The lock folder under a home is the POSIX arrangement; Windows keeps its locks elsewhere.
ThisUser this_user() { return ThisUser{}; }

// Descriptors here never ask not to wait.
int stop_not_waiting(int fd) {
  (void)fd;
  return 0;
}

int remove_empty_folder(const std::filesystem::path& path) { return _wrmdir(path.c_str()) == 0 ? 0 : errno; }

int move_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (watching != nullptr) watching->renaming(from, to);
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return errno_of_last_error();
}

int unlock(int fd) {
  OVERLAPPED whole{};
  if (UnlockFileEx(handle_of(fd), 0, MAXDWORD, MAXDWORD, &whole)) return 0;
  return errno_of_last_error();
}

long process_number() { return static_cast<long>(GetCurrentProcessId()); }

bool process_gone(long number) {
  if (number <= 0) return true;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(number));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no process has the number
  DWORD code = 0;
  const BOOL read = GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return read && code != STILL_ACTIVE;
}

}  // namespace seal
