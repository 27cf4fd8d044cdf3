#pragma once
// The walk of the engine folder: which engine files there are, and which entries cannot be
// sealed and why. It never follows a link, never opens a pipe or a device planted at a name,
// and never descends into the program's own top-level names. It only reads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace desktop {

// An entry the walk will not seal: its relative path (a folder's ends with "/") and why.
struct RefusedEntry {
  std::string path;
  std::string reason;
  bool operator==(const RefusedEntry&) const = default;
};

// The live files, in walk order (a folder's files, then each subfolder's in turn, names in
// code-point order), and the refused entries (a folder's refused subfolders, then its refused
// files, then those of each subfolder in turn).
struct LiveFiles {
  std::vector<std::string> files;
  std::vector<RefusedEntry> refused;
  bool operator==(const LiveFiles&) const = default;
};

// The broad link test over a look taken without following: a symbolic link, or any reparse
// point.
bool is_link_look(const EntryLook& look);
// The same at a path; false when nothing is there.
bool is_link_at(const std::filesystem::path& path);

// The live files under root, or, with under (one top-level folder with its slash, such as
// "memory/"), only those of that folder. With looks, each listed file's look is stored there
// under its relative path. Raises a system failure when a folder cannot be
// listed, and std::logic_error ("live_files walks one top folder, not <under>") for an under
// that is not one top-level folder or names one of the program's own names.
LiveFiles live_files(Engine& engine, std::optional<std::string_view> under = std::nullopt,
                     std::unordered_map<std::string, EntryLook>* looks = nullptr);

// Whether under is exactly one top-level folder name with its slash that the walk may enter.
bool is_one_top_folder(std::string_view under);

namespace walk_detail {
// The walk behind live_files, each listed file's look kept beside it in the same order.
LiveFiles walk_live(Engine& engine, std::optional<std::string_view> under, std::vector<EntryLook>* looks);
}  // namespace walk_detail

}  // namespace desktop
