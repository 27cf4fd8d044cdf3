// Reading an export folder from the disk: the one place the export check asks for its files.
#include <system_error>

#include "witness/lib/exports/export_check.h"

namespace witness::exports {

namespace {

// The entries of pins, one level deep; a pins folder that cannot be listed shows none.
void read_pins(const std::filesystem::path& pins, std::size_t cap, ExportFiles& files) {
  std::error_code ec;
  std::filesystem::directory_iterator it(pins, ec);
  if (ec) return;
  for (auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) return;
    files.emplace("pins/" + it->path().filename().string(), platform::read_entry(it->path(), cap));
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
      FileEntry read = platform::read_entry(entry.path(), max_file_bytes);
      if (name == "pins" && read.kind == FileEntry::Kind::folder) read_pins(entry.path(), max_file_bytes, files);
      files.emplace(std::move(name), std::move(read));
    }
  } catch (const std::filesystem::filesystem_error& e) {
    throw FolderError(e.code().message());
  }
  return files;
}

}  // namespace witness::exports
