#pragma once
// A fact's fields: the one-line rule, the check of every field in file order, and the full
// path a supersedes names.
#include <map>
#include <string>
#include <string_view>

namespace desktop::memory {

// Field names to values. A field that is absent has no entry.
using Fields = std::map<std::string, std::string, std::less<>>;

// The checked and cleaned fields: the six required fields trimmed, and supersedes, when given,
// as the full path "memory/facts/<name>.md". Refused at the first failure, in the order the
// fields are checked.
Fields check_fields(const Fields& fields);

// A one-line value trimmed of white space, or Refused with the sentences of the field key.
std::string one_line(std::string_view key, std::string_view value);

// Four ASCII digits, a hyphen, two, a hyphen, two, and a day the calendar has.
bool is_calendar_date(std::string_view text);

}  // namespace desktop::memory
