#pragma once
// quarantine/ in the backup folder: manifests the prune set aside because the record does not
// vouch for them, kept for good together with every copy they name. What they need is read
// strictly: anything in there that cannot be read as a manifest keeps every copy.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::backup {

inline constexpr std::string_view QUARANTINE = "quarantine";

// The digests one set-aside manifest names; none when its bytes are not UTF-8 JSON, not a map
// with a files list and a store that is absent or a list, or an entry lacks a 64-hex sha256.
std::optional<std::vector<std::string>> quarantined_needs(std::string_view bytes);
// Every digest the manifests in quarantine/ name; an empty set when the folder is missing; none
// when it is a link or not a folder, or any entry in it is a link or cannot be read so.
std::optional<std::set<std::string>> quarantine_needs(const std::filesystem::path& backup_folder);

// Moves a manifest into quarantine/ under its own name or, when that is taken, with ".json"
// made ".2.json", ".3.json" and so on, never over another file. Gives the name it landed as.
std::string set_aside(const std::filesystem::path& backup_folder, const std::string& name);

}  // namespace desktop::backup
