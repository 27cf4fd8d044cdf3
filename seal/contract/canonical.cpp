/*
 * Writes a JSON value as one exact byte string: no spaces, keys in UTF-16 order, integers only,
 * and a ContractError for whatever has no such form. canonical_bytes runs a fresh Writer that
 * walks the value recursively, and is_canonical compares its result with given bytes. The
 * remaining functions share its integer range and key order with other callers.
 */
#include "seal/contract/canonical.h"

#include <algorithm>
#include <utility>

#include "seal/core/json_text.h"
#include "seal/core/utf8.h"

namespace seal {
namespace {

class Writer {
 public:
  std::string out;

  void value(const Json& v) {
    switch (v.type()) {
      case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
      case Json::value_t::number_integer: {
        const auto n = v.get<std::int64_t>();
        // Within this range a reader that holds numbers as doubles still gets each integer
        // exactly.
        if (n > MAX_INT || n < -MAX_INT) refuse("is an integer outside plus or minus 2^53 minus 1");
        out += std::to_string(n);
        return;
      }
      case Json::value_t::number_unsigned: {
        // Read unsigned before the test: 2^64 minus 1 read as a signed integer would become -1 and
        // pass.
        const auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(MAX_INT)) refuse("is an integer outside plus or minus 2^53 minus 1");
        out += std::to_string(n);
        return;
      }
      case Json::value_t::number_float:
        refuse("is a number with a fraction or exponent; only integers are written");
      case Json::value_t::null:
        refuse("is null, which is never written; an absent value is an absent field");
      case Json::value_t::string:
        text(v.get_ref<const std::string&>());
        return;
      case Json::value_t::array: {
        out += '[';
        std::size_t i = 0;
        for (const auto& item : v) {
          if (i != 0) out += ',';
          // The index is on the path while the item is written, so a null in {"a":[1,null]} is
          // refused as field a.1.
          path_.push_back(std::to_string(i++));
          value(item);
          path_.pop_back();
        }
        out += ']';
        return;
      }
      case Json::value_t::object:
        object(v);
        return;
      default:
        refuse("is not a contract value");
    }
  }

 private:
  // Keys and indexes from the top value down to the one being written. A refusal leaves it
  // unpopped, which is harmless because the Writer is dropped with the exception.
  std::vector<std::string> path_;

  [[noreturn]] void refuse(const std::string& reason) const {
    if (path_.empty()) throw ContractError("value", reason);
    std::string field = path_.front();
    for (std::size_t i = 1; i < path_.size(); ++i) field += "." + path_[i];
    throw ContractError(field, reason);
  }

  void object(const Json& v) {
    // Every key is checked and the order settled before any value is written.
    std::vector<std::pair<std::vector<std::uint16_t>, const std::string*>> keys;
    keys.reserve(v.size());
    for (const auto& [key, item] : v.items()) {
      (void)item;
      std::size_t i = 0;
      while (i < key.size()) {
        const std::int32_t cp = next_code_point(key, i);
        // The key is not on the path yet, so the refusal names the object that holds it.
        if (cp < 0) refuse("holds a key that is not valid UTF-8");
        if (is_surrogate(cp)) refuse("holds a key with a lone surrogate");
      }
      keys.emplace_back(utf16_units(key), &key);
    }
    // UTF-16 order differs from byte order above U+FFFF: U+10000 starts with unit D800 and so
    // sorts before U+FF61, though its UTF-8 bytes sort after.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out += '{';
    bool first = true;
    for (const auto& [units, key] : keys) {
      if (!first) out += ',';
      first = false;
      text(*key);
      out += ':';
      path_.push_back(*key);
      value(v.at(*key));
      path_.pop_back();
    }
    out += '}';
  }

  void text(const std::string& s) {
    // The scan below runs only when the append fails, so valid text is not decoded a second time
    // here.
    if (append_json_text(out, s, JsonText::utf8)) return;
    // The first character with no UTF-8 form says why.
    std::size_t i = 0;
    while (i < s.size()) {
      const std::int32_t cp = next_code_point(s, i);
      if (cp < 0) refuse("is text that is not valid UTF-8");
      if (is_surrogate(cp)) refuse("holds a lone surrogate, which has no UTF-8 form");
    }
  }
};

}  // namespace

std::string canonical_bytes(const Json& value) {
  Writer w;
  w.value(value);
  // A member is not moved out by a plain return; without std::move the whole text would be copied.
  return std::move(w.out);
}

// A value that cannot be written counts as not canonical, since the refusal is caught here. Extra
// spaces or another key order in raw also give false.
bool is_canonical(const Json& value, std::string_view raw) noexcept {
  try {
    return canonical_bytes(value) == raw;
  } catch (...) {
    return false;
  }
}

std::string type_word(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer";
    case Json::value_t::number_float:
      return "a number with a fraction or exponent";
    case Json::value_t::string:
      return "text";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    default:
      return "a value of no JSON type";
  }
}

// Gives false for a value that is no integer or is out of range, and leaves out untouched then. A
// number held as a float fails even when whole, such as 1.0.
bool contract_int(const Json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(MAX_INT)) return false;
    out = static_cast<std::int64_t>(n);
    return true;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n > MAX_INT || n < -MAX_INT) return false;
    out = n;
    return true;
  }
  return false;
}

std::vector<std::uint16_t> utf16_units(std::string_view key) {
  std::vector<std::uint16_t> units;
  // Enough for any key: no character has more UTF-16 units than UTF-8 bytes.
  units.reserve(key.size());
  std::size_t i = 0;
  while (i < key.size()) {
    const std::int32_t cp = next_code_point(key, i);
    if (cp < 0 || is_surrogate(cp)) {
      // Bad input becomes one high unit instead of an error, so key_before can order any bytes.
      // Writer refuses such keys before it calls this.
      units.push_back(0xFFFF);
    } else if (cp >= 0x10000) {
      // U+1F600 leaves F600 here: its upper bits, 3D, give D83D and its low ten bits, 200, give
      // DE00.
      const std::uint32_t c = static_cast<std::uint32_t>(cp) - 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  return units;
}

// The order Writer gives an object's keys; a key that is a prefix of another comes first.
bool key_before(std::string_view a, std::string_view b) { return utf16_units(a) < utf16_units(b); }

// Escapes stay in the result, so a key holding a double quote shows it with a backslash before it.
std::string show_key(std::string_view key) {
  std::string out;
  append_json_text(out, key, JsonText::printable_ascii);
  // Between its quotes, but for the empty key, which shows as them alone.
  return key.empty() ? out : out.substr(1, out.size() - 2);
}

}  // namespace seal
