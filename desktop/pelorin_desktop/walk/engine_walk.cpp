/*
 * Sorts the entries of each folder into live files, refused entries and subfolders, then goes down
 * into the subfolders through handles opened from their parent. One Walker serves the whole
 * recursion, lengthening and cutting back a shared prefix and appending to the LiveFiles that
 * walk_live returns. walk_live starts at the root, where the program's own names are left out, or
 * at one top folder. live_files then pairs files with their looks by index, so both vectors must
 * grow together.
 */
#include "desktop/pelorin_desktop/walk/engine_walk.h"

#include <algorithm>
#include <stdexcept>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/layout/theme_file.h"
#include "desktop/pelorin_desktop/text/crc32.h"
#include "desktop/pelorin_desktop/walk/file_failure.h"
#include "desktop/pelorin_desktop/walk/walk_reasons.h"

namespace desktop {
namespace {

[[noreturn]] void cannot_list(const std::filesystem::path& folder, const std::error_code& ec) {
  file_failure("cannot list the folder", folder, ec);
}

// One walk: the answer it builds, and the looks kept beside its files.
class Walker {
 public:
  Walker(Engine& engine, LiveFiles& out, std::vector<EntryLook>* looks)
      : root_(engine.root()), out_(out), looks_(looks) {}

  // Lists the folder open at folder, whose relative path is prefix_ (empty or ending in "/").
  // top: apply the program's own names (a whole walk's top folder).
  void folder(const OpenFolder& folder, bool top) {
    std::error_code ec;
    std::vector<std::string> names = folder.names(ec);
    if (ec) cannot_list(root_ / prefix_, ec);
    // A listing comes in no promised order; sorting makes two walks of an unchanged folder give
    // equal answers.
    std::sort(names.begin(), names.end());

    std::vector<std::string> subfolders;
    struct FileEntry {
      std::string name;
      EntryLook look;
    };
    std::vector<FileEntry> files;
    files.reserve(names.size());
    for (std::string& name : names) {
      // Tested before the look, so the program's own top names are not even examined.
      if (top && in_skip(name)) continue;
      std::optional<EntryLook> look = folder.look(name.c_str(), ec);
      if (ec) cannot_list(root_ / prefix_, ec);
      if (!look) continue;  // gone since the listing
      // A link leading to a folder is grouped with the folders, so its refusal carries the
      // trailing slash; other links fall through to the file pass.
      const bool folder_like = (look->kind == EntryLook::Kind::folder) ||
                               (look->kind == EntryLook::Kind::link && folder.leads_to_folder(name.c_str()));
      if (folder_like) {
        if (is_link_look(*look)) {
          out_.refused.push_back({prefix_ + name + "/", std::string(IS_LINK)});
        } else {
          subfolders.push_back(std::move(name));
        }
        continue;
      }
      if (top && is_app_temp(name)) continue;
      files.push_back({std::move(name), *look});
    }

    // Files wait for this second pass so that the folder's refused subfolders come before its
    // refused files.
    for (FileEntry& file : files) {
      // A theme file at the top is not listed as live; it shows up in the answer just when is_own
      // denies it.
      if (top && is_app_theme_name(file.name)) {
        if (!is_own(root_ / file.name)) out_.refused.push_back({file.name, std::string(NOT_OWN_THEME)});
        continue;
      }
      std::string rel = prefix_ + file.name;
      if (is_link_look(file.look)) {
        out_.refused.push_back({std::move(rel), std::string(IS_LINK)});
      } else if (is_seal_tmp(file.name)) {
        out_.refused.push_back({std::move(rel), std::string(SEAL_TMP_NAME)});
      } else if (file.look.kind == EntryLook::Kind::plain) {
        out_.files.push_back(std::move(rel));
        // Pushed right beside the path; a file added without its look would shift the pairs after
        // it.
        if (looks_ != nullptr) looks_->push_back(file.look);
      } else {
        out_.refused.push_back({std::move(rel), std::string(NOT_PLAIN)});
      }
    }

    for (const std::string& name : subfolders) {
      // The earlier look may be stale by now, so the open decides: a link is refused, a vanished
      // folder is skipped, and any other error ends the walk.
      OpenFolder sub = folder.sub(name, ec);
      if (!sub) {
        // Swapped for a link, or taken away, since it was looked at.
        if (is_link_error(ec)) {
          out_.refused.push_back({prefix_ + name + "/", std::string(IS_LINK)});
          continue;
        }
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) continue;
        cannot_list(root_ / (prefix_ + name), ec);
      }
      // With prefix_ "a/" and name "b" the subfolder is walked as "a/b/", then the prefix is cut
      // back to 2 bytes for the next sibling.
      const std::size_t before = prefix_.size();
      prefix_ += name;
      prefix_ += '/';
      this->folder(sub, false);
      prefix_.resize(before);
    }
  }

  std::string prefix_;

 private:
  const std::filesystem::path& root_;
  LiveFiles& out_;
  std::vector<EntryLook>* looks_;
};

}  // namespace

bool is_link_look(const EntryLook& look) {
  return look.kind == EntryLook::Kind::link || (look.attributes & REPARSE_POINT) != 0;
}

// An error is not reported: without a look the answer is false.
bool is_link_at(const std::filesystem::path& path) {
  std::error_code ec;
  std::optional<EntryLook> look = look_at(path, ec);
  return look && is_link_look(*look);
}

// "memory/" has its first slash at 6, its last index, and passes if it is not a skipped name;
// "memory/a/" has it at 6 of 8 and fails, as does a bare "/".
bool is_one_top_folder(std::string_view under) {
  return under.size() > 1 && under.back() == '/' && under.find('/') == under.size() - 1 &&
         !in_skip(under.substr(0, under.size() - 1));
}

namespace walk_detail {

LiveFiles walk_live(Engine& engine, std::optional<std::string_view> under, std::vector<EntryLook>* looks) {
  LiveFiles out;
  std::error_code ec;
  if (!under) {
    OpenFolder top = OpenFolder::at(engine.root(), ec);
    if (!top) cannot_list(engine.root(), ec);
    Walker walker(engine, out, looks);
    walker.folder(top, true);
    return out;
  }
  if (!is_one_top_folder(*under)) throw std::logic_error("live_files walks one top folder, not " + std::string(*under));
  const std::string name(under->substr(0, under->size() - 1));
  std::optional<EntryLook> look = look_at(engine.root() / name, ec);
  if (ec) cannot_list(engine.root(), ec);
  // A missing top folder, or a plain file in its place, is an empty answer and not a failure.
  if (!look) return out;
  if (is_link_look(*look)) {
    out.refused.push_back({std::string(*under), std::string(IS_LINK)});
    return out;
  }
  if (look->kind != EntryLook::Kind::folder) return out;
  OpenFolder top = OpenFolder::at(engine.root(), ec);
  if (!top) cannot_list(engine.root(), ec);
  OpenFolder folder = top.sub(name, ec);
  if (!folder) {
    if (is_link_error(ec)) {
      out.refused.push_back({std::string(*under), std::string(IS_LINK)});
      return out;
    }
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return out;
    cannot_list(engine.root() / name, ec);
  }
  Walker walker(engine, out, looks);
  // The prefix keeps the paths relative to the engine root, and top is false because the program's
  // own names apply at the root alone.
  walker.prefix_ = std::string(*under);
  walker.folder(folder, false);
  return out;
}

}  // namespace walk_detail

LiveFiles live_files(Engine& engine, std::optional<std::string_view> under,
                     std::unordered_map<std::string, EntryLook>* looks) {
  if (looks == nullptr) return walk_detail::walk_live(engine, under, nullptr);
  std::vector<EntryLook> kept;
  LiveFiles out = walk_detail::walk_live(engine, under, &kept);
  // The caller's map is not cleared first: entries for listed files are overwritten and others
  // stay.
  for (std::size_t i = 0; i < out.files.size(); ++i) (*looks)[out.files[i]] = kept[i];
  return out;
}

}  // namespace desktop
