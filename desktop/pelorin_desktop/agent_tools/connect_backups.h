#pragma once
// The backup folders under connect/backups in the engine folder: a copy of every file Connect
// or Disconnect is about to change, with backup.json listing what was copied from where, and
// the reading of one recorded file's bytes back from its backup.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::connect {

inline constexpr std::string_view WHY_CONNECT = "before connect";
inline constexpr std::string_view WHY_DISCONNECT = "before disconnect";
inline constexpr std::string_view WHY_NO_RECORD = "before disconnect, with no connection record";

// The folder name's tail for a tool's name: runs of other characters than ASCII letters and
// digits as one "_", stripped at both ends, lower case; "tool" when nothing is left.
std::string backup_slug(std::string_view name);

// Makes one backup folder "{stamp}_{slug}" (local "%Y%m%d_%H%M%S", then "_2", "_3" ... when
// taken) with a numbered copy of each file whose bytes existed and backup.json; gives the
// folder. files: (path, bytes or none) in order.
std::filesystem::path make_backup(
    Engine& engine, std::string_view tool_name,
    const std::vector<std::pair<std::filesystem::path, std::optional<std::string>>>& files, std::string_view why,
    const Clock& clock);

// The bytes a recorded file item had before Connect, from its backup; none when it was not
// there. The backup folder must stand directly in this engine folder's connect/backups,
// reached through no link, else "no backup of {path} was found in {folder}"; a copy whose
// digest differs from its listing: "the backup of {path} does not match its own record".
std::optional<std::string> backup_bytes(Engine& engine, const nlohmann::ordered_json& item);

// The listing of a backup folder's backup.json, checked for its form (v 1, a files list of
// objects with a text from and a true or false was_there; copy and sha256 text when given).
nlohmann::ordered_json read_backup_listing(std::string_view bytes);

}  // namespace desktop::connect
