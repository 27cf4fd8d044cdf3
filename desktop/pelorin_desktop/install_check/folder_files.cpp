/*
 * Walks the program folder and returns its files sorted by path, each with what a look at it said.
 * present and quick_key both build on that walk, so they leave out the same names. The first
 * failure to list, look at or open anything ends the walk with an exception, so a caller never
 * gets a partial result.
 */
#include "desktop/pelorin_desktop/install_check/folder_files.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>

#include "desktop/pelorin_desktop/install_check/file_list.h"

namespace desktop::own_files {
namespace {

void walk_into(const OpenFolder& open, const std::filesystem::path& where, const std::string& prefix,
               std::vector<FolderFile>& into) {
  std::error_code ec;
  const std::vector<std::string> names = open.names(ec);
  if (ec) throw std::system_error(ec, where.string());
  for (const std::string& name : names) {
    const bool top = prefix.empty();
    // Only the top level is exempt: the same names in a subfolder are returned like any other
    // file.
    if (top && (name == MANIFEST || is_uninstaller(name))) continue;
    const std::optional<EntryLook> look = open.look(name.c_str(), ec);
    if (ec) throw std::system_error(ec, (where / name).string());
    // Gone between the listing and the look: not there now.
    if (!look) continue;
    if (look->kind == EntryLook::Kind::folder) {
      // The subfolder is opened through its parent's handle; where serves only to name the place
      // in errors.
      const OpenFolder sub = open.sub(name, ec);
      if (ec) throw std::system_error(ec, (where / name).string());
      walk_into(sub, where / name, prefix + name + "/", into);
      continue;
    }
    into.push_back({prefix + name, *look});
  }
}

}  // namespace

bool is_uninstaller(std::string_view name) {
  // Five letters, three digits and a four-character ending make 12, as in "unins000.exe"; the
  // fixed positions below rely on it.
  if (name.size() != 12) return false;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!lower.starts_with("unins")) return false;
  for (std::size_t i = 5; i < 8; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return false;
  }
  const std::string_view ending = std::string_view(lower).substr(8);
  return ending == ".exe" || ending == ".dat" || ending == ".msg";
}

std::vector<FolderFile> folder_files(const std::filesystem::path& folder) {
  std::error_code ec;
  const OpenFolder open = OpenFolder::at(folder, ec);
  if (ec) throw std::system_error(ec, folder.string());
  std::vector<FolderFile> files;
  walk_into(open, folder, "", files);
  // Sorting full paths differs from walking in name order: "a-b" comes before "a/c", because "-"
  // sorts before "/".
  std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) { return a.path < b.path; });
  return files;
}

std::vector<std::string> present(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  for (FolderFile& file : folder_files(folder)) paths.push_back(std::move(file.path));
  return paths;
}

QuickKey quick_key(const std::filesystem::path& folder) {
  QuickKey key;
  for (const FolderFile& file : folder_files(folder)) {
    key.push_back({file.path, file.look.size, file.look.modified_ns, file.look.changed_ns});
  }
  std::error_code ec;
  // The walk leaves the list out, so it is looked at separately. Removing it shortens the key,
  // which then no longer equals the earlier one.
  const std::optional<EntryLook> list = look_at(folder / MANIFEST, ec);
  if (ec) throw std::system_error(ec, (folder / MANIFEST).string());
  if (list) key.push_back({std::string(MANIFEST), list->size, list->modified_ns, list->changed_ns});
  return key;
}

}  // namespace desktop::own_files
