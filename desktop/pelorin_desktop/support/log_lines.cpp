/*
 * Reads a line into one of a few fixed shapes and builds a new line from the parts that passed, so
 * free text is left behind rather than edited out. log_line checks control characters, then the
 * time, then counts the row fields; the place of a single one goes to sealed_shape and
 * removal_shape, and restart_shape is tried last. light_line reads JSON and light_line_text a
 * plain line, and both hand the reason to reason_text. Whatever fails a check ends as UNREADABLE
 * or REASON_HIDDEN.
 */
#include "desktop/pelorin_desktop/support/log_lines.h"

#include <array>
#include <optional>

#include "desktop/pelorin_desktop/support/support_words.h"

namespace desktop::support {
namespace {

constexpr std::string_view ROW = ", row ";
constexpr std::string_view REMOVAL = "the removal of ";
constexpr std::string_view STARTED_EMPTY = ", the first row of the record started again after it was found empty";
constexpr std::string_view STARTED_WIPED =
    ", the first row of the record started again after it was found wiped; acknowledged: ";
constexpr std::string_view STARTED_SHOWN = ", the first row of a record started again";
constexpr std::string_view RESTART_START =
    "set aside the unheaded first row of sealed/ledger.jsonl and its copy to sealed/";
constexpr std::string_view RESTART_END = ", and the record was started again";

bool digit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of digits at `at`.
std::size_t digits_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && digit(text[end])) ++end;
  return end - at;
}

// Whether the text at `at` reads `word`; moves `at` past it when it does.
bool take(std::string_view text, std::size_t& at, std::string_view word) {
  // substr cuts a range that runs over the end, so a short text just compares unequal; it throws
  // when `at` itself lies past the end, so callers must keep `at` within the text.
  if (text.substr(at, word.size()) != word) return false;
  at += word.size();
  return true;
}

// The length of a UTC time at the start of the text: year-month-day "T" hours:minutes:seconds,
// a fraction of 1 to 6 digits when allowed, "Z". Zero when there is none.
std::size_t utc_time_length(std::string_view text, bool fraction) {
  // A 'd' stands for one digit and every other character for itself.
  static constexpr std::string_view SHAPE = "dddd-dd-ddTdd:dd:dd";
  // The one extra character is the closing "Z", so the shortest time has 20; this also keeps the
  // loop below inside the text.
  if (text.size() < SHAPE.size() + 1) return 0;
  for (std::size_t i = 0; i < SHAPE.size(); ++i) {
    if (SHAPE[i] == 'd' ? !digit(text[i]) : text[i] != SHAPE[i]) return 0;
  }
  std::size_t at = SHAPE.size();
  if (fraction && at < text.size() && text[at] == '.') {
    // For "2024-01-02T03:04:05.123Z" the shape takes 19 characters and the fraction 4, so `at`
    // becomes 23, the place of the "Z", and 24 is returned.
    const std::size_t count = digits_at(text, at + 1);
    if (count < 1 || count > 6) return 0;
    at += 1 + count;
  }
  return at < text.size() && text[at] == 'Z' ? at + 1 : 0;
}

// How many places read ", row ", digits, ", "; the place of the first.
std::size_t row_places(std::string_view text, std::size_t& first) {
  std::size_t count = 0;
  for (std::size_t at = text.find(ROW); at != std::string_view::npos; at = text.find(ROW, at + 1)) {
    const std::size_t count_digits = digits_at(text, at + ROW.size());
    if (count_digits == 0 || text.substr(at + ROW.size() + count_digits, 2) != ", ") continue;
    // `first` is written for the first match only and stays untouched when there is none, so it
    // means something only with a count above zero.
    if (count++ == 0) first = at;
  }
  return count;
}

// A writer word at `at` followed by the end or ", "; moves `at` past the word.
std::optional<std::string_view> writer_at(std::string_view text, std::size_t& at) {
  for (const std::string_view writer : WRITERS) {
    // Tries the word on a copy, so `at` stays where it was when the word fits but the text after
    // it does not, and the next writer starts from the same place.
    std::size_t end = at;
    if (!take(text, end, writer)) continue;
    if (end != text.size() && text.substr(end, 2) != ", ") continue;
    at = end;
    return writer;
  }
  return std::nullopt;
}

bool lower_hex(char c) { return digit(c) || (c >= 'a' && c <= 'f'); }

// Walks the line field by field from `place`, the start of its only row field. The name before it
// is tested but never copied: NOTE stands in for it, and the digest is checked and dropped.
std::optional<std::string> sealed_shape(std::string_view line, std::string_view time, std::size_t place) {
  std::size_t at = time.size();
  if (!take(line, at, " sealed ")) return std::nullopt;
  const std::string_view name = line.substr(at, place - at);
  // A `place` before `at` makes the subtraction above wrap, which substr cuts to the line's end,
  // so `place` is tested before the name is used. This also refuses an empty name, and leaves
  // removal lines to removal_shape.
  if (place <= at || name.substr(0, REMOVAL.size()) == REMOVAL) return std::nullopt;
  at = place + ROW.size();
  const std::string_view row = line.substr(at, digits_at(line, at));
  at += row.size();
  if (!take(line, at, ", ")) return std::nullopt;
  const std::string_view size = line.substr(at, digits_at(line, at));
  if (size.empty()) return std::nullopt;
  at += size.size();
  std::string_view unit;
  // " bytes" must be tried before " byte", which is its beginning: the other way round, an "s"
  // would be left over and the sha256 field would not match.
  if (take(line, at, " bytes")) {
    unit = "bytes";
  } else if (take(line, at, " byte")) {
    unit = "byte";
  } else {
    return std::nullopt;
  }
  // The unit must agree with the size, so a name that only imitates the fields is not read.
  if ((unit == "byte") != (size == "1")) return std::nullopt;
  if (!take(line, at, ", sha256 ")) return std::nullopt;
  // Exactly 16 lower-case hex digits: with a seventeenth, the ", by " below no longer fits.
  for (std::size_t i = 0; i < 16; ++i) {
    if (at + i >= line.size() || !lower_hex(line[at + i])) return std::nullopt;
  }
  at += 16;
  if (!take(line, at, ", by ")) return std::nullopt;
  const std::optional<std::string_view> writer = writer_at(line, at);
  if (!writer) return std::nullopt;
  std::string shown = std::string(time) + " sealed " + std::string(NOTE) + ", row " + std::string(row) + ", " +
                      std::string(size) + " " + std::string(unit) + ", by " + std::string(*writer);
  // writer_at has made sure that this is empty or begins with ", ". Only the two known restart
  // endings are told, both with the same fixed words, so an acknowledgement's text is not carried
  // over; any other ending is dropped.
  const std::string_view rest = line.substr(at);
  if (rest == STARTED_EMPTY || rest.substr(0, STARTED_WIPED.size()) == STARTED_WIPED) shown += STARTED_SHOWN;
  return shown;
}

std::optional<std::string> removal_shape(std::string_view line, std::string_view time, std::size_t place) {
  std::size_t at = time.size();
  // The test of `place` comes after take has moved `at`, so it refuses a row field that leaves no
  // room for a name.
  if (!take(line, at, " sealed the removal of ") || place <= at) return std::nullopt;
  at = place + ROW.size();
  const std::string_view row = line.substr(at, digits_at(line, at));
  at += row.size();
  if (!take(line, at, ", by ")) return std::nullopt;
  const std::optional<std::string_view> writer = writer_at(line, at);
  if (!writer) return std::nullopt;
  return std::string(time) + " sealed the removal of " + std::string(NOTE) + ", row " + std::string(row) + ", by " +
         std::string(*writer);
}

std::optional<std::string> restart_shape(std::string_view line, std::string_view time) {
  std::size_t at = time.size();
  if (!take(line, at, " ") || !take(line, at, RESTART_START)) return std::nullopt;
  // The file name runs to the first comma and the rest must be exactly RESTART_END, so a name that
  // holds a comma makes the line unreadable.
  const std::size_t comma = line.find(',', at);
  if (comma == std::string_view::npos || line.substr(comma) != RESTART_END) return std::nullopt;
  return std::string(time) + " set aside the unheaded first row of the record, and the record was started again";
}

constexpr std::array<std::string_view, 4> STATE_WORDS{"green", "amber", "red", "grey"};
constexpr std::array<std::string_view, 4> LINE_WORDS{"Green", "Amber", "Red", "Grey"};

}  // namespace

bool holds_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and pass the test below 0x20, so
    // all text beyond ASCII would count as control characters without this cast.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      return true;
    }
    // U+2028 and U+2029.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      return true;
    }
  }
  return false;
}

std::string log_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // Must follow the loop above, since a line end left in place would itself count as a control
  // character.
  if (holds_control(line)) return std::string(UNREADABLE);
  const std::size_t time_length = utc_time_length(line, true);
  if (time_length == 0) return std::string(UNREADABLE);
  const std::string_view time = line.substr(0, time_length);
  std::size_t place = 0;
  // A file name that itself reads like the row field would make the line ambiguous.
  if (row_places(line, place) == 1) {
    if (auto shown = sealed_shape(line, time, place)) return *shown;
    if (auto shown = removal_shape(line, time, place)) return *shown;
  }
  // A restart line needs no row field, so it is tried whatever the count was.
  if (auto shown = restart_shape(line, time)) return *shown;
  return std::string(UNREADABLE);
}

std::string light_line(std::string_view line) {
  if (holds_control(line)) return std::string(UNREADABLE);
  // With exceptions turned off, text that is not JSON comes back as a discarded value, tested
  // next.
  const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
  if (entry.is_discarded() || !entry.is_object()) return std::string(UNREADABLE);
  const auto at_field = entry.find("at");
  if (at_field == entry.end() || !at_field->is_string()) return std::string(UNREADABLE);
  const std::string& at = at_field->get_ref<const std::string&>();
  if (utc_time_length(at, false) != at.size()) return std::string(UNREADABLE);
  // An event field decides the line alone: with an unknown event the line is unreadable, even when
  // a known state stands beside it.
  if (const auto event = entry.find("event"); event != entry.end()) {
    if (*event == "open") return at + " the app opened";
    if (*event == "alive") return at + " the app was still open";
    if (*event == "closed") return at + " the app closed";
    return std::string(UNREADABLE);
  }
  const auto state = entry.find("state");
  if (state == entry.end() || !state->is_string()) return std::string(UNREADABLE);
  for (const std::string_view word : STATE_WORDS) {
    if (*state == word) {
      const auto reason = entry.find("reason");
      // A missing reason is passed as a JSON null, which reason_text hides as it does anything
      // that is not text.
      return at + " " + std::string(word) + ": " + reason_text(reason == entry.end() ? nlohmann::json() : *reason);
    }
  }
  return std::string(UNREADABLE);
}

std::string reason_text(const nlohmann::json& reason) {
  if (!reason.is_string()) return std::string(REASON_HIDDEN);
  return reason_text(std::string_view(reason.get_ref<const std::string&>()));
}

std::string reason_text(std::string_view reason) {
  // The whole reason must match here; reasons that only begin with known words go on to the starts
  // below.
  for (const std::string_view safe : SAFE_REASONS) {
    if (reason == safe) return std::string(safe);
  }
  for (std::string_view start : SAFE_STARTS) {
    if (reason.substr(0, start.size()) != start) continue;
    while (!start.empty() && (start.back() == ' ' || start.back() == ':')) start.remove_suffix(1);
    // The loop above trims the start's own colon and spaces, so a start written "abc: " is not
    // shown with two colons. What followed it in the reason is replaced as a whole.
    return std::string(start) + ": " + std::string(REST_HIDDEN);
  }
  return std::string(REASON_HIDDEN);
}

std::string light_text(std::string_view state) {
  for (const std::string_view word : STATE_WORDS) {
    if (state == word) return std::string(word);
  }
  return std::string(UNREADABLE);
}

std::string light_line_text(std::string_view line) {
  for (const std::string_view word : LINE_WORDS) {
    if (line.substr(0, word.size()) != word) continue;
    // "Red: why" leaves ": why", and "why" goes through reason_text. "Redder" leaves "der", which
    // fits neither test, and ends as UNREADABLE.
    const std::string_view rest = line.substr(word.size());
    if (rest.empty()) return std::string(word);
    if (rest.substr(0, 2) == ": ") return std::string(word) + ": " + reason_text(rest.substr(2));
  }
  return std::string(UNREADABLE);
}

}  // namespace desktop::support
