#pragma once
// The lines of jobs/light.jsonl: one JSON object a line, keys sorted, ", " and ": ", characters
// outside ASCII as they are. Every line has "at" (UTC, whole seconds) and either "event"
// ("open", "alive", "closed") or "state" (a colour word) and "reason".
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

inline constexpr std::string_view LIGHT_FILE = "jobs/light.jsonl";
inline constexpr int LIGHT_DAYS = 30;
inline constexpr int LIGHT_KEEP_DAYS = 40;
inline constexpr int ALIVE_SECONDS = 600;
inline constexpr std::size_t PENDING_MAX = 1000;
inline constexpr int WEEK_DAYS = 7;
inline constexpr std::size_t REASON_MAX = 300;
inline constexpr std::string_view CLOSED_WORD = "closed";
inline constexpr std::string_view CLOSED = "the app was closed";
inline constexpr std::string_view STOPPED = "the app stopped without closing, or the computer was off";

struct LightLine {
  TimePoint at{};
  // "open", "alive", "closed", another text the line held, or empty.
  std::string event;
  // A colour word ("red", "amber", "grey", "green") or empty.
  std::string state;
  std::string reason;
  // The line as the file holds it, without its line feed.
  std::string text;

  bool is_open() const { return event == "open"; }
  bool is_closed() const { return event == "closed"; }
  bool is_colour() const { return event.empty() && !state.empty(); }
};

// The lines of each kind, stamped at the moment; the reason is cut to its first 300 characters.
LightLine event_line(std::string_view event, TimePoint at);
LightLine colour_line(std::string_view state, std::string_view reason, TimePoint at);

// The text cut to its first count characters (code points; bytes that are not UTF-8 count
// one each).
std::string first_characters(std::string_view text, std::size_t count);

// The bytes decoded as UTF-8, each undecodable part replaced by U+FFFD.
std::string replace_undecodable(std::string_view bytes);

// The readable lines among the bytes, sorted by time, the file's order kept among equal times.
std::vector<LightLine> parse_light(std::string_view bytes);

// Every readable line of the engine folder's file; none when it is missing or cannot be read.
std::vector<LightLine> read_light(Engine& engine);

// Lines sorted by time, the order given kept among equal times.
void sort_lines(std::vector<LightLine>& lines);

}  // namespace desktop
