/*
 * Does the client's file work on Windows and POSIX behind one set of functions, reporting failures
 * as SystemFault. New files are created only where nothing exists yet, and what is written is
 * flushed to the disk before a call returns. Opening and writing are separate steps: an opener
 * hands over a descriptor, and write_synced_and_close takes it and closes it whatever happens.
 * Readers check the file before taking its bytes, on POSIX through the open descriptor, so the
 * file checked is the file read. Private files get their narrow access at creation rather than
 * afterwards.
 */
#include "witness/client/platform_files.h"

#include <fcntl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

#ifdef _WIN32
#include <windows.h>
// The security descriptor language's header leans on what windows.h declares.
#include <io.h>
#include <sddl.h>
#include <sys/stat.h>

#include "witness/client/winacl.h"
// The few POSIX calls used below, under their Windows names; files are always binary.
#define O_NOFOLLOW 0
#define O_CLOEXEC _O_NOINHERIT
#undef O_WRONLY
#undef O_RDONLY
// Without the binary flag the Windows runtime would turn each "\n" into "\r\n" on writing and undo
// it on reading, so sizes and bytes would no longer match the disk.
#define O_WRONLY (_O_WRONLY | _O_BINARY)
#define O_RDONLY (_O_RDONLY | _O_BINARY)
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace witness::client::platform {

namespace fs = std::filesystem;

SystemFault::SystemFault(int number, Part part)
    : std::runtime_error(error_text(number)), number_(number), part_(part) {}

SystemFault::SystemFault(const std::string& text, Part part) : std::runtime_error(text), part_(part) {}

// As this is a SystemFault too, a caller that treats an existing file differently has to catch
// AlreadyThere first.
AlreadyThere::AlreadyThere() : SystemFault(EEXIST) {}

std::string error_text(int number) { return std::strerror(number); }

namespace {

#ifdef _WIN32
int open_file(const fs::path& p, int flags, int mode = 0) { return ::_wopen(p.c_str(), flags, mode); }
// Gives _commit the POSIX name, so that write_all_synced reads the same on both systems.
int fsync(int fd) { return ::_commit(fd); }
#else
int open_file(const fs::path& p, int flags, int mode = 0) { return ::open(p.c_str(), flags, mode); }
#endif

// Writes every byte, then flushes the file to the disk; the descriptor stays open.
void write_all_synced(int fd, std::string_view bytes) {
  // Counts the bytes already taken, as one write may take fewer than asked: if 4 of 10 go through,
  // the next call starts at offset 4 and asks for 6. An interrupted call is repeated without
  // moving it.
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SystemFault(errno);
    }
    // A zero sets no errno and would otherwise repeat for ever.
    if (n == 0) throw SystemFault("the write made no progress");
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) throw SystemFault(errno);
}

// Writes every byte, flushes the file to the disk and closes it, closed on a failure too.
void write_synced_and_close(int fd, std::string_view bytes) {
  // The SystemFault already holds its error number when the catch runs, so the close there cannot
  // overwrite it.
  try {
    write_all_synced(fd, bytes);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Some file systems report a failed write only at close, so this counts as a failure of the
  // whole write.
  if (::close(fd) != 0) throw SystemFault(errno);
}

}  // namespace

#ifdef _WIN32
void write_new_file(const fs::path& path, std::string_view bytes) {
  // O_CREAT with O_EXCL makes the test for an existing file and the creation a single step, so two
  // runs cannot both create it.
  int fd = open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) throw AlreadyThere();
    throw SystemFault(errno);
  }
  write_synced_and_close(fd, bytes);
}
#else
// The bytes go to a hidden file beside the target first and appear under the target's
// name only whole, in one step that fails when anything is there: a run cut off midway
// leaves at most that hidden file, never a half-written receipt or record.
void write_new_file(const fs::path& path, std::string_view bytes) {
  struct stat st {};
  // An early answer that saves the writing; the rename below is what really decides. lstat also
  // finds a link whose target is gone.
  if (::lstat(path.c_str(), &st) == 0) throw AlreadyThere();
  static std::atomic<unsigned> counter{0};
  // The process id keeps programs apart and the counter keeps calls apart: for a.json in process
  // 812 the first name is .a.json.part-812-0. It must sit in the target's own folder, since a
  // rename cannot cross file systems.
  fs::path temp = path.parent_path() / ("." + path.filename().string() + ".part-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter++));
  int fd = open_file(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw SystemFault(errno);
  try {
    write_synced_and_close(fd, bytes);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  int err = 0;
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    // Kept at once, because the unlink further down may change errno.
    err = errno;
    // These errors say the call or its flag is not supported here. link also fails with EEXIST
    // when the name is taken, and once it succeeds the unlink removes only the hidden name. After
    // a successful rename that unlink finds nothing.
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
      // A file system without the no-replace rename: a second name is made, never replacing.
      err = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
  }
  ::unlink(temp.c_str());
  if (err == EEXIST) throw AlreadyThere();
  if (err != 0) throw SystemFault(err);
  // The new name itself must survive a crash too; the file is already in place, so a
  // folder that cannot be flushed is not a failure of this write.
  fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}
#endif

// The caller owns the returned descriptor and must close it; on each failure after opening it is
// closed here before the throw.
int open_plain_to_read(const fs::path& path) {
#ifdef _WIN32
  int fd = open_file(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SystemFault(errno);
  struct _stat64 st {};
  if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    ::close(fd);
    throw SystemFault("it is not a plain file");
  }
  return fd;
#else
  // Without waiting: opening a pipe nobody writes to would otherwise wait for ever.
  int fd = open_file(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // With O_NOFOLLOW, a link at the last part of the path makes open fail with ELOOP.
    if (errno == ELOOP) throw SystemFault("it is a link, which is never followed");
    throw SystemFault(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw SystemFault(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw SystemFault("it is not a plain file");
  }
  // A plain file never makes a read wait, so the flag is only put back for tidiness.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
#endif
}

// Returns at most count bytes, and fewer without an error when the file is shorter. For a count of
// 10000 the first read asks for 8192 bytes and, if that is filled, the second for 1808.
std::string read_prefix(const fs::path& path, std::size_t count) {
  int fd = open_plain_to_read(path);
  std::string out;
  char buf[8192];
  while (out.size() < count) {
    auto n = ::read(fd, buf, static_cast<unsigned>(std::min(sizeof buf, count - out.size())));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw SystemFault(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// On Windows this only tells whether the folder exists, not whether it takes files.
bool can_write_in(const fs::path& folder) {
#ifdef _WIN32
  std::error_code ec;
  return fs::is_directory(folder, ec);
#else
  // Creating an entry needs both write and search permission on the folder, hence the two flags.
  return fs::is_directory(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

// Empty on Windows and also when stat fails, so the caller cannot tell the two apart; mode_bits
// throws for the failure instead.
std::optional<unsigned> posix_mode(const fs::path& path) {
#ifdef _WIN32
  (void)path;
  return std::nullopt;
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The mask drops the file type and keeps the permission and special bits: 0100644 becomes 0644.
  return static_cast<unsigned>(st.st_mode & 07777);
#endif
}

#ifndef _WIN32
// Tries to create first and looks only after EEXIST, so there is no gap between a test and the
// creation. An existing folder is left unchanged and its mode handed back for the caller to judge.
// lstat makes a link to a folder count as not_folder.
PrivateFolder make_private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) throw SystemFault(errno);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {PrivateFolder::Found::not_folder, 0};
  return {PrivateFolder::Found::folder, static_cast<unsigned>(st.st_mode & 07777)};
}

unsigned mode_bits(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw SystemFault(errno);
  return static_cast<unsigned>(st.st_mode & 07777);
}
#endif

namespace {

#ifdef _WIN32
// The access list is passed to the call that creates the file, so the file never exists with a
// wider one. Failures in building that list are marked access_list, to tell them from ordinary
// file errors.
int open_owner_only(const fs::path& path) {
  std::string sddl;
  PSECURITY_DESCRIPTOR sd = nullptr;
  try {
    sddl = winacl::owner_only_sddl(winacl::current_user_sid());
  } catch (const std::exception& e) {
    throw SystemFault(e.what(), SystemFault::Part::access_list);
  }
  // Widening character by character is enough because this descriptor language is written in
  // ASCII.
  std::wstring wide(sddl.begin(), sddl.end());
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide.c_str(), 1, &sd, nullptr))
    throw SystemFault("system error " + std::to_string(GetLastError()), SystemFault::Part::access_list);
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
  // CREATE_NEW fails when the name is taken, and the share mode of 0 stops others from opening the
  // file while this handle is open.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // Read before LocalFree, which may replace the last error.
  DWORD err = GetLastError();
  LocalFree(sd);
  if (h == INVALID_HANDLE_VALUE) {
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) throw AlreadyThere();
    // A missing folder is reported as ENOENT, the same number the POSIX branch gives.
    if (err == ERROR_PATH_NOT_FOUND || err == ERROR_FILE_NOT_FOUND) throw SystemFault(ENOENT);
    throw SystemFault("system error " + std::to_string(err), SystemFault::Part::access_list);
  }
  // On success the descriptor owns the handle and closing it closes both; only on failure is the
  // handle still ours to close.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0x8000 /* _O_BINARY */);
  if (fd < 0) {
    CloseHandle(h);
    throw SystemFault("the file handle could not be used");
  }
  return fd;
}
#else
int open_owner_only(const fs::path& path) {
  // The umask can only take bits away from 0600, so group and others have no access from the first
  // moment.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) throw AlreadyThere();
    throw SystemFault(errno);
  }
  return fd;
}
#endif

}  // namespace

void write_owner_only(const fs::path& path, std::string_view bytes) {
  write_synced_and_close(open_owner_only(path), bytes);
}

#ifdef _WIN32
PrivateRead read_private(const fs::path& path, std::size_t count, std::string& out) {
  std::optional<std::string> problem;
  try {
    problem = winacl::key_file_problem(path);
  } catch (const std::exception& e) {
    throw SystemFault(e.what(), SystemFault::Part::access_list);
  }
  std::error_code ec;
  // symlink_status does not follow links, so a link is not_regular. That finding comes before an
  // access problem, even though the access list was examined first.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return {PrivateRead::Found::not_regular, {}};
  if (problem) return {PrivateRead::Found::open_to_others, *problem};
  int fd = _wopen(path.c_str(), 0x0000 | 0x8000 /* _O_RDONLY | _O_BINARY */);
  if (fd < 0) throw SystemFault(errno);
  out.resize(count);
  int n = _read(fd, out.data(), static_cast<unsigned>(count));
  _close(fd);
  if (n < 0) {
    int err = errno;
    // A failed read may have left private bytes in the buffer. OPENSSL_cleanse is used because the
    // compiler may drop an ordinary wipe of memory that is about to be released.
    OPENSSL_cleanse(out.data(), out.size());
    out.clear();
    throw SystemFault(err);
  }
  out.resize(static_cast<std::size_t>(n));
  return {};
}
#else
// Fills out with at most count bytes. A file of the wrong kind or open to others comes back as a
// finding with out untouched; system errors are thrown.
PrivateRead read_private(const fs::path& path, std::size_t count, std::string& out) {
  // Non-blocking, so a named pipe put in the file's place cannot hold the program.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw SystemFault(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    throw SystemFault(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return {PrivateRead::Found::not_regular, {}};
  }
  // Any permission for group or others is enough: 0640 leaves 040 and is turned down, 0600 leaves
  // 0 and passes.
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    return {PrivateRead::Found::open_to_others, {}};
  }
  // Sized before the first read, so the string does not grow while it holds private bytes and
  // leave copies in freed memory.
  out.resize(count);
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::read(fd, out.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      OPENSSL_cleanse(out.data(), out.size());
      out.clear();
      throw SystemFault(err);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return {};
}
#endif

#ifdef _WIN32
void append_line_synced(const fs::path& path, std::string line) {
  int fd = _wopen(path.c_str(), 0x0001 | 0x0008 | 0x0100 | 0x8000 /* WRONLY|APPEND|CREAT|BINARY */, 0644);
  if (fd < 0) throw SystemFault(errno);
  long long size = _lseeki64(fd, 0, SEEK_END);
  if (size > 0) {
    char last = 0;
    // fd is open for writing only, so the last byte is read through a second descriptor.
    int rfd = _wopen(path.c_str(), 0x0000 | 0x8000);
    if (rfd >= 0) {
      _lseeki64(rfd, size - 1, SEEK_SET);
      if (_read(rfd, &last, 1) == 1 && last != '\n') line = "\n" + line;
      _close(rfd);
    }
  }
  // A short write counts as a failure here; there is no loop to send the rest.
  if (_write(fd, line.data(), static_cast<unsigned>(line.size())) != static_cast<int>(line.size()) ||
      _commit(fd) != 0) {
    int err = errno;
    _close(fd);
    throw SystemFault(err);
  }
  _close(fd);
}
#else
// The line is written as given, so its closing newline is the caller's to supply. O_RDWR is needed
// to look at the last byte, and O_APPEND puts each write at the end of the file wherever the
// position stands.
void append_line_synced(const fs::path& path, std::string line) {
  // Without waiting on a pipe put at the name, and only into a plain file.
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == ELOOP) throw SystemFault("it is a link, which is never followed");
    throw SystemFault(errno);
  }
  // errno is passed in as an argument, so it is read before close can change it.
  auto fail = [&](int err) {
    ::close(fd);
    throw SystemFault(err);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw SystemFault("it is not a plain file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) fail(errno);
  if (size > 0) {
    char last = 0;
    if (::pread(fd, &last, 1, size - 1) != 1) fail(errno);
    // Keeps a last line that was cut off from running into the new one: after a file ending in
    // "abc", the line "d\n" goes out as "\nd\n".
    if (last != '\n') line = "\n" + line;
  }
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so EIO stands in for it.
    if (n <= 0) fail(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail(errno);
  ::close(fd);
}
#endif

}  // namespace witness::client::platform
