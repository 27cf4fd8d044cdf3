/*
 * Parses JSON text by recursive descent and refuses whatever is not strict JSON. parse checks
 * size, byte order mark and UTF-8 first, then has a Reader walk the text with a single cursor, i_.
 * Syntax faults travel up as NotJson or NotANumber and leave parse as ContractError, while a
 * repeated key is only noted and is refused once the rest has proved valid. read_canonical_file
 * puts a bounded file read before this and a check against the canonical bytes after it.
 */
#include "seal/contract/strict_reader.h"

#include <charconv>
#include <limits>
#include <optional>
#include <set>

#include "seal/contract/contract_error.h"
#include "seal/core/utf8.h"
#include "seal/platform/plain_file.h"

namespace seal {
namespace {

// Deeper input is refused as not valid JSON; it keeps a hostile object off the stack.
constexpr int MAX_DEPTH = 256;

struct NotJson {};
// Kept apart from NotJson so that the refusal can name the literal.
struct NotANumber {
  std::string literal;
};

// Serves one text once, as the cursor is not reset. object, array, string and number are entered
// with i_ on their first character and leave it just past their last one.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Json document() {
    Json v = value(0);
    space();
    // Only white space may follow the value, so two objects joined together are not read as the
    // first alone.
    if (i_ != s_.size()) throw NotJson{};
    return v;
  }

  // The first key found given twice, checked as each object closes.
  const std::optional<std::string>& repeated() const { return repeated_; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  std::optional<std::string> repeated_;

  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  // Moves the cursor only on a match, so value can try one word after another from the same place.
  // Near the end substr gives a shorter piece, which compares unequal.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  Json value(int depth) {
    // The outermost value has depth 0 and each array or object adds 1, so depth 256 is still read
    // and 257 is refused.
    if (depth > MAX_DEPTH) throw NotJson{};
    space();
    if (i_ >= s_.size()) throw NotJson{};
    const char c = s_[i_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') return Json(string());
    if (literal("true")) return Json(true);
    if (literal("false")) return Json(false);
    if (literal("null")) return Json(nullptr);
    if (literal("NaN")) throw NotANumber{"NaN"};
    if (literal("Infinity")) throw NotANumber{"Infinity"};
    // Has to come before the number test: number would take the minus sign and then report plain
    // invalid JSON.
    if (literal("-Infinity")) throw NotANumber{"-Infinity"};
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    throw NotJson{};
  }

  Json object(int depth) {
    ++i_;  // {
    Json obj = Json::object();
    std::optional<std::string> repeat_here;
    std::set<std::string> seen;
    space();
    // The empty object is settled here because each turn of the loop demands a key. That demand
    // also refuses a comma before the closing brace.
    if (at('}')) {
      ++i_;
      return obj;
    }
    while (true) {
      space();
      if (!at('"')) throw NotJson{};
      std::string key = string();
      space();
      if (!at(':')) throw NotJson{};
      ++i_;
      Json item = value(depth + 1);
      if (!seen.insert(key).second) {
        if (!repeat_here) repeat_here = key;
      } else {
        obj[key] = std::move(item);
      }
      space();
      if (at(',')) {
        ++i_;
        continue;
      }
      if (at('}')) {
        ++i_;
        break;
      }
      throw NotJson{};
    }
    // Inner objects close first, so their repeats win over those around them:
    // {"a":1,"a":{"b":1,"b":2}} reports b.
    if (repeat_here && !repeated_) repeated_ = std::move(repeat_here);
    return obj;
  }

  Json array(int depth) {
    ++i_;  // [
    Json arr = Json::array();
    space();
    if (at(']')) {
      ++i_;
      return arr;
    }
    while (true) {
      // After a comma this demands another value, so a comma before the closing bracket is
      // refused.
      arr.push_back(value(depth + 1));
      space();
      if (at(',')) {
        ++i_;
        continue;
      }
      if (at(']')) {
        ++i_;
        return arr;
      }
      throw NotJson{};
    }
  }

  std::uint32_t hex4() {
    // Makes sure of all four characters at once, so the loop can advance without a bounds test.
    if (i_ + 4 > s_.size()) throw NotJson{};
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      u <<= 4;
      if (c >= '0' && c <= '9')
        u |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        u |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        u |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        throw NotJson{};
    }
    return u;
  }

  std::string string() {
    ++i_;  // opening quote
    std::string out;
    while (true) {
      if (i_ >= s_.size()) throw NotJson{};
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      // JSON allows control characters in a string only as escapes, so a raw line feed or tab is
      // refused.
      if (c < 0x20) throw NotJson{};
      if (c != '\\') {
        out += static_cast<char>(c);  // the input is already known to be strict UTF-8
        ++i_;
        continue;
      }
      ++i_;
      if (i_ >= s_.size()) throw NotJson{};
      const char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t u = hex4();
          if (u >= 0xD800 && u <= 0xDBFF && s_.substr(i_, 2) == "\\u") {
            const std::size_t back = i_;
            i_ += 2;
            const std::uint32_t low = hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) {
              // Each half of the pair carries 10 bits. D83D and DE00 give 0x10000 + (0x3D << 10) +
              // 0x200 = 0x1F600.
              u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            } else {
              i_ = back;  // a lone high surrogate; the next escape stands on its own
            }
          }
          append_utf8(out, u);
          break;
        }
        default:
          throw NotJson{};
      }
    }
  }

  Json number() {
    const std::size_t start = i_;
    const bool negative = at('-');
    if (negative) ++i_;
    // No digit is taken after a leading 0. In 01 the 1 stays unread, and the caller refuses it
    // where it expects a comma, a bracket or the end.
    if (at('0')) {
      ++i_;
    } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      throw NotJson{};
    }
    const std::size_t int_end = i_;
    bool fraction = false;
    if (at('.')) {
      ++i_;
      if (!(i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')) throw NotJson{};
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      fraction = true;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (!(i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')) throw NotJson{};
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      // An exponent alone is enough: 1e2 is held as a double although its value is whole.
      fraction = true;
    }
    if (fraction) {
      // The fraction marker: refused later by whichever reader meets it.
      double d = 0;
      const auto r = std::from_chars(s_.data() + start, s_.data() + i_, d);
      // A literal such as 1e999 is held at the largest finite double, so it stays a floating value
      // and no infinity enters the result.
      if (r.ec == std::errc::result_out_of_range)
        d = negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
      return Json(d);
    }
    // Any size of integer is an integer; beyond 64 bits it is held at the 64-bit bound,
    // which is outside the contract's range all the same.
    const char* digits = s_.data() + start + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (const char* p = digits; p < s_.data() + int_end; ++p) {
      const auto digit = static_cast<std::uint64_t>(*p - '0');
      // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next digit
      // of 5 gives exactly the 64-bit maximum and passes, while a 6 lowers the bound to
      // 1844674407370955160 and stops the loop.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        overflow = true;
        break;
      }
      magnitude = magnitude * 10 + digit;
    }
    if (negative) {
      // This is 2^63, the size of the lowest signed value. It has no positive signed form to
      // negate, so from there on the minimum is returned directly. -0 becomes plain 0.
      constexpr std::uint64_t min_magnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
      if (overflow || magnitude >= min_magnitude) return Json(std::numeric_limits<std::int64_t>::min());
      return Json(-static_cast<std::int64_t>(magnitude));
    }
    if (overflow) return Json(std::numeric_limits<std::uint64_t>::max());
    // The unsigned type is used only above the signed maximum, so smaller integers share one type.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return Json(magnitude);
    return Json(static_cast<std::int64_t>(magnitude));
  }
};

}  // namespace

Json parse(std::string_view raw, const std::string& what, std::optional<std::size_t> limit) {
  if (limit && raw.size() > *limit) throw ContractError(what, "is larger than " + std::to_string(*limit) + " bytes");
  // The mark is itself valid UTF-8, so the next check would let it through and the reader would
  // report only invalid JSON.
  if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") throw ContractError(what, "starts with a byte order mark");
  if (!is_strict_utf8(raw)) throw ContractError(what, "is not valid UTF-8");
  Reader reader(raw);
  Json value;
  try {
    value = reader.document();
  } catch (const NotANumber& e) {
    throw ContractError(what, "holds " + e.literal + ", which is not a JSON number");
  } catch (const NotJson&) {
    throw ContractError(what, "is not valid JSON");
  }
  // Reported under the repeated key's own name, where the other refusals here use what.
  if (reader.repeated()) throw ContractError(show_key(*reader.repeated()), "the field appears more than once");
  return value;
}

Json read_canonical_file(const std::filesystem::path& path, const std::string& what) {
  std::string bytes;
  try {
    // Asking for one byte too many lets the size test below tell a file at the limit from a longer
    // one.
    bytes = read_plain_file(path, MAX_SIGNED_FILE_BYTES + 1);
  } catch (const std::exception&) {  // not a plain file with one name, or a read that failed
    throw ContractError(what, path.string() + " cannot be read");
  }
  if (bytes.size() > MAX_SIGNED_FILE_BYTES)
    throw ContractError(what, path.string() + " is larger than " + std::to_string(MAX_SIGNED_FILE_BYTES) + " bytes");
  Json value = parse(bytes, what);
  // Needs the bytes as they were read, since the parsed value no longer shows spacing or how
  // characters were escaped.
  if (!is_canonical(value, bytes)) throw ContractError(what, path.string() + " is not its canonical bytes");
  return value;
}

}  // namespace seal
