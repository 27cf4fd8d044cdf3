/*
 * Writes a JSON value as text in the layout the caller chooses. Both dump_json overloads run the
 * same Writer, whose value method calls itself through array and object and appends everything to
 * one string. Strings and member names go through write_string, and floating-point numbers through
 * python_float_text. Something that has no JSON form throws, so the caller gets either the
 * complete text or none.
 */
#include "desktop/pelorin_desktop/text/json_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop {
namespace {

const char HEX[] = "0123456789abcdef";

void escape_unit(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(unit >> shift) & 0xF]);
}

void write_string(std::string& out, std::string_view text, bool ensure_ascii) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          // JSON requires control characters below 0x20 to be escaped in either mode; DEL is
          // escaped only for ASCII output.
          if (byte < 0x20 || (byte == 0x7F && ensure_ascii)) {
            escape_unit(out, byte);
          } else {
            out.push_back(static_cast<char>(byte));
          }
      }
      ++i;
      continue;
    }
    // One whole sequence, checked: a text that is not UTF-8 has no JSON form.
    std::size_t length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 0;
    // The lead byte alone sets the length, 0 for a byte that cannot start a sequence. The bounds
    // test comes before the decoding, so a sequence cut off at the end of the text is refused
    // rather than decoded short.
    const std::optional<std::u32string> one =
        length == 0 || i + length > text.size() ? std::nullopt : decode_utf8(text.substr(i, length));
    if (!one || one->size() != 1) refuse("a text to be written as JSON is not UTF-8 text");
    const char32_t c = (*one)[0];
    if (!ensure_ascii) {
      out.append(text.substr(i, length));
    } else if (c < 0x10000) {
      escape_unit(out, static_cast<unsigned>(c));
    } else {
      const char32_t v = c - 0x10000;
      escape_unit(out, static_cast<unsigned>(0xD800 + (v >> 10)));
      escape_unit(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    }
    i += length;
  }
  out.push_back('"');
}

// A template so that the sorted and the insertion-ordered JSON types share one writer. It keeps
// references to the layout and the output, and both must outlive it.
template <class Json>
class Writer {
 public:
  Writer(const JsonLayout& layout, std::string& out) : layout_(layout), out_(out) {}

  void value(const Json& v, int depth) {
    switch (v.type()) {
      case nlohmann::json::value_t::null:
        out_ += "null";
        break;
      case nlohmann::json::value_t::boolean:
        out_ += v.template get<bool>() ? "true" : "false";
        break;
      case nlohmann::json::value_t::number_integer:
        out_ += std::to_string(v.template get<std::int64_t>());
        break;
      // Kept apart from the signed case so that values above the int64_t maximum are written
      // correctly.
      case nlohmann::json::value_t::number_unsigned:
        out_ += std::to_string(v.template get<std::uint64_t>());
        break;
      case nlohmann::json::value_t::number_float:
        out_ += python_float_text(v.template get<double>());
        break;
      case nlohmann::json::value_t::string:
        write_string(out_, v.template get_ref<const std::string&>(), layout_.ensure_ascii);
        break;
      // Binary data stands for a number kept as its own text, marked by the subtype. The bytes go
      // out unquoted and unchanged, so they must already be valid JSON.
      case nlohmann::json::value_t::binary: {
        const auto& bytes = v.get_binary();
        if (!bytes.has_subtype() || bytes.subtype() != KEPT_NUMBER_SUBTYPE) {
          throw std::logic_error("binary data has no JSON form");
        }
        out_.append(bytes.begin(), bytes.end());
        break;
      }
      case nlohmann::json::value_t::array:
        array(v, depth);
        break;
      case nlohmann::json::value_t::object:
        object(v, depth);
        break;
      case nlohmann::json::value_t::discarded:
        throw std::logic_error("a discarded value has no JSON form");
    }
  }

 private:
  void open_line(int depth) {
    // A negative indent keeps everything on one line; an indent of 0 still breaks lines, with no
    // spaces after the break.
    if (layout_.indent < 0) return;
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(layout_.indent) * static_cast<std::size_t>(depth), ' ');
  }

  void array(const Json& v, int depth) {
    // Returns early so that an empty array stays "[]" in an indented layout too.
    if (v.empty()) {
      out_ += "[]";
      return;
    }
    out_.push_back('[');
    bool first = true;
    for (const Json& item : v) {
      if (!first) out_ += layout_.item_separator;
      first = false;
      open_line(depth + 1);
      value(item, depth + 1);
    }
    open_line(depth);
    out_.push_back(']');
  }

  void object(const Json& v, int depth) {
    if (v.empty()) {
      out_ += "{}";
      return;
    }
    // Iterators are sorted instead of the members, so nothing is copied and the value keeps its
    // order. Sorting matters for ordered_json; nlohmann::json already holds its keys sorted.
    std::vector<typename Json::const_iterator> members;
    members.reserve(v.size());
    for (auto it = v.begin(); it != v.end(); ++it) members.push_back(it);
    if (layout_.sort_keys) {
      // Byte order of UTF-8 is code point order.
      std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
    }
    out_.push_back('{');
    bool first = true;
    for (const auto& it : members) {
      if (!first) out_ += layout_.item_separator;
      first = false;
      open_line(depth + 1);
      write_string(out_, it.key(), layout_.ensure_ascii);
      out_ += layout_.key_separator;
      value(it.value(), depth + 1);
    }
    // Back at the object's own depth, so the closing brace lines up with the line that opened it.
    open_line(depth);
    out_.push_back('}');
  }

  const JsonLayout& layout_;
  std::string& out_;
};

}  // namespace

// Lays out a finite number as Python's repr does, from the shortest digits and the position of the
// decimal point.
std::string python_float_text(double value) {
  if (!std::isfinite(value)) throw std::logic_error("a number that is not finite has no JSON form");
  // The shortest digits that read back as the same number, and where the point goes.
  char buffer[64];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(done.ptr - buffer));
  const bool negative = text.front() == '-';
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars does not accept a plus sign, so it is stepped over; a minus sign is left for it to
  // read.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  // For 150 the text is 1.5e+02: digits "15", exponent 2, point 3.
  const int point = exponent + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  // Exponent form starts below 0.0001 and at 1e16. 0.0001 has point -3 and stays plain, 0.00001
  // has point -4 and becomes 1e-05; 1e15 has point 16 and stays plain, 1e16 has point 17.
  if (point <= -4 || point > 16) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    const int shown = point - 1;
    out += shown < 0 ? "e-" : "e+";
    const std::string magnitude = std::to_string(shown < 0 ? -shown : shown);
    // The exponent has at least two digits, as in 1e-05.
    if (magnitude.size() < 2) out += "0";
    out += magnitude;
  } else if (point <= 0) {
    // 0.05 has digits "5" and point -1, so one zero goes between the point and the digits.
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // A whole number is padded with zeros and keeps ".0", so it still reads back as a float: 150
    // gives "150.0" and zero gives "0.0".
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string dump_json(const nlohmann::json& value, const JsonLayout& layout) {
  std::string out;
  // The outermost value is at depth 0, so its closing bracket is not indented.
  Writer<nlohmann::json>(layout, out).value(value, 0);
  return out;
}

std::string dump_json(const nlohmann::ordered_json& value, const JsonLayout& layout) {
  std::string out;
  Writer<nlohmann::ordered_json>(layout, out).value(value, 0);
  return out;
}

}  // namespace desktop
