#pragma once
// The words of a toast, the notice the tray shows by the clock: which kinds of file a red names
// and how many, its title and body, the unreadable-file body and the lasting amber's body. Pure:
// the reason itself is never shown in a toast, only what it names.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/status/toast.h"
#include "desktop/pelorin_desktop/words/status_words.h"

namespace desktop::words {

inline constexpr std::string_view APP_TITLE = "Pelorin";
inline constexpr std::string_view RECOVERED_BODY = "Back to ok. Every check is on time again.";
inline constexpr std::string_view AMBER_BODY =
    "This has needed your attention for 12 hours: {head} Open Pelorin to see why.";
inline constexpr std::string_view UNREADABLE_TITLE = "Pelorin could not seal a file.";
inline constexpr std::string_view MIXED_TITLE = "Files changed that you did not approve.";
inline constexpr std::string_view RECORD_TITLE = "Your agent's record needs a look.";
inline constexpr std::string_view RED_RECORD =
    "Your agent's sealed record does not check out. Open Pelorin to see why.";
inline constexpr std::string_view GUARD_BODY = "Open Pelorin to see what changed.";
inline constexpr std::string_view PIN_TITLE = "Your record has not been pinned lately.";
inline constexpr std::string_view PIN_BODY =
    "The newest pin is more than {hours} hours old. Open Pelorin and press Pin now.";
inline constexpr std::string_view RED_TITLE = "A memory file changed.";

// The kinds of changed file.
inline constexpr std::string_view MEMORY_KIND = "memory";
inline constexpr std::string_view NOTE_KIND = "note";
inline constexpr std::string_view APP_FILE_KIND = "app file";
inline constexpr std::string_view HOOK_PROGRAM_KIND = "hook program";
inline constexpr std::string_view AGENT_PROGRAM_KIND = "agent program";
inline constexpr std::string_view HOOK_SETTINGS_KIND = "hook settings";

// The kinds a red names and the number of files it names.
struct RedKinds {
  std::set<std::string> kinds;
  std::size_t files = 0;
};

// Whether a "; " part of a reason is one of the connection guard's.
bool is_guard_part(std::string_view part);
// The reason's guard parts, as they stand.
std::vector<std::string_view> guard_parts(std::string_view reason);
// Each guard part's kind, in order; none for a part that says the guard's own record could not
// be written or read.
std::vector<std::optional<std::string>> guard_kinds(std::string_view reason);
// "memory" under memory/, "app file" under connect/guards/, else "note".
std::string_view path_kind(std::string_view rel);

RedKinds red_kinds(const Status& status, const std::vector<Held>& held);
std::string red_title(const Status& status, const std::vector<Held>& held);
std::string red_body(const Status& status, const std::vector<Held>& held);
// The window's words for a red that names only files that cannot be read; else empty.
std::string unreadable_body(const Status& status);
std::string amber_body(const Status& status);

}  // namespace desktop::words
