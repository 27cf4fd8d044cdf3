// Reading an export folder from the disk: the one place the export check touches the
// file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "witness/lib/export_check.h"

namespace witness::exports {

namespace {

std::string reason_of(int error_number) {
  const char* text = std::strerror(error_number);
  return text != nullptr && *text != '\0' ? std::string(text) : std::string("cannot be opened");
}

// Reports trouble through the entry's kind, and the text beside it depends on that kind: the
// contents for a file, the system's reason for unreadable, the cap in decimal for too_large,
// nothing for a folder.
FileEntry read_entry(const std::filesystem::path& path, std::size_t cap) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return FileEntry{FileEntry::Kind::folder, {}};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileEntry{FileEntry::Kind::unreadable, reason_of(errno)};
  struct stat st {};
  // Spares reading a large regular file at all; one that grows meanwhile, or is not a regular
  // file, is caught by the bound in the loop.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > cap) {
    ::close(fd);
    return FileEntry{FileEntry::Kind::too_large, std::to_string(cap)};
  }
  std::string out;
  char buf[65536];
  while (out.size() <= cap) {
    // Asks for at most one byte beyond the cap: with a cap of 10 the loop can gather 11 bytes,
    // enough to prove the file too large without reading the rest.
    std::size_t want = std::min(sizeof buf, cap + 1 - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may change it.
      int err = errno;
      ::close(fd);
      return FileEntry{FileEntry::Kind::unreadable, reason_of(err)};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (out.size() > cap) return FileEntry{FileEntry::Kind::too_large, std::to_string(cap)};
  return FileEntry{FileEntry::Kind::file, std::move(out)};
}

// The entries of pins, one level deep; a pins folder that cannot be listed shows none.
void read_pins(const std::filesystem::path& pins, std::size_t cap, ExportFiles& files) {
  std::error_code ec;
  std::filesystem::directory_iterator it(pins, ec);
  if (ec) return;
  for (auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) return;
    files.emplace("pins/" + it->path().filename().string(), read_entry(it->path(), cap));
  }
}

}  // namespace

ExportFiles read_folder(const std::filesystem::path& folder, std::size_t max_file_bytes) {
  ExportFiles files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) throw FolderError(ec.message().empty() ? "cannot be opened" : ec.message());
  try {
    for (const auto& entry : it) {
      std::string name = entry.path().filename().string();
      FileEntry read = read_entry(entry.path(), max_file_bytes);
      // A plain file named pins is kept under that name but not listed. Both tests must come
      // before name and read are moved into the map.
      if (name == "pins" && read.kind == FileEntry::Kind::folder) read_pins(entry.path(), max_file_bytes, files);
      files.emplace(std::move(name), std::move(read));
    }
  } catch (const std::filesystem::filesystem_error& e) {
    throw FolderError(e.code().message());
  }
  return files;
}

}  // namespace witness::exports
