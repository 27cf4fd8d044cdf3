/*
 * Writes a Json value as canonical text by walking it depth first and appending to a single
 * string. dumps starts the walk in write_value, which calls itself for array items and object
 * members, sends strings and keys through write_text, and sends fractions through
 * ecmascript_number. Before an object is written its keys are checked and then put in order by
 * canonical_order. A value with no canonical form throws CanonError from wherever the walk stands,
 * and the partly built string is dropped with it.
 */
#include "witness/lib/core/canonical_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "witness/lib/core/utf8.h"

namespace witness {

namespace detail {

std::string ecmascript_number(double number) {
  if (std::isnan(number) || std::isinf(number)) throw CanonError("NaN and infinity have no JSON form");
  // Catches negative zero too, since -0.0 == 0, so no sign is written for it.
  if (number == 0) return "0";
  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double. The
  // sign is taken off here and put back when out is started.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(number), std::chars_format::scientific);
  if (ec != std::errc()) throw CanonError("NaN and infinity have no JSON form");
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The exponent comes with a sign and at least two digits, as in "1.2345e+03"; atoi takes both.
  int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());

  // s × 10^(n − k) with k digits in s.
  const int k = static_cast<int>(digits.size());
  // n is the place of the decimal point, counted from the first digit. For 1234.5 the digits are
  // "12345", k is 5, the exponent 3 and n 4, so the point goes after four digits.
  const int n = exponent + 1;
  std::string out = number < 0 ? "-" : "";
  // Whole numbers of up to 21 digits are filled up with zeros: 1e20 has n = 21 and is written out
  // in full, while 1e21 has n = 22 and ends in the last branch as "1e+21".
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // 0.000001 has n = -5 and gets five zeros after the point; 1e-7 has n = -6 and becomes "1e-7"
    // in the last branch.
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

namespace {

// Writes the low 16 bits as four hex digits, so a code point above U+FFFF has to be split into two
// units by the caller.
void append_u_escape(char32_t unit, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[unit >> shift & 0xF]);
}

}  // namespace

void append_json_char(char32_t cp, bool ascii_only, std::string& out) {
  switch (cp) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (cp < 0x20) {
    append_u_escape(cp, out);
  } else if (cp < 0x80 || !ascii_only) {
    append_utf8(cp, out);
  } else if (cp < 0x10000) {
    append_u_escape(cp, out);
  } else {
    const char32_t v = cp - 0x10000;
    append_u_escape(0xD800 + (v >> 10), out);
    append_u_escape(0xDC00 + (v & 0x3FF), out);
  }
}

namespace {

// UTF-16 code units of a key, for ordering. Bytes that are not text (only a value built
// by hand can hold them) count as U+FFFD, so ordering never fails; the writer refuses
// such keys before it orders anything.
std::u16string utf16_units(std::string_view key) {
  std::u32string points;
  std::u16string units;
  if (!decode_code_points(key, points)) {
    for (unsigned char c : key) units.push_back(c < 0x80 ? c : u'\uFFFD');
    return units;
  }
  for (char32_t cp : points) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
  }
  return units;
}

}  // namespace

// The pointers lead into members, so that map must outlive the result.
std::vector<const JsonObject::value_type*> canonical_order(const JsonObject& members) {
  // The map already holds the keys in code point order, which differs from UTF-16 order
  // only where a key reaches past U+FFFF; sort only then.
  std::vector<const JsonObject::value_type*> order;
  order.reserve(members.size());
  bool astral = false;
  for (const auto& member : members) {
    order.push_back(&member);
    // In UTF-8 a byte of 0xF0 or more starts a four-byte sequence, which is how code points past
    // U+FFFF are written.
    for (unsigned char c : member.first) astral = astral || c >= 0xF0;
  }
  if (!astral) return order;
  std::vector<std::pair<std::u16string, const JsonObject::value_type*>> keyed;
  keyed.reserve(order.size());
  for (const auto* member : order) keyed.emplace_back(utf16_units(member->first), member);
  // U+1F600 starts with the unit 0xD83D and so sorts before U+FF5E, though its code point is
  // larger.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
  return order;
}

}  // namespace detail

namespace {

void write_text(std::string_view text, bool is_key, std::string& out) {
  std::u32string points;
  if (!detail::decode_code_points(text, points)) {
    throw CanonError(is_key ? "object key is not valid UTF-8" : "string is not valid UTF-8");
  }
  out.push_back('"');
  for (char32_t cp : points) {
    if (detail::is_surrogate(cp)) {
      throw CanonError(is_key ? "object key holds a lone surrogate"
                              : "string holds a lone surrogate, which has no UTF-8 form");
    }
    detail::append_json_char(cp, false, out);
  }
  out.push_back('"');
}

// Runs over the whole object ahead of the writing, so a bad key is reported before a fault in a
// member's value, and canonical_order gets keys that decode.
void check_key(std::string_view key) {
  std::u32string points;
  if (!detail::decode_code_points(key, points)) throw CanonError("object key is not valid UTF-8");
  for (char32_t cp : points) {
    if (detail::is_surrogate(cp)) throw CanonError("object key holds a lone surrogate");
  }
}

void write_value(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::Type::Null:
      out += "null";
      return;
    case Json::Type::Boolean:
      out += value.as_bool() ? "true" : "false";
      return;
    case Json::Type::Integer:
      out += value.integer_text();
      return;
    case Json::Type::Fraction:
      // A whole fraction loses its point here: 1.0 is written as "1".
      out += detail::ecmascript_number(value.as_fraction());
      return;
    case Json::Type::FractionMarker:
      throw CanonError("type fraction marker is not a JSON value");
    case Json::Type::String:
      write_text(value.as_string(), false, out);
      return;
    case Json::Type::Array: {
      out.push_back('[');
      bool first = true;
      for (const Json& item : value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(item, out);
      }
      out.push_back(']');
      return;
    }
    case Json::Type::Object: {
      // Every key is checked before any member is written.
      for (const auto& member : value.as_object()) check_key(member.first);
      out.push_back('{');
      bool first = true;
      for (const auto* member : detail::canonical_order(value.as_object())) {
        if (!first) out.push_back(',');
        first = false;
        write_text(member->first, true, out);
        out.push_back(':');
        write_value(member->second, out);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

std::string dumps(const Json& value) {
  std::string out;
  write_value(value, out);
  return out;
}

}  // namespace witness
