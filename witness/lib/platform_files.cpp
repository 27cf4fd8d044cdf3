#include "witness/lib/platform_files.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace witness::platform {

namespace fs = std::filesystem;

namespace {

std::string error_text(int error_number) { return std::strerror(error_number); }

void write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileFault(FileFault::Kind::cannot_write, error_text(errno));
    if (n == 0) throw FileFault(FileFault::Kind::cannot_write, "the write made no progress");
    done += static_cast<std::size_t>(n);
  }
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<FileIdentity> identity_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  FileIdentity id;
  id.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  return id;
}

std::string read_regular(const fs::path& path, std::size_t cap) {
  Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) {
    int err = errno;
    throw FileFault(err == ENOENT ? FileFault::Kind::missing : FileFault::Kind::cannot_open, error_text(err));
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) throw FileFault(FileFault::Kind::cannot_open, error_text(errno));
  if (!S_ISREG(st.st_mode)) throw FileFault(FileFault::Kind::not_regular, "is not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > cap) throw FileFault(FileFault::Kind::too_large, "the file is too large");
  std::string out;
  char buf[16384];
  while (true) {
    auto n = ::read(f.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileFault(FileFault::Kind::cannot_open, error_text(errno));
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // The file may grow while it is read; the cap holds for what is read.
    if (out.size() > cap) throw FileFault(FileFault::Kind::too_large, "the file is too large");
  }
  return out;
}

void append_synced(const fs::path& path, std::string_view bytes) {
  Fd f{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (f.fd < 0) throw FileFault(FileFault::Kind::cannot_write, error_text(errno));
  write_all(f.fd, bytes);
  if (::fsync(f.fd) != 0) throw FileFault(FileFault::Kind::cannot_write, error_text(errno));
}

void replace_file(const fs::path& path, std::string_view bytes) {
  fs::path temp = path;
  temp += ".new-" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  {
    Fd f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (f.fd < 0) throw FileFault(FileFault::Kind::cannot_write, error_text(errno));
    write_all(f.fd, bytes);
    if (::fsync(f.fd) != 0) throw FileFault(FileFault::Kind::cannot_write, error_text(errno));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw FileFault(FileFault::Kind::cannot_write, error_text(err));
  }
}

fs::path make_private_folder(const fs::path& root, const std::string& prefix) {
  std::string pattern = (root / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw FileFault(FileFault::Kind::cannot_write, error_text(errno));
  return fs::path(pattern);
}

namespace {

[[noreturn]] void read_failed(int error) {
  const char* text = error != 0 ? std::strerror(error) : nullptr;
  throw ReadFailed(text != nullptr && *text != '\0' ? text : "unknown error");
}

}  // namespace

std::string read_capped(const std::filesystem::path& path, std::size_t cap) {
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.string().c_str(), "rb"), &std::fclose);
  if (!file) read_failed(errno);
  std::string out;
  char buffer[65536];
  while (out.size() <= cap) {
    const std::size_t want = std::min(sizeof buffer, cap + 1 - out.size());
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, want, file.get());
    out.append(buffer, got);
    if (got < want) {
      if (std::ferror(file.get())) read_failed(errno);
      break;
    }
  }
  return out;
}

}  // namespace witness::platform
