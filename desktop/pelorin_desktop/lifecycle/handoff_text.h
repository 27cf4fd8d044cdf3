#pragma once
// The handoff's words and forms, with nothing read or written: the four parts and their
// checks, an entry's text, the heading lines and the newest handoff of a text, and the
// separator one append puts between the old bytes and the new.
#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::lifecycle {

// The most characters of one part, and the most bytes of a handoff file.
inline constexpr std::size_t PART_MAX = 4000;
inline constexpr std::size_t HOOK_MAX = 1048576;

struct Part {
  std::string_view key;
  std::string_view heading;
};
inline constexpr std::array<Part, 4> PARTS = {Part{"changed", "What changed"}, Part{"decided", "What was decided"},
                                              Part{"open", "What is open"}, Part{"next", "The next action"}};

inline constexpr std::string_view HANDOFF_FILE = "journal/HANDOFF.md";
inline constexpr std::string_view RESUME_FILE = "RESUME.md";
inline constexpr std::string_view HANDOFF_START =
    "# Handoffs\n\nEvery handoff the agent wrote with pelorin handoff, newest at the bottom.\n";
inline constexpr std::string_view HANDOFF_HEADING = "## Handoff ";
inline constexpr std::string_view LEFT_EMPTY = "(left empty)";

// The four parts checked and cleaned, in the parts' order; refused (desktop::Error, refused)
// with the first failing check's sentence.
std::array<std::string, 4> checked_parts(const nlohmann::json& given);

// The entry appended to the handoff file for the cleaned parts, headed at the local time text.
std::string entry_text(const std::array<std::string, 4>& parts, std::string_view local_time);

// What goes between the old bytes and an appended text, so one blank line parts them.
std::string_view separator_after(std::string_view old);

// The heading's time when the line is a handoff heading; none otherwise.
std::optional<std::string> heading_time(std::string_view line);

// A handoff as a text holds it: its heading line and its whole text (heading included).
struct Handoff {
  std::string heading;
  std::string text;

  // The text without its heading line: it starts with the blank line that follows it.
  std::string body() const;
  // The heading's time.
  std::string time() const;
};

// The last handoff of the text, or none.
std::optional<Handoff> newest_in(std::string_view text);

// The marker a carried entry's heading ends with.
std::string carried_marker(std::string_view time);
// Whether some handoff heading of the text ends with the entry's marker.
bool carries(std::string_view text, std::string_view time);

}  // namespace desktop::lifecycle
