/*
 * Turns raw field values into the checked set that a fact file is written from. check_fields
 * passes each required value through one_line, which trims it and refuses what cannot stand on one
 * line, and only then tests type, date, rank and status against what they may hold. A failure is
 * thrown as Refused, and the input map is left unchanged.
 */
#include "desktop/pelorin_desktop/memory/fact_fields.h"

#include <algorithm>

#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "desktop/pelorin_desktop/memory/fact_name.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"

namespace desktop::memory {
namespace {

std::string key_text(std::string_view key) { return std::string(key); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Four ASCII digits, a hyphen, two, a hyphen, two, and a day the calendar has (year 1 on).
bool calendar_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_ascii_digit(text[at])) return false;
  }
  // The loop above has already found digits at these places, so each character gives 0 to 9 and
  // four of them cannot overflow an int.
  auto number = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t at = from; at < from + count; ++at) value = value * 10 + (text[at] - '0');
    return value;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int days_in[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000-02-29 passes because 2000 divides by 400; for 2100-02-29 the most is 28, so it fails.
  const int most = month == 2 && leap_year(year) ? 29 : days_in[month - 1];
  return day <= most;
}

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view value) {
  return std::find(words.begin(), words.end(), value) != words.end();
}

}  // namespace

std::string one_line(std::string_view key, std::string_view value) {
  // A command line's words are bytes: one that is not UTF-8 is not text, and would make the file
  // it lands in unreadable.
  if (!is_utf8_text(value)) throw Refused("the field " + key_text(key) + " must be text");
  std::string trimmed = strip_space(value);
  if (trimmed.empty()) throw Refused("the field " + key_text(key) + " is empty");
  if (char_count(trimmed) > LINE_MAX_CHARS) {
    throw Refused("the field " + key_text(key) + " is longer than " + std::to_string(LINE_MAX_CHARS) + " characters");
  }
  // Read as unsigned, the bytes of a multi-byte UTF-8 character stay at 0x80 or above instead of
  // turning negative and falling below 0x20. A tab inside the value is refused too.
  for (unsigned char c : trimmed) {
    if (c < 0x20 || c == 0x7f) {
      throw Refused("the field " + key_text(key) + " holds a line break or another control character");
    }
  }
  return trimmed;
}

Fields check_fields(const Fields& fields) {
  Fields checked;
  // All six are looked up and trimmed before allowed values are tested, so a missing status is
  // reported ahead of a wrong type.
  for (std::string_view key : FIELDS) {
    auto found = fields.find(key);
    if (found == fields.end()) throw Refused("the field " + key_text(key) + " is missing");
    checked.emplace(key, one_line(key, found->second));
  }
  const std::string& type = checked.find("type")->second;
  if (!one_of(TYPES, type)) {
    throw Refused("the field type is " + quoted_literal(type) +
                  "; it must be one of person, project, preference, reference");
  }
  const std::string& date = checked.find("date")->second;
  if (!calendar_date(date)) throw Refused("the field date is " + quoted_literal(date) + "; write it as YYYY-MM-DD");
  const std::string& rank = checked.find("rank")->second;
  if (rank.size() != 1 || rank[0] < '1' || rank[0] > '5') {
    throw Refused("the field rank is " + quoted_literal(rank) + "; it must be a whole number from 1 to 5");
  }
  const std::string& status = checked.find("status")->second;
  if (!one_of(STATUSES, status)) {
    throw Refused("the field status is " + quoted_literal(status) + "; it must be one of live, retired, pending");
  }
  // Kept as a full path so that it can be compared with a fact's rel; render_fact takes the folder
  // off again.
  if (auto supersedes = fields.find(OPTIONAL_FIELD); supersedes != fields.end()) {
    checked.emplace(OPTIONAL_FIELD, fact_rel(one_line(OPTIONAL_FIELD, supersedes->second)));
  }
  return checked;
}

bool is_calendar_date(std::string_view text) { return calendar_date(text); }

}  // namespace desktop::memory
