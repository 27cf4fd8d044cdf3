/*
 * Compares the program folder with its list and gives one status. A missing or refused list is red
 * at once, and a list or folder that cannot be read is amber. Otherwise both sides are keyed by
 * path and sorted into changed, missing, added and unread files. A difference found gives red,
 * even if other files could not be read; unread files alone give amber, and green needs all four
 * empty.
 */
#include "desktop/pelorin_desktop/install_check/own_files_verify.h"

#include <map>
#include <optional>
#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/install_check/file_hash.h"
#include "desktop/pelorin_desktop/install_check/file_list.h"
#include "desktop/pelorin_desktop/install_check/folder_files.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/text/shown_text.h"

namespace desktop::own_files {
namespace {

// The first NAMED paths joined by ", ", and " and <n> more" past them.
std::string named(const std::vector<std::string>& paths) {
  std::string text;
  for (std::size_t i = 0; i < paths.size() && i < NAMED; ++i) {
    if (i > 0) text += ", ";
    text += shown_text(paths[i]);
  }
  // Seven paths give the first five and " and 2 more".
  if (paths.size() > NAMED) text += " and " + std::to_string(paths.size() - NAMED) + " more";
  return text;
}

std::string message_of(const std::system_error& failure) {
  const std::string text = failure.what();
  return text.empty() ? std::string("a failure") : text;
}

// The list's bytes, or why they cannot be read from disk; none when there is no list.
std::optional<std::string> list_text(const std::filesystem::path& file, std::string& why) {
  std::error_code ec;
  const std::optional<EntryLook> look = look_at(file, ec);
  // Only a look that succeeds and finds nothing means there is no list; a failed look goes on to
  // fill why.
  if (!ec && !look) return std::nullopt;
  std::string bytes;
  if (!ec) {
    const ReadHandle handle = ReadHandle::open(file, ec);
    if (!ec) handle.read_all(bytes, TEXT_FILE_MAX, ec);
  }
  if (ec) {
    why = std::system_error(ec, file.string()).what();
    return std::string();
  }
  return bytes;
}

}  // namespace

Status verify(const std::filesystem::path& folder) {
  // An empty path would turn the list's name into a relative one, looked up in the current
  // directory.
  if (folder.empty()) system_failure("the program's own folder could not be found");
  std::string why;
  const std::optional<std::string> text = list_text(folder / MANIFEST, why);
  if (!text) return Status::red(std::string(CHANGED) + "missing pelorin-files.json, the list of the app's own files");
  // Tested before parsing, because a failed read also hands back an empty string, which alone
  // looks the same as an empty file.
  if (!why.empty()) return Status::amber(could_not_check("the list of the app's own files cannot be read: " + why));
  std::vector<ListedFile> listed;
  try {
    listed = read_list(*text);
  } catch (const Error& e) {
    return Status::red(std::string(CHANGED) + e.what());
  }
  std::vector<FolderFile> files;
  try {
    files = folder_files(folder);
  } catch (const std::system_error& e) {
    return Status::amber(could_not_check("the app folder cannot be read: " + message_of(e)));
  }
  // Both maps borrow their keys and pointers from files and listed, so neither vector may change
  // while the maps are in use.
  std::map<std::string_view, const FolderFile*> here;
  for (const FolderFile& file : files) here.emplace(file.path, &file);
  std::map<std::string_view, const ListedFile*> by_path;
  for (const ListedFile& file : listed) by_path.emplace(file.path, &file);

  std::vector<std::string> changed, missing, added, unread;
  for (const auto& [path, file] : by_path) {
    const auto found = here.find(path);
    if (found == here.end()) {
      missing.emplace_back(path);
      continue;
    }
    const EntryLook& look = found->second->look;
    // The installer places plain files only: a link or anything else in a file's place is a
    // change, and a file of another size is changed without being read.
    if (look.kind != EntryLook::Kind::plain || look.size != file->size) {
      changed.emplace_back(path);
      continue;
    }
    try {
      // The slow step comes last, for plain files whose size already matches.
      if (sha256(folder / std::string(path)) != file->sha256) changed.emplace_back(path);
    } catch (const std::system_error&) {
      // A file that cannot be read proves no change, so it is set aside and the remaining files
      // are still checked.
      unread.emplace_back(path);
    }
  }
  for (const FolderFile& file : files) {
    if (!by_path.contains(file.path)) added.push_back(file.path);
  }
  if (!changed.empty() || !missing.empty() || !added.empty()) {
    std::string reason;
    const std::pair<const char*, const std::vector<std::string>*> parts[] = {
        {"changed", &changed}, {"missing", &missing}, {"added", &added}};
    for (const auto& [word, paths] : parts) {
      if (paths->empty()) continue;
      // The separator goes only between parts that have paths, so changed and added files without
      // missing ones read "changed ...; added ...".
      if (!reason.empty()) reason += "; ";
      reason += std::string(word) + " " + named(*paths);
    }
    return Status::red(std::string(CHANGED) + reason);
  }
  if (!unread.empty()) return Status::amber(could_not_check("the app files that cannot be read: " + named(unread)));
  // The extra one is the list itself, which has no entry of its own.
  return Status::green("the app's " + std::to_string(listed.size() + 1) + " files match the app's list");
}

}  // namespace desktop::own_files
