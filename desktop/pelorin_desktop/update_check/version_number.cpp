/*
 * Parses dotted version numbers into numeric parts and compares them part by part. is_version and
 * compare_versions share the one parser, so a text that passes the first is accepted by the
 * second.
 */
#include "desktop/pelorin_desktop/update_check/version_number.h"

#include <stdexcept>
#include <string>

namespace desktop::update {

std::optional<VersionParts> version_parts(std::string_view text) {
  // Parts not given stay zero, so 0.1 and 0.1.0 compare equal.
  VersionParts parts{0, 0, 0, 0};
  std::size_t count = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t dot = text.find('.', at);
    const std::string_view part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    // Six digits at most keep a part within 999999, so value cannot overflow.
    if (count == parts.size() || part.empty() || part.size() > 6) return std::nullopt;
    // Gives each number one spelling: "0" passes, "01" does not.
    if (part.size() > 1 && part.front() == '0') return std::nullopt;
    long value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    parts[count++] = value;
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (count < 2) return std::nullopt;
  return parts;
}

bool is_version(std::string_view text) { return version_parts(text).has_value(); }

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  const auto left = version_parts(a);
  const auto right = version_parts(b);
  if (!left || !right) throw std::logic_error("compare_versions needs two version numbers");
  return *left <=> *right;
}

}  // namespace desktop::update
