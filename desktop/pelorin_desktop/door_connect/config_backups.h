#pragma once
// The backups the connect step makes before each write: a byte-for-byte copy of the
// configuration (an empty ".none" marker when there was no file), named after the file and the
// local time, with a companion ".entry" file holding the entry the write put in. A user-level
// configuration's backups lie beside it, the newest three kept; a project's lie in a folder of
// their own under the backup folder named, never inside the project, and are never trimmed.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"

namespace desktop::door_connect {

inline constexpr const char* BACKUP_TAG = ".pelorin-backup-";
inline constexpr const char* ENTRY_SUFFIX = ".entry";
inline constexpr const char* MARKER_SUFFIX = ".none";
inline constexpr std::size_t KEEP_BACKUPS = 3;

// A project's configuration: a file named .mcp.json, or mcp.json in a folder named .vscode.
bool is_project_config(const std::filesystem::path& path);

// Where a project's backups go when the caller names no folder: the local app data folder's
// PelorinDoor\connect-backups on Windows, the home folder's .local/share/pelorin-door/
// connect-backups elsewhere; refused without that folder.
std::string default_backup_dir(std::string_view platform, const std::optional<std::string>& home,
                               const std::optional<std::string>& localappdata);

// The folder that holds the configuration's backups; none for a project's configuration when
// no backup folder is named. config is the real file (links followed).
std::optional<std::filesystem::path> backup_folder(const std::filesystem::path& config,
                                                   const std::optional<std::string>& backup_dir);

// Whether a file name is a backup's name for the configuration's file name (a companion never is).
bool is_backup_name(std::string_view name, std::string_view config_name);

// The configuration's backups, oldest first.
std::vector<std::filesystem::path> backups(const std::filesystem::path& config,
                                           const std::optional<std::string>& backup_dir);

bool is_marker(const std::filesystem::path& backup);

// The local time as the backups' stamp, %Y%m%d-%H%M%S.
std::string backup_stamp(TimePoint now);

// Makes the backup of what the file held (a marker when it was absent) with the entry in its
// companion, both mode 0600; the path of the backup made.
std::filesystem::path make_backup(const std::filesystem::path& config, bool present, std::string_view bytes,
                                  const nlohmann::ordered_json& entry, const std::optional<std::string>& backup_dir,
                                  const std::string& stamp);

// Removes a backup and its companion, ignoring failures.
void remove_backup(const std::filesystem::path& backup);

// Trims a user-level configuration's backups to the newest KEEP_BACKUPS, but only while the
// newest is the one just made.
void prune_beside(const std::filesystem::path& config, const std::filesystem::path& made);

// The companion's entry: one line of JSON; none when missing or unreadable.
std::optional<nlohmann::ordered_json> read_companion(const std::filesystem::path& backup);
// The same read of a companion's text: an entry is a JSON object; anything else is none.
std::optional<nlohmann::ordered_json> companion_from_text(std::string_view text);
// The companion's text for an entry: one line, ", " and ": ", non-ASCII as it is, no line end.
std::string companion_text(const nlohmann::ordered_json& entry);

}  // namespace desktop::door_connect
