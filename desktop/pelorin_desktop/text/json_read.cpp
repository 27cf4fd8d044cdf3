#include "desktop/pelorin_desktop/text/json_read.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop {
namespace {

const char* const NOT_JSON_NAMES[] = {"-Infinity", "Infinity", "NaN"};

// Builds the value as the parser reads it, noting a key given twice and refusing it when its
// object closes (as python's reader does), and naming the constants JSON has not.
template <class Json>
class Builder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  Builder(std::string_view text, bool keep_numbers) : text_(text), keep_numbers_(keep_numbers) {}

  Json take() { return std::move(root_); }

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool v) { return place(Json(v)); }
  bool number_integer(number_integer_t v) { return place(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return place(Json(v)); }
  bool number_float(number_float_t v, const string_t& written) {
    if (keep_numbers_ && written.find_first_of(".eE") == string_t::npos) {
      // A whole number past 64 bits: keep its digits, so it is written back as it was.
      return place(Json::binary(std::vector<std::uint8_t>(written.begin(), written.end()), KEPT_NUMBER_SUBTYPE));
    }
    return place(Json(v));
  }
  bool string(string_t& v) { return place(Json(std::move(v))); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (!open(Json::object())) return false;
    keys_.emplace_back();
    twice_.emplace_back();
    return true;
  }
  bool key(string_t& k) {
    if (!keys_.back().insert(k).second && !twice_.back()) twice_.back() = k;
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    if (twice_.back()) refuse("it holds the key " + python_repr(*twice_.back()) + " twice in one object");
    keys_.pop_back();
    twice_.pop_back();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // The reader stops on the byte it could not take: the first letter of a name, or the one
    // after a minus sign.
    if (position >= 1 && position <= text_.size()) {
      const std::size_t stopped = position - 1;
      for (const std::size_t start : {stopped >= 1 ? stopped - 1 : stopped, stopped}) {
        for (const char* name : NOT_JSON_NAMES) {
          if (text_.substr(start).starts_with(name)) refuse(std::string("it holds ") + name + ", which is not JSON");
        }
      }
    }
    std::string said = e.what();
    // The reader's own words, without the library's numbered prefix.
    if (said.starts_with("[json.exception.") && said.find("] ") != std::string::npos) {
      said = said.substr(said.find("] ") + 2);
    }
    refuse("it is not readable JSON (" + said + ")");
  }

 private:
  bool place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
    } else {
      top[key_] = std::move(v);
    }
    return true;
  }
  bool open(Json&& v) {
    if (static_cast<int>(stack_.size()) >= JSON_DEPTH_LIMIT) {
      refuse("it is not readable JSON (nested deeper than " + std::to_string(JSON_DEPTH_LIMIT) + " levels)");
    }
    Json* made = nullptr;
    if (stack_.empty()) {
      root_ = std::move(v);
      made = &root_;
    } else if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(v));
      made = &stack_.back()->back();
    } else {
      made = &(*stack_.back())[key_];
      *made = std::move(v);
    }
    stack_.push_back(made);
    return true;
  }

  std::string_view text_;
  bool keep_numbers_;
  Json root_;
  std::vector<Json*> stack_;
  std::vector<std::set<std::string>> keys_;
  std::vector<std::optional<std::string>> twice_;
  string_t key_;
};

template <class Json>
Json read(std::string_view text, bool keep_numbers) {
  // The library would pass over a byte order mark; the tools' readers refuse one.
  if (text.starts_with("\xEF\xBB\xBF")) refuse("it is not readable JSON (a byte order mark at its start)");
  // The parser ends its text at a NUL byte, which JSON never holds unescaped: what followed one
  // would be passed over unread.
  if (text.find('\0') != std::string_view::npos) refuse("it is not readable JSON (a NUL byte)");
  Builder<Json> builder(text, keep_numbers);
  if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true, false)) {
    refuse("it is not readable JSON");
  }
  return builder.take();
}

bool prints(char32_t c) {
  if (c == U' ') return true;
  const std::string_view category = general_category(c);
  return !(category[0] == 'C' || category == "Zl" || category == "Zp" || category == "Zs");
}

}  // namespace

nlohmann::json strict_json(std::string_view text) { return read<nlohmann::json>(text, false); }

nlohmann::ordered_json strict_json_ordered(std::string_view text) { return read<nlohmann::ordered_json>(text, true); }

std::string python_repr(std::string_view text) {
  const char quote = text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos ? '"' : '\'';
  std::string out(1, quote);
  const std::optional<std::u32string> points = decode_utf8(text);
  if (!points) {
    // Not UTF-8: each byte outside ASCII shown by its value.
    for (unsigned char byte : text) {
      if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != static_cast<unsigned char>(quote)) {
        out.push_back(static_cast<char>(byte));
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        out += hex;
      }
    }
    out.push_back(quote);
    return out;
  }
  for (char32_t c : *points) {
    if (c == U'\\' || c == static_cast<char32_t>(quote)) {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (c == U'\t') {
      out += "\\t";
    } else if (prints(c)) {
      append_utf8(out, c);
    } else {
      char hex[16];
      if (c < 0x100) {
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(c));
      } else if (c < 0x10000) {
        std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
      } else {
        std::snprintf(hex, sizeof hex, "\\U%08x", static_cast<unsigned>(c));
      }
      out += hex;
    }
  }
  out.push_back(quote);
  return out;
}

}  // namespace desktop
