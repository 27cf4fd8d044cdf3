/*
 * Checks single fields and the outer shape of traveling objects, and words the refusals. A reader
 * first passes its object through read_object, which settles kind, version and the set of field
 * names, and then calls the field checks for the values. The checks hold no state and change
 * nothing; those that return text hand back a reference into the object given, so that object must
 * outlive the result. The value and key formatters keep messages in short or escaped form,
 * whatever the input held.
 */
#include "witness/lib/contract/contract_fields.h"

#include <algorithm>

#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/utf8.h"

namespace witness::contract {

namespace {

constexpr std::string_view kHex = "0123456789abcdef";

// Inside-the-quotes JSON in ASCII: the quote, the backslash and the control characters
// escaped, everything past ASCII as \u escapes (a pair above U+FFFF).
std::string ascii_json_inner(std::string_view text) {
  std::u32string points;
  if (!detail::decode_code_points(text, points)) {
    // Only a value built by hand holds bytes that are not text; show each as U+FFFD.
    points.clear();
    // One bad sequence sends the whole text down this path byte by byte, so even a valid two-byte
    // character in it shows as two U+FFFD marks.
    for (unsigned char c : text) points.push_back(c < 0x80 ? c : 0xFFFD);
  }
  std::string out;
  for (char32_t cp : points) detail::append_json_char(cp, true, out);
  return out;
}

// Capital A to F is refused, so a given byte string has a single accepted spelling and texts can
// be compared directly.
bool is_lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return kHex.find(c) != std::string_view::npos; });
}

std::string joined(std::string_view prefix, std::string_view name) { return std::string(prefix) + std::string(name); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string type_word(const Json& value) {
  switch (value.type()) {
    case Json::Type::Null:
      return "null";
    case Json::Type::Boolean:
      return "a boolean";
    case Json::Type::Integer:
      return "an integer";
    case Json::Type::Fraction:
    case Json::Type::FractionMarker:
      return "a number with a fraction or exponent";
    case Json::Type::String:
      return "a string";
    case Json::Type::Object:
      return "an object";
    case Json::Type::Array:
      return "an array";
  }
  // Reached only when type() yields something outside the cases above; it keeps a return value on
  // that path.
  return "a value";
}

std::string short_value(const Json& value) {
  std::string shown;
  switch (value.type()) {
    case Json::Type::String:
      shown = '"';
      shown += ascii_json_inner(value.as_string());
      shown += '"';
      break;
    case Json::Type::Integer:
      shown = value.integer_text();
      break;
    case Json::Type::Boolean:
      shown = value.as_bool() ? "true" : "false";
      break;
    case Json::Type::Null:
      shown = "null";
      break;
    case Json::Type::FractionMarker:
      shown = value.marker_text();
      break;
    case Json::Type::Fraction:
      // The number writer may refuse a value. Catching that here lets the caller's own refusal go
      // out instead of a second error raised while wording it.
      try {
        shown = detail::ecmascript_number(value.as_fraction());
      } catch (const CanonError&) {
        shown = type_word(value);
      }
      break;
    case Json::Type::Object:
    case Json::Type::Array:
      shown = type_word(value);
      break;
  }
  // The quotes count: 58 plain characters make 60 and stay whole, while 59 make 61 and are cut to
  // 57 plus three dots, losing the closing quote. Escaped text is ASCII, so the cut cannot split a
  // character, though it can split an escape.
  if (shown.size() > 60) shown = shown.substr(0, 57) + "...";
  return shown;
}

std::string display_key(std::string_view key) { return key.empty() ? "\"\"" : ascii_json_inner(key); }

// The kind is checked before the field names, so an object of another kind is refused for its kind
// and not for some field it rightly has. The prefix must bring its own dot, as in "head.". Callers
// must list kind and v among the fields or optional names, since the unknown-field check makes no
// exception for them.
const Json& read_object(const Json& obj, std::string_view name, std::string_view kind,
                        std::initializer_list<std::string_view> fields,
                        std::initializer_list<std::string_view> optional, std::string_view prefix) {
  if (!obj.is_object()) {
    throw ContractError(std::string(name), "must be a JSON object, got " + type_word(obj));
  }
  const Json* kind_value = obj.find("kind");
  if (kind_value == nullptr) {
    throw ContractError(joined(prefix, "kind"),
                        "the field is missing; every traveling object names its kind, and an object from "
                        "before the contract has no kind");
  }
  if (!kind_value->is_string() || kind_value->as_string() != kind) {
    throw ContractError(joined(prefix, "kind"), "must be " + std::string(kind) + ", got " + short_value(*kind_value));
  }
  const Json* v = obj.find("v");
  if (v == nullptr) throw ContractError(joined(prefix, "v"), "the field is missing");
  // Comparing the decimal text needs no conversion, so an integer of any length is handled. The
  // string "1" fails the type test before its text is looked at.
  if (!v->is_integer() || v->integer_text() != "1") {
    throw ContractError(joined(prefix, "v"), "must be the integer 1, got " + short_value(*v));
  }
  auto known = [&](std::string_view key) {
    return std::find(fields.begin(), fields.end(), key) != fields.end() ||
           std::find(optional.begin(), optional.end(), key) != optional.end();
  };
  for (const auto* member : detail::canonical_order(obj.as_object())) {
    if (!known(member->first)) {
      throw ContractError(joined(prefix, display_key(member->first)),
                          "is not a field of a version 1 " + std::string(kind) + "; an unknown field is refused");
    }
  }
  // Optional names are not looked for here; a caller that uses one must test for its presence.
  for (std::string_view field : fields) {
    if (!obj.contains(field)) throw ContractError(joined(prefix, field), "the field is missing");
  }
  return obj;
}

// The key is what is looked up and field is what the refusal shows, so a nested chain can be
// reported as head.chain. A missing value, a wrong type and a wrong form share one message.
const std::string& hex64_field(const Json& obj, std::string_view key, std::string_view field) {
  const Json* value = obj.find(key);
  if (value == nullptr || !value->is_string() || !is_lower_hex(value->as_string(), 64)) {
    throw ContractError(std::string(field), "must be exactly 64 lower case hex characters");
  }
  return value->as_string();
}

std::int64_t int_field(const Json& obj, std::string_view key, std::string_view field, std::int64_t low,
                       std::int64_t high) {
  const Json* value = obj.find(key);
  if (value == nullptr) throw ContractError(std::string(field), "the field is missing");
  if (!value->is_integer()) throw ContractError(std::string(field), "must be an integer, got " + type_word(*value));
  auto number = value->as_int64();
  // Both bounds are inclusive. An integer too long for 64 bits gives no number and is refused with
  // the same range message.
  if (!number || *number < low || *number > high) {
    throw ContractError(std::string(field),
                        "must be an integer from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return *number;
}

bool is_namespace(std::string_view text) {
  // The empty case must return here because the last line reads text[0]. With that line, "a.b"
  // passes and ".a" does not, though both use allowed characters.
  if (text.empty() || text.size() > 64) return false;
  auto allowed = [](char c) { return (c >= 'a' && c <= 'z') || is_digit(c) || c == '.' || c == '_' || c == '-'; };
  if (!std::all_of(text.begin(), text.end(), allowed)) return false;
  return (text[0] >= 'a' && text[0] <= 'z') || is_digit(text[0]);
}

const std::string& namespace_field(const Json& obj, std::string_view key) {
  const Json* value = obj.find(key);
  if (value == nullptr || !value->is_string() || !is_namespace(value->as_string())) {
    throw ContractError(std::string(key),
                        "must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, starting "
                        "with a letter or digit");
  }
  return value->as_string();
}

const std::string& time_field(const Json& obj, std::string_view key) {
  const Json* value = obj.find(key);
  if (value == nullptr || !value->is_string()) {
    throw ContractError(std::string(key), "must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital \"T\" and \"Z\"");
  }
  // The parsed moment is dropped and the original text returned; the call is made for its refusal,
  // which is thrown again under the field's name.
  try {
    (void)parse_time(value->as_string());
  } catch (const Refused& e) {
    throw ContractError(std::string(key), e.what());
  }
  return value->as_string();
}

// This settles the form alone. Whether the signature matches the object is decided by verify,
// which needs the public key.
const std::string& sig_text(const Json& obj) {
  const Json* value = obj.find("sig");
  if (value == nullptr || !value->is_string() || !is_lower_hex(value->as_string(), 128)) {
    throw ContractError("sig", "must be exactly 128 lower case hex characters, a 64 byte signature");
  }
  return value->as_string();
}

}  // namespace witness::contract
