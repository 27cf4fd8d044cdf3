#include "witness/lib/core/json_read.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "witness/lib/core/utf8.h"

namespace witness {

namespace {

class Reader {
 public:
  Reader(std::string_view text, JsonReadOptions options) : s_(text), options_(options) {}

  Json run() {
    skip_space();
    Json value = value_at(0);
    skip_space();
    if (i_ != s_.size()) fail("data follows the JSON value");
    return value;
  }

 private:
  [[noreturn]] static void fail(const char* why) { throw JsonInvalid(why); }

  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  bool take(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  Json value_at(int depth) {
    if (i_ >= s_.size()) fail("the text ends inside a value");
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      if (depth >= JSON_READ_MAX_DEPTH) fail("the nesting is too deep");
      return c == '{' ? object_at(depth) : array_at(depth);
    }
    if (c == '"') return Json(string_at());
    if (take("true")) return Json(true);
    if (take("false")) return Json(false);
    if (take("null")) return Json(nullptr);
    if (c == '-' || (c >= '0' && c <= '9')) return number_at();
    fail("a value cannot start here");
  }

  Json object_at(int depth) {
    ++i_;
    JsonObject members;
    skip_space();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return Json(std::move(members));
    }
    while (true) {
      skip_space();
      if (i_ >= s_.size() || s_[i_] != '"') fail("an object key must be a string");
      std::string key = string_at();
      skip_space();
      if (i_ >= s_.size() || s_[i_] != ':') fail("a colon must follow an object key");
      ++i_;
      skip_space();
      Json value = value_at(depth + 1);
      auto [at, fresh] = members.try_emplace(std::move(key));
      if (!fresh && options_.refuse_repeated_keys) fail("a key appears twice in one object");
      at->second = std::move(value);
      skip_space();
      if (i_ >= s_.size()) fail("the text ends inside an object");
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        return Json(std::move(members));
      }
      fail("a comma or a closing brace must follow an object member");
    }
  }

  Json array_at(int depth) {
    ++i_;
    JsonArray items;
    skip_space();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return Json(std::move(items));
    }
    while (true) {
      skip_space();
      items.push_back(value_at(depth + 1));
      skip_space();
      if (i_ >= s_.size()) fail("the text ends inside an array");
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == ']') {
        ++i_;
        return Json(std::move(items));
      }
      fail("a comma or a closing bracket must follow an array item");
    }
  }

  Json number_at() {
    const std::size_t start = i_;
    auto digit = [&] { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; };
    if (s_[i_] == '-') ++i_;
    if (!digit()) fail("a number needs a digit");
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (digit()) ++i_;
    }
    bool fraction = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      fraction = true;
      ++i_;
      if (!digit()) fail("a number needs a digit after its point");
      while (digit()) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      fraction = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digit()) fail("a number needs a digit in its exponent");
      while (digit()) ++i_;
    }
    const std::string text(s_.substr(start, i_ - start));
    if (fraction) {
      // The C locale's strtod reads JSON's number syntax; a value too large for a double
      // becomes an infinity, which has no canonical form and is refused by the writer.
      return Json(std::strtod(text.c_str(), nullptr));
    }
    auto integer = Json::integer(text);
    if (!integer) fail("a number is malformed");
    return *integer;
  }

  unsigned hex4() {
    if (i_ + 4 > s_.size()) fail("a \\u escape needs four hex digits");
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail("a \\u escape needs four hex digits");
      }
    }
    return value;
  }

  std::string string_at() {
    ++i_;
    std::string out;
    while (true) {
      // Copy the plain run at once.
      std::size_t run = i_;
      while (run < s_.size() && s_[run] != '"' && s_[run] != '\\' && static_cast<unsigned char>(s_[run]) >= 0x20) {
        ++run;
      }
      out.append(s_.data() + i_, run - i_);
      i_ = run;
      if (i_ >= s_.size()) fail("the text ends inside a string");
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c != '\\') fail("a string holds a control character");
      ++i_;
      if (i_ >= s_.size()) fail("the text ends inside a string");
      switch (s_[i_++]) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          char32_t unit = hex4();
          if (unit >= 0xD800 && unit <= 0xDBFF && s_.substr(i_, 2) == "\\u") {
            const std::size_t back = i_;
            i_ += 2;
            const char32_t low = hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) {
              unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
              i_ = back;
            }
          }
          detail::append_utf8(unit, out);
          break;
        }
        default:
          fail("a string holds an unknown escape");
      }
    }
  }

  std::string_view s_;
  JsonReadOptions options_;
  std::size_t i_ = 0;
};

}  // namespace

Json read_json(std::string_view bytes, JsonReadOptions options) {
  if (bytes.starts_with("\xEF\xBB\xBF")) throw JsonInvalid("the text starts with a byte order mark");
  if (!detail::is_strict_utf8(bytes)) throw JsonInvalid("the text is not valid UTF-8");
  return Reader(bytes, options).run();
}

}  // namespace witness
