/*
 * Converts between UTC moments and fixed-width text. The reading functions all rest on
 * read_fields: valid_ts stops at its answer, read_ts goes on to build the Moment, and parse_ts
 * turns an empty result of read_ts into a Refused. format_ts goes the other way, and for years 1
 * to 9999 its text reads back as the same moment.
 */
#include "seal/ledger/timestamp.h"

#include <cstdio>
#include <stdexcept>

#include "seal/core/refused.h"

namespace seal {
namespace {

// No bounds are tested here: the caller must know that s reaches at + n. At most six digits are
// asked for, so v cannot overflow, and value is untouched on failure.
bool digits(std::string_view s, std::size_t at, std::size_t n, int* value) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *value = v;
  return true;
}

struct Fields {
  int year, month, day, hour, minute, second, micro;
};

// "YYYY-MM-DDTHH:MM:SS.ffffffZ", 27 characters, naming a real moment.
bool read_fields(std::string_view s, Fields* f) {
  if (s.size() != 27) return false;
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != '.' || s[26] != 'Z')
    return false;
  if (!digits(s, 0, 4, &f->year) || !digits(s, 5, 2, &f->month) || !digits(s, 8, 2, &f->day) ||
      !digits(s, 11, 2, &f->hour) || !digits(s, 14, 2, &f->minute) || !digits(s, 17, 2, &f->second) ||
      !digits(s, 20, 6, &f->micro))
    return false;
  // Second 60 is refused, so a leap second has no store timestamp.
  if (f->year < 1 || f->month < 1 || f->month > 12 || f->hour > 23 || f->minute > 59 || f->second > 59) return false;
  using namespace std::chrono;
  // The last day follows leap years: 2024-02-29 passes and 2023-02-29 does not. The month must
  // already be known to be 1 to 12.
  auto last = year_month_day_last(year(f->year), month_day_last(month(static_cast<unsigned>(f->month))));
  return f->day >= 1 && static_cast<unsigned>(f->day) <= static_cast<unsigned>(last.day());
}

}  // namespace

Moment utc_now() { return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()); }

std::string format_ts(Moment moment) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day is not negative even for a moment before
  // 1970.
  auto day_point = floor<days>(moment);
  year_month_day ymd{day_point};
  hh_mm_ss<microseconds> tod{moment - day_point};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                static_cast<int>(tod.seconds().count()), static_cast<long long>(tod.subseconds().count()));
  return buf;
}

bool valid_ts(std::string_view text) {
  Fields f;
  return read_fields(text, &f);
}

bool valid_ts(const nlohmann::json& value) {
  return value.is_string() && valid_ts(std::string_view(value.get_ref<const std::string&>()));
}

Moment parse_ts(std::string_view text) {
  if (std::optional<Moment> m = read_ts(text)) return *m;
  throw Refused("not a store timestamp: " + std::string(text));
}

std::optional<Moment> read_ts(std::string_view text) {
  Fields f;
  if (!read_fields(text, &f)) return std::nullopt;
  using namespace std::chrono;
  sys_days d{year(f.year) / month(static_cast<unsigned>(f.month)) / day(static_cast<unsigned>(f.day))};
  return Moment{d} + hours(f.hour) + minutes(f.minute) + seconds(f.second) + microseconds(f.micro);
}

}  // namespace seal
