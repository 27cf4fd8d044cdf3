// The strict reader of traveling objects: one JSON text from at most 4096 bytes of
// strict UTF-8, integers read exactly, fractions kept as their text, and a key given
// twice refused by its full path.
#include <string>
#include <vector>

#include "witness/lib/contract/contract.h"
#include "witness/lib/contract/contract_fields.h"
#include "witness/lib/core/utf8.h"

namespace witness::contract {

namespace {

// Deeper nesting than any traveling object needs is "not valid JSON".
constexpr int kMaxDepth = 64;

struct Invalid {
  std::string reason;
};

// Where each container read sits, so that a key given twice can be named by its path
// and passed over when a later repeat of an outer key replaced its object.
struct Container {
  int parent = -1;                                  // index in the containers list, -1 for the top
  std::string slot;                                 // the key in the parent object, or the index in the parent array
  bool in_array = false;                            // whether the parent is an array
  std::map<std::string, int, std::less<>> current;  // objects: key -> container now there (-1: none)
};

struct Repeat {
  int container;
  std::string key;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Json run() {
    skip_space();
    Json value = parse_value(-1, "", false, 0);
    skip_space();
    if (i_ != s_.size()) fail();
    return value;
  }

  std::vector<Container> containers;
  std::vector<Repeat> repeats;

 private:
  [[noreturn]] void fail() { throw Invalid{"is not valid JSON"}; }

  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  bool take(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Reads one value; `created` is the container it made, or -1.
  Json parse_value(int parent, std::string slot, bool in_array, int depth, int* created = nullptr) {
    if (created) *created = -1;
    if (i_ >= s_.size()) fail();
    char c = s_[i_];
    if (c == '{' || c == '[') {
      if (depth >= kMaxDepth) fail();
      int id = static_cast<int>(containers.size());
      containers.push_back(Container{parent, std::move(slot), in_array, {}});
      if (created) *created = id;
      return c == '{' ? parse_object(id, depth) : parse_array(id, depth);
    }
    if (c == '"') return Json(parse_string());
    if (take("true")) return Json(true);
    if (take("false")) return Json(false);
    if (take("null")) return Json(nullptr);
    for (std::string_view token : {"NaN", "Infinity", "-Infinity"}) {
      if (s_.substr(i_, token.size()) == token) {
        throw Invalid{"holds " + std::string(token) + ", which is not a JSON number"};
      }
    }
    if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
    fail();
  }

  Json parse_object(int id, int depth) {
    ++i_;  // {
    JsonObject members;
    std::vector<std::string> repeated;
    skip_space();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return Json(std::move(members));
    }
    while (true) {
      skip_space();
      if (i_ >= s_.size() || s_[i_] != '"') fail();
      std::string key = parse_string();
      skip_space();
      if (i_ >= s_.size() || s_[i_] != ':') fail();
      ++i_;
      skip_space();
      int child = -1;
      Json value = parse_value(id, key, false, depth + 1, &child);
      if (members.contains(key)) repeated.push_back(key);
      containers[static_cast<std::size_t>(id)].current[key] = child;
      members[key] = std::move(value);  // a later value replaces the earlier one
      skip_space();
      if (i_ >= s_.size()) fail();
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        break;
      }
      fail();
    }
    // Inner objects finish first, so their repeats are noted first.
    for (auto& key : repeated) repeats.push_back(Repeat{id, std::move(key)});
    return Json(std::move(members));
  }

  Json parse_array(int id, int depth) {
    ++i_;  // [
    JsonArray items;
    skip_space();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return Json(std::move(items));
    }
    while (true) {
      skip_space();
      items.push_back(parse_value(id, std::to_string(items.size()), true, depth + 1));
      skip_space();
      if (i_ >= s_.size()) fail();
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == ']') {
        ++i_;
        break;
      }
      fail();
    }
    return Json(std::move(items));
  }

  Json parse_number() {
    const std::size_t start = i_;
    auto digit = [&] { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; };
    if (s_[i_] == '-') ++i_;
    if (!digit()) fail();
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (digit()) ++i_;
    }
    bool fraction = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      fraction = true;
      ++i_;
      if (!digit()) fail();
      while (digit()) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      fraction = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digit()) fail();
      while (digit()) ++i_;
    }
    std::string text(s_.substr(start, i_ - start));
    if (fraction) return Json::fraction_marker(std::move(text));
    auto integer = Json::integer(text);
    if (!integer) fail();
    return *integer;
  }

  unsigned hex4() {
    if (i_ + 4 > s_.size()) fail();
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail();
      }
    }
    return value;
  }

  std::string parse_string() {
    ++i_;  // opening quote
    std::string out;
    while (true) {
      if (i_ >= s_.size()) fail();
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) fail();
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      ++i_;
      if (i_ >= s_.size()) fail();
      char e = s_[i_++];
      switch (e) {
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
          // A high surrogate followed at once by a low one is one character; any other
          // surrogate is kept alone, and never has canonical bytes.
          if (unit >= 0xD800 && unit <= 0xDBFF && s_.substr(i_, 2) == "\\u") {
            std::size_t back = i_;
            i_ += 2;
            char32_t low = hex4();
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
          fail();
      }
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

bool still_part(const std::vector<Container>& containers, int id) {
  while (true) {
    const Container& node = containers[static_cast<std::size_t>(id)];
    if (node.parent < 0) return true;
    const Container& parent = containers[static_cast<std::size_t>(node.parent)];
    if (!node.in_array) {
      auto it = parent.current.find(node.slot);
      if (it == parent.current.end() || it->second != id) return false;
    }
    id = node.parent;
  }
}

std::string path_of(const std::vector<Container>& containers, int id, std::string_view key) {
  std::vector<std::string> parts{display_key(key)};
  for (int at = id; containers[static_cast<std::size_t>(at)].parent >= 0;
       at = containers[static_cast<std::size_t>(at)].parent) {
    const Container& node = containers[static_cast<std::size_t>(at)];
    parts.push_back(node.in_array ? node.slot : display_key(node.slot));
  }
  std::string path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!path.empty()) path.push_back('.');
    path += *it;
  }
  return path;
}

}  // namespace

Json parse(std::string_view raw, std::string_view what) { return parse(raw, what, MAX_OBJECT_BYTES); }

Json parse(std::string_view raw, std::string_view what, std::size_t max_bytes) {
  const std::string field(what);
  if (raw.size() > max_bytes) {
    throw ContractError(field, "is larger than " + std::to_string(max_bytes) + " bytes");
  }
  if (raw.starts_with("\xEF\xBB\xBF")) throw ContractError(field, "starts with a byte order mark");
  if (!detail::is_strict_utf8(raw)) throw ContractError(field, "is not valid UTF-8");
  Parser parser(raw);
  Json value;
  try {
    value = parser.run();
  } catch (const Invalid& e) {
    throw ContractError(field, e.reason);
  }
  if (parser.repeats.empty()) return value;
  for (const Repeat& repeat : parser.repeats) {
    if (still_part(parser.containers, repeat.container)) {
      throw ContractError(path_of(parser.containers, repeat.container, repeat.key), "the field appears more than once");
    }
  }
  throw ContractError(field, "a field appears more than once");
}

}  // namespace witness::contract
