/*
 * Makes the file names that packets and stamp cards are offered under. A note's path is cut to its
 * last name, reduced to a small set of characters and joined to a local time stamp; with_suffix
 * separately completes a path that was chosen by hand.
 */
#include "desktop/pelorin_desktop/own_files/output_names.h"

#include <chrono>
#include <cstdio>

#include "desktop/pelorin_desktop/platform/local_time.h"

namespace desktop {
namespace {

bool kept_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// A path ending in a slash gives an empty name, which name_part then replaces with its fallback.
std::string last_name(std::string_view rel) {
  std::string slashed(rel);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  const auto cut = slashed.find_last_of('/');
  return cut == std::string::npos ? slashed : slashed.substr(cut + 1);
}

// Only the text is lowered, so the suffix must be given in lower case.
bool ends_in_any_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char a = tail[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::string proof_stamp(TimePoint now) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  // Shifting the count by the local offset makes the calendar arithmetic below give local fields:
  // 2024-03-05 23:30:00 UTC with an offset of 7200 becomes 2024-03-06-013000.
  const auto local = std::chrono::sys_seconds(std::chrono::seconds(seconds + local_offset_seconds(seconds)));
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(local - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u-%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// "My note (1).md" becomes "My_note_1_.md": the space and bracket together make one "_". An
// underscore already in the name is kept and not merged with a run beside it.
std::string name_part(std::string_view name, std::string_view fallback) {
  std::string out;
  bool in_run = false;
  for (char c : name) {
    if (kept_character(c)) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '_';
      in_run = true;
    }
  }
  // A name such as "***" is only "_" by now, so nothing is found and the fallback is used.
  const auto first = out.find_first_not_of("._");
  if (first == std::string::npos) return std::string(fallback);
  const auto last = out.find_last_not_of("._");
  return out.substr(first, last - first + 1);
}

std::string packet_name(std::string_view rel, TimePoint now) {
  return "pelorin-packet-" + name_part(last_name(rel), "file") + "-" + proof_stamp(now) + ".zip";
}

std::string stamp_name(std::string_view rel, TimePoint now) {
  return "pelorin-stamp-" + name_part(last_name(rel), "note") + "-" + proof_stamp(now) + ".pdf";
}

// "card.PDF" is returned as it is, while "card.txt" becomes "card.txt.pdf": an existing extension
// is not replaced.
std::filesystem::path with_suffix(const std::filesystem::path& target, std::string_view suffix) {
  const std::string text = target.string();
  if (ends_in_any_case(text, suffix)) return target;
  return std::filesystem::path(text + std::string(suffix));
}

}  // namespace desktop
