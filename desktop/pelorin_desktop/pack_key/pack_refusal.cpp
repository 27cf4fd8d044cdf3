/*
 * Sorts the witness client's printed lines into at most one fixed sentence by how each line
 * begins. The views handed back point at constants in the header, so they outlive the lines.
 */
#include "desktop/pelorin_desktop/pack_key/pack_refusal.h"

namespace desktop::pack {

namespace {

constexpr std::string_view BEARER_400 = "refused by the witness: status 400: field bearer: ";
constexpr std::string_view BEARER_403 = "refused by the witness: status 403: field bearer: ";
constexpr std::string_view EMPTY_402 = "refused by the witness: status 402: field ";

bool any_starts(const std::vector<std::string>& lines, std::initializer_list<std::string_view> prefixes) {
  for (const auto& line : lines) {
    for (std::string_view prefix : prefixes) {
      if (std::string_view(line).starts_with(prefix)) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string_view> refusal_line(const std::vector<std::string>& lines) {
  // The key test scans every line before the empty-pack test starts, so a 402 line printed ahead
  // of a 403 line still gives the key sentence.
  if (any_starts(lines, {BEARER_400, BEARER_403})) return PACK_KEY_REFUSED;
  if (any_starts(lines, {EMPTY_402})) return PACK_EMPTY;
  return std::nullopt;
}

}  // namespace desktop::pack
