#pragma once
// The writer words every row the desktop seals carries in its "by" field, and the words that
// name the holder of a lock to a process that waited for it.
#include <string>
#include <string_view>

namespace desktop {

inline constexpr std::string_view BY_WATCHER = "watcher";
inline constexpr std::string_view BY_SETUP = "setup";
inline constexpr std::string_view BY_PERSON = "person";
inline constexpr std::string_view BY_AGENT = "agent";
inline constexpr std::string_view BY_HEARTBEAT = "heartbeat";
inline constexpr std::string_view BY_LIFECYCLE = "lifecycle";
inline constexpr std::string_view BY_HANDOFF = "handoff";
inline constexpr std::string_view BY_BACKUP = "backup";
inline constexpr std::string_view BY_PIN = "pin";
inline constexpr std::string_view BY_DRILL = "restore-drill";
// The first-run tour: its state file and practice file, and their removals.
inline constexpr std::string_view BY_TOUR = "tour";

// The row kind of a removal.
inline constexpr std::string_view REMOVED_KIND = "removed";

// The words for a hook's and a command's process as a lock holder: every sentence that names
// such a holder is built from these.
inline constexpr const char* HOOK_ROLE_WORDS = "a Pelorin hook";
inline constexpr const char* COMMAND_ROLE_WORDS = "a Pelorin command";

// The words for a lock holder's role ("the Pelorin watcher"), or none for a role not in the table.
const char* role_words(std::string_view role);

}  // namespace desktop
