#pragma once
// Release version numbers as the update check reads them: two to four parts joined by dots,
// each 0 or 1 to 6 digits without a leading zero, compared part by part as numbers with the
// shorter filled up with zeros to four parts (0.2 equals 0.2.0.0, 0.1.10 is above 0.1.9).
#include <array>
#include <compare>
#include <optional>
#include <string_view>

namespace desktop::update {

using VersionParts = std::array<long, 4>;

// The four parts of a version number; none for text that is not one.
std::optional<VersionParts> version_parts(std::string_view text);
bool is_version(std::string_view text);

// How a compares with b; both must be version numbers (a fault of the caller otherwise).
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

}  // namespace desktop::update
