/*
 * Builds whole numbers as canonical decimal text rather than machine integers, so that equal
 * numbers have equal text and their size has no bound.
 */
#include "witness/lib/core/json_value.h"

#include <charconv>

namespace witness {

std::optional<Json> Json::integer(std::string_view decimal) {
  std::string_view digits = decimal;
  bool negative = false;
  if (!digits.empty() && digits.front() == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Refuses "007" and also "-00", since the sign is already gone; "-0" passes and is stored as
  // "0".
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  Json out;
  if (digits == "0") {
    out.value_ = Integer{"0"};
  } else {
    out.value_ = Integer{(negative ? "-" : "") + std::string(digits)};
  }
  return out;
}

Json Json::fraction_marker(std::string text) {
  Json out;
  out.value_ = Marker{std::move(text)};
  return out;
}

std::optional<std::int64_t> Json::as_int64() const {
  if (!is_integer()) return std::nullopt;
  const std::string& text = integer_text();
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "9223372036854775808", one past the largest signed 64-bit value, gives an error code here and
  // so yields nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

const Json* Json::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& members = as_object();
  auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

Json& Json::operator[](const std::string& key) {
  // A value that is neither null nor an object makes as_object throw std::bad_variant_access.
  if (is_null()) value_ = JsonObject{};
  return as_object()[key];
}

}  // namespace witness
