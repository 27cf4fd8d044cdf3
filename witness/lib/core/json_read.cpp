/*
 * Reads JSON text into a Json value with a recursive descent parser, after check_bytes has tested
 * the size, the byte order mark and the UTF-8. Reader keeps one position that its methods move
 * forward, and value_at picks the method by the first character; a fault throws JsonInvalid and
 * ends the read. Both entry points use the same Reader. The noting one also records where
 * containers sit and which keys came twice, and after the read it works out the way to a repeat
 * that is still part of the result.
 */
#include "witness/lib/core/json_read.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "witness/lib/core/utf8.h"

namespace witness {

namespace {

// Where each container read sits, so that a key given twice can be named by its way and
// passed over when a later repeat of an outer key replaced its object.
struct Container {
  int parent = -1;                                  // index in the containers list, -1 for the top
  std::string slot;                                 // the key in the parent object, or the index in the parent array
  bool in_array = false;                            // whether the parent is an array
  std::map<std::string, int, std::less<>> current;  // objects: key -> container now there (-1: none)
};

// One repeated key, with the object it stands in given as an index into the containers list.
struct Repeat {
  int container;
  std::string key;
};

// Serves one run over one text: the position and the notes are not reset, and the text is only
// viewed, so it must outlive the reader. first_repeat has an answer only after run with noting on.
class Reader {
 public:
  Reader(std::string_view text, JsonReadOptions options, const JsonRules& rules, bool noting)
      : s_(text), options_(options), rules_(rules), noting_(noting) {}

  Json run() {
    skip_space();
    Json value = value_at(0, -1, {}, false);
    skip_space();
    if (i_ != s_.size()) fail("data follows the JSON value");
    return value;
  }

  // The way to the first repeat still part of the value, as JsonReadNoted tells it.
  std::optional<std::vector<JsonStep>> first_repeat() const {
    if (repeats_.empty()) return std::nullopt;
    for (const Repeat& repeat : repeats_) {
      if (still_part(repeat.container)) return way_to(repeat.container, repeat.key);
    }
    return std::vector<JsonStep>{};
  }

 private:
  // Climbs from a container to the top and checks at each object on the way that the key still
  // leads to the container climbed from. In {"a":{"x":1,"x":2},"a":3} the inner object is no
  // longer under "a", so its repeat of "x" is passed over and the repeat of "a" is told. Array
  // items are never replaced, so they need no check.
  bool still_part(int id) const {
    while (true) {
      const Container& node = containers_[static_cast<std::size_t>(id)];
      if (node.parent < 0) return true;
      const Container& parent = containers_[static_cast<std::size_t>(node.parent)];
      if (!node.in_array) {
        auto it = parent.current.find(node.slot);
        if (it == parent.current.end() || it->second != id) return false;
      }
      id = node.parent;
    }
  }

  // Collects the steps from the key outward and then reverses them. In {"a":[{"b":1,"b":2}]} it
  // gathers b, 0, a and returns a, 0, b; the top container adds no step because it has no slot.
  std::vector<JsonStep> way_to(int id, std::string_view key) const {
    std::vector<JsonStep> steps{JsonStep{std::string(key), false}};
    for (int at = id; containers_[static_cast<std::size_t>(at)].parent >= 0;
         at = containers_[static_cast<std::size_t>(at)].parent) {
      const Container& node = containers_[static_cast<std::size_t>(at)];
      steps.push_back(JsonStep{node.slot, node.in_array});
    }
    return {steps.rbegin(), steps.rend()};
  }

  [[noreturn]] static void fail(const char* why) { throw JsonInvalid(why); }

  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  // Moves on only when the word matches. What follows the word is left to the caller, so "truex"
  // fails there on the x.
  bool take(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Reads one value; when noting, `created` is the container it made, or -1.
  Json value_at(int depth, int parent, std::string slot, bool in_array, int* created = nullptr) {
    if (created) *created = -1;
    if (i_ >= s_.size()) fail("the text ends inside a value");
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      // The top value has depth 0, so max_depth counts nested containers: with 2, [[1]] is read
      // and [[[1]]] is refused. Scalars are not counted.
      if (depth >= rules_.max_depth) fail("the nesting is too deep");
      int id = -1;
      if (noting_) {
        // The id is the container's index in the list, taken just before it is appended.
        id = static_cast<int>(containers_.size());
        containers_.push_back(Container{parent, std::move(slot), in_array, {}});
        if (created) *created = id;
      }
      return c == '{' ? object_at(depth, id) : array_at(depth, id);
    }
    if (c == '"') return Json(string_at());
    if (take("true")) return Json(true);
    if (take("false")) return Json(false);
    if (take("null")) return Json(nullptr);
    // NaN and the infinities are no JSON; the refusal says which word stood here.
    for (std::string_view token : {"NaN", "Infinity", "-Infinity"}) {
      // Has to come before the number branch, which would take the minus of -Infinity and fail
      // without naming the word.
      if (s_.substr(i_, token.size()) == token) {
        throw JsonInvalid(c == '-' ? "a number needs a digit" : "a value cannot start here",
                          JsonInvalid::Kind::not_a_number, std::string(token));
      }
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number_at();
    fail("a value cannot start here");
  }

  Json object_at(int depth, int id) {
    ++i_;
    JsonObject members;
    std::vector<std::string> repeated;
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
      int child = -1;
      // The key is copied into the child's slot, because it is needed again for current and for
      // the member itself.
      Json value = noting_ ? value_at(depth + 1, id, key, false, &child) : value_at(depth + 1, -1, {}, false);
      // Looked up by id after the child is read, since reading it may have grown containers_ and
      // moved its elements. A repeated key overwrites the entry, and a scalar stores -1, so a
      // replaced container is no longer found.
      if (noting_) containers_[static_cast<std::size_t>(id)].current[key] = child;
      // An existing key is left in place and keeps its old value until the assignment below. The
      // second value has been read by now, so a syntax error inside it is reported ahead of the
      // repeat.
      auto [at, fresh] = members.try_emplace(std::move(key));
      if (!fresh && options_.refuse_repeated_keys) {
        throw JsonInvalid("a key appears twice in one object", JsonInvalid::Kind::repeated_key);
      }
      // A key given three times is noted twice.
      if (!fresh && noting_) repeated.push_back(at->first);
      at->second = std::move(value);  // a later value replaces the earlier one
      skip_space();
      if (i_ >= s_.size()) fail("the text ends inside an object");
      if (s_[i_] == ',') {
        // Back to the top of the loop, where a key is required, so a comma before the closing
        // brace is refused.
        ++i_;
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        // Inner objects finish first, so their repeats are noted first.
        for (auto& repeat : repeated) repeats_.push_back(Repeat{id, std::move(repeat)});
        return Json(std::move(members));
      }
      fail("a comma or a closing brace must follow an object member");
    }
  }

  Json array_at(int depth, int id) {
    ++i_;
    JsonArray items;
    skip_space();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return Json(std::move(items));
    }
    while (true) {
      skip_space();
      // items.size() is the index the new item will get, which becomes its slot. As with objects,
      // a comma before the closing bracket is refused, here because no value can start with a
      // bracket that closes.
      items.push_back(noting_ ? value_at(depth + 1, id, std::to_string(items.size()), true)
                              : value_at(depth + 1, -1, {}, true));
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
    // A leading zero stands alone: of 01 only the 0 is taken, and the caller then refuses the 1.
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
      // An exponent alone makes it a fraction, so 1e2 takes the fraction path although its value
      // is whole.
      fraction = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digit()) fail("a number needs a digit in its exponent");
      while (digit()) ++i_;
    }
    // strtod needs a terminated string, which a view into the middle of the text is not.
    const std::string text(s_.substr(start, i_ - start));
    if (fraction && rules_.keep_fractions) return Json::fraction_marker(std::string(text));
    if (fraction) {
      // The C locale's strtod reads JSON's number syntax; a value too large for a double
      // becomes an infinity, which has no canonical form and is refused by the writer.
      return Json(std::strtod(text.c_str(), nullptr));
    }
    // Whole numbers go on as text and do not pass through a double here, so long ones are not
    // rounded on the way.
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

  // Starts on the opening quote and ends just past the closing one. Keys and string values both
  // come through here, so their escapes are treated alike.
  std::string string_at() {
    ++i_;
    std::string out;
    while (true) {
      // Copy the plain run at once.
      std::size_t run = i_;
      // Where char is signed, bytes from 0x80 up are negative and would count as control
      // characters without the cast. They are copied as they stand, since check_bytes has already
      // tested the UTF-8.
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
      // The run stops only at the end, a quote, a backslash or a byte below 0x20, so what is left
      // here is a control character.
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
              // The second escape was not a low surrogate, so it is read again on its own; it may
              // itself be the high half of a following pair.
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
  JsonRules rules_;
  bool noting_ = false;
  std::size_t i_ = 0;
  std::vector<Container> containers_;
  std::vector<Repeat> repeats_;
};

void check_bytes(std::string_view bytes, const JsonRules& rules) {
  // Without max_bytes there is no limit, and a text of exactly the limit passes. The size comes
  // first, so an oversized text is refused before it is scanned.
  if (rules.max_bytes && bytes.size() > *rules.max_bytes) {
    throw JsonInvalid("the text is larger than " + std::to_string(*rules.max_bytes) + " bytes",
                      JsonInvalid::Kind::too_large);
  }
  // The mark is itself valid UTF-8, so the test below would let it through and the parser would
  // report only that a value cannot start here.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    throw JsonInvalid("the text starts with a byte order mark", JsonInvalid::Kind::byte_order_mark);
  }
  if (!detail::is_strict_utf8(bytes)) throw JsonInvalid("the text is not valid UTF-8", JsonInvalid::Kind::not_utf8);
}

}  // namespace

Json read_json(std::string_view bytes, JsonReadOptions options, const JsonRules& rules) {
  check_bytes(bytes, rules);
  // With noting off no containers are recorded. Unless the options refuse repeated keys, the last
  // value given for a key silently wins.
  return Reader(bytes, options, rules, false).run();
}

JsonReadNoted read_json_noting_repeats(std::string_view bytes, const JsonRules& rules) {
  check_bytes(bytes, rules);
  // Repeats must be allowed here, or the read would throw at the first one instead of noting it.
  Reader reader(bytes, JsonReadOptions{.refuse_repeated_keys = false}, rules, true);
  JsonReadNoted read;
  read.value = reader.run();
  // Must follow run, because whether a repeat still counts depends on what replaced what by the
  // end of the text.
  read.repeat = reader.first_repeat();
  return read;
}

}  // namespace witness
