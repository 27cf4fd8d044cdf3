#include "desktop/pelorin_desktop/memory/live_read.h"

#include "desktop/pelorin_desktop/sealing/live_path.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace desktop::memory {

std::string read_live(const std::filesystem::path& root, std::string_view rel) {
  const std::filesystem::path path = live_path(root, rel);
  seal::UniqueFd fd = seal::open_to_read(path);
  return seal::read_whole(fd.get());
}

std::vector<std::string> plain_files_in(const std::filesystem::path& root, std::string_view rel) {
  const std::filesystem::path folder = live_path(root, rel);
  const std::optional<seal::FileStatus> status = seal::look(folder);
  if (!status || status->type != seal::EntryType::directory || seal::is_link_status(*status)) return {};
  std::error_code ec;
  std::vector<std::string> names = seal::folder_entry_names(folder, ec);
  if (ec) throw std::system_error(ec, folder.string());
  std::vector<std::string> plain;
  for (std::string& name : names) {
    const std::optional<seal::FileStatus> entry = seal::look(folder / name);
    if (entry && entry->type == seal::EntryType::regular && !seal::is_link_status(*entry)) {
      plain.push_back(std::move(name));
    }
  }
  return plain;
}

}  // namespace desktop::memory
