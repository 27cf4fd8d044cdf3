/*
 * Settles a cadence in seconds, capped at DEFAULT_CADENCE_SECONDS. A JSON cadence, when given,
 * decides alone; otherwise the text setting is parsed, and with neither the default applies.
 * Values that are not whole numbers above zero are refused, while larger ones are quietly lowered
 * to the cap.
 */
#include "seal/verify/cadence.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "seal/core/refused.h"

namespace seal {

std::int64_t cadence_from_setting(const std::optional<std::string>& raw) {
  if (!raw) return DEFAULT_CADENCE_SECONDS;
  const std::string& text = *raw;
  // Surrounding white space is tolerated as a whole-number reader usually does; anything
  // else that is not a plain whole number is refused.
  auto first = text.find_first_not_of(" \t\n\r\f\v");
  auto last = text.find_last_not_of(" \t\n\r\f\v");
  std::string core = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  std::size_t digits_from = (!core.empty() && (core[0] == '-' || core[0] == '+')) ? 1 : 0;
  bool is_whole = core.size() > digits_from && std::all_of(core.begin() + static_cast<long>(digits_from), core.end(),
                                                           [](char c) { return c >= '0' && c <= '9'; });
  if (!is_whole) throw Refused("SEAL_PIN_INTERVAL_SECONDS must be a whole number of seconds, not '" + text + "'");
  bool negative = core[0] == '-';
  std::string magnitude = core.substr(digits_from);
  // Leading zeros go so that length reflects size: "007" becomes "7". For all zeros the search
  // returns npos, min turns that into the full length, and the empty result is refused below.
  magnitude.erase(0, std::min(magnitude.find_first_not_of('0'), magnitude.size()));
  if (negative || magnitude.empty()) throw Refused("SEAL_PIN_INTERVAL_SECONDS must be a positive number of seconds");
  // Long numbers are never parsed, so stoll cannot overflow.
  if (magnitude.size() > 6) return DEFAULT_CADENCE_SECONDS;
  return std::min<std::int64_t>(std::stoll(magnitude), DEFAULT_CADENCE_SECONDS);
}

std::int64_t judged_cadence(const std::optional<nlohmann::json>& cadence, const std::optional<std::string>& setting) {
  if (!cadence) return cadence_from_setting(setting);
  const nlohmann::json& v = *cadence;
  bool above_zero =
      (v.is_number_unsigned() && v.get<std::uint64_t>() > 0) || (v.is_number_integer() && v.get<std::int64_t>() > 0);
  if (!above_zero) throw Refused("the cadence must be a whole number of seconds above zero, not " + v.dump());
  // Compared as unsigned first, because a value above the signed maximum could turn negative in
  // the int64 read below and win the min.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(DEFAULT_CADENCE_SECONDS))
    return DEFAULT_CADENCE_SECONDS;
  return std::min<std::int64_t>(v.get<std::int64_t>(), DEFAULT_CADENCE_SECONDS);
}

}  // namespace seal
