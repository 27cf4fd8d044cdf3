/*
 * Refuses malformed JSON objects before their values are used, and writes moments in the
 * contract's time form. A reader first calls check_object for the outer shape, then the
 * single-field checks, which fetch their value through member, test its JSON type before its
 * content and throw ContractError under the name the caller gave. Nothing is kept between calls,
 * and the field checks hand back copies, so a result may outlive its object.
 */
#include "seal/contract/contract_fields.h"

#include <algorithm>
#include <cstdio>

#include "seal/contract/namespace_for.h"
#include "seal/core/sha256.h"

namespace seal {
namespace {

// key is looked up while field is only reported, so a head's "chain" can be blamed as
// "head.chain". The result refers into object and lives no longer than it does.
const Json& member(const Json& object, const std::string& key, const std::string& field) {
  const auto it = object.find(key);
  if (it == object.end()) throw ContractError(field, "the field is missing");
  return *it;
}

bool is_digits(std::string_view s, std::size_t from, std::size_t count) {
  for (std::size_t k = from; k < from + count; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}

// Expects digits already confirmed by is_digits; with at most four of them here the int cannot
// overflow.
int number_at(std::string_view s, std::size_t from, std::size_t count) {
  int n = 0;
  for (std::size_t k = from; k < from + count; ++k) n = n * 10 + (s[k] - '0');
  return n;
}

}  // namespace

void check_object(const Json& object, const ObjectShape& shape) {
  const std::string& p = shape.prefix;
  if (!object.is_object()) throw ContractError(shape.name, "must be a JSON object, got " + type_word(object));
  const auto kind = object.find("kind");
  if (kind == object.end())
    throw ContractError(p + "kind", "the field is missing; every traveling object names its kind");
  // The type test comes first because get_ref throws the JSON library's own error on a value that
  // is not a string.
  if (!kind->is_string() || kind->get_ref<const std::string&>() != shape.kind)
    throw ContractError(p + "kind", "must be " + shape.kind);
  const auto v = object.find("v");
  if (v == object.end()) throw ContractError(p + "v", "the field is missing");
  std::int64_t version = 0;
  if (!contract_int(*v, version) || version != shape.v)
    throw ContractError(p + "v", "must be the integer " + std::to_string(shape.v));
  if (shape.exact) {
    std::vector<std::string> unknown;
    const auto known = [](const std::vector<std::string>& list, const std::string& key) {
      return std::find(list.begin(), list.end(), key) != list.end();
    };
    for (auto it = object.begin(); it != object.end(); ++it)
      if (!known(shape.required, it.key()) && !known(shape.optional, it.key())) unknown.push_back(it.key());
    if (!unknown.empty()) {
      // JSON members iterate in UTF-8 byte order, which is not contract key order: U+FF01 comes
      // before U+1F600 in bytes (EF before F0) but after it in UTF-16 units (FF01 after D83D).
      // Taking the minimum under key_before makes the reported field follow the contract.
      const auto first = std::min_element(unknown.begin(), unknown.end(),
                                          [](const std::string& a, const std::string& b) { return key_before(a, b); });
      throw ContractError(p + show_key(*first), "is not a field of a " + shape.kind + "; an unknown field is refused");
    }
  }
  // When exact is set this runs after the unknown-field test, so a misspelled required key is
  // reported by its wrong spelling rather than as missing.
  for (const auto& key : shape.required)
    if (!object.contains(key)) throw ContractError(p + key, "the field is missing");
}

std::string check_hex64(const Json& object, const std::string& key, const std::string& field) {
  const Json& value = member(object, key, field);
  if (!value.is_string() || !is_lower_hex(value.get_ref<const std::string&>(), 64))
    throw ContractError(field, "must be exactly 64 lower case hex characters");
  return value.get<std::string>();
}

std::int64_t check_int_from(const Json& object, const std::string& key, const std::string& field, std::int64_t low) {
  const Json& value = member(object, key, field);
  // 3.0 stops here as the wrong type, while 9007199254740992 is an integer and fails the range
  // test below.
  if (!is_integer(value)) throw ContractError(field, "must be an integer, got " + type_word(value));
  std::int64_t n = 0;
  if (!contract_int(value, n) || n < low)
    throw ContractError(field, "must be an integer from " + std::to_string(low) + " to 9007199254740991");
  return n;
}

std::string check_time(const Json& object, const std::string& key, const std::string& field) {
  const Json& value = member(object, key, field);
  if (!value.is_string() || !valid_time(value.get_ref<const std::string&>()))
    throw ContractError(field, "must be exactly YYYY-MM-DDTHH:MM:SSZ, a real UTC time in whole seconds");
  return value.get<std::string>();
}

std::string check_signature_text(const Json& object, const std::string& key, const std::string& field) {
  const Json& value = member(object, key, field);
  if (!value.is_string() || !is_lower_hex(value.get_ref<const std::string&>(), 128))
    throw ContractError(field, "must be exactly 128 lower case hex characters, a 64 byte signature");
  return value.get<std::string>();
}

std::string check_namespace(const Json& object, const std::string& key, const std::string& field) {
  const Json& value = member(object, key, field);
  if (!value.is_string() || !is_namespace(std::string_view(value.get_ref<const std::string&>())))
    throw ContractError(field, NAMESPACE_RULE);
  return value.get<std::string>();
}

bool valid_time(std::string_view t) {
  // Settles the length before any fixed position is indexed.
  if (t.size() != 20) return false;
  if (!is_digits(t, 0, 4) || t[4] != '-' || !is_digits(t, 5, 2) || t[7] != '-' || !is_digits(t, 8, 2) || t[10] != 'T' ||
      !is_digits(t, 11, 2) || t[13] != ':' || !is_digits(t, 14, 2) || t[16] != ':' || !is_digits(t, 17, 2) ||
      t[19] != 'Z')
    return false;
  const int year = number_at(t, 0, 4), month = number_at(t, 5, 2), day = number_at(t, 8, 2);
  const int hour = number_at(t, 11, 2), minute = number_at(t, 14, 2), second = number_at(t, 17, 2);
  // The month must be in range before the calendar is asked for its last day, which has no defined
  // answer for month 13.
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const std::chrono::year_month_day_last last{std::chrono::year{year} /
                                              std::chrono::month{static_cast<unsigned>(month)} / std::chrono::last};
  // The calendar settles leap years: 2024-02-29 passes and 2023-02-29 does not.
  if (static_cast<unsigned>(day) > static_cast<unsigned>(last.day())) return false;
  return hour <= 23 && minute <= 59 && second <= 59;
}

std::string contract_time(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  // floor rounds toward the past even before 1970, where a plain cast would round toward zero:
  // half a second before the epoch becomes 1969-12-31T23:59:59Z. The floor to days below likewise
  // keeps secs - day from going negative.
  const auto secs = floor<seconds>(moment);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{secs - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

}  // namespace seal
