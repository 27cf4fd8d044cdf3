/*
 * Walks DER bytes one element at a time and turns element contents into identifiers, numbers and
 * times. DerReader::next() is the base: it checks a header, cuts the element off the front of the
 * remaining bytes and hands out views into the caller's buffer, so that buffer must outlive the
 * elements. The helpers built on it add checks of count, tag or value and throw DerError on a
 * mismatch. Numbers of any length go through Decimal on the way to text and through a byte vector
 * on the way back.
 */
#include "seal/evidence/timestamp_der.h"

#include <algorithm>

namespace seal::tsp {
namespace {

// A whole number in base 10^9 limbs, least significant first: enough arithmetic to write
// identifiers' arcs and numbers in decimal.
class Decimal {
 public:
  void mul_add(std::uint32_t mul, std::uint32_t add) {
    std::uint64_t carry = add;
    for (auto& limb : limbs_) {
      // Widened to 64 bits so the product cannot overflow. With limb 999999999, mul 256 and carry
      // 255, v is 255999999999: the limb stays 999999999 and 255 carries on.
      const std::uint64_t v = static_cast<std::uint64_t>(limb) * mul + carry;
      limb = static_cast<std::uint32_t>(v % BASE);
      carry = v / BASE;
    }
    // A zero carry adds no limb, so an empty vector also stands for 0.
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % BASE));
      carry /= BASE;
    }
  }
  // Only for a value at least n.
  void subtract(std::uint32_t n) {
    std::int64_t borrow = n;
    for (auto& limb : limbs_) {
      std::int64_t v = static_cast<std::int64_t>(limb) - borrow;
      borrow = 0;
      if (v < 0) {
        v += BASE;
        borrow = 1;
      }
      limb = static_cast<std::uint32_t>(v);
      if (borrow == 0) break;
    }
  }
  bool below(std::uint32_t n) const {
    for (std::size_t i = 1; i < limbs_.size(); ++i)
      if (limbs_[i] != 0) return false;
    return limbs_.empty() || limbs_[0] < n;
  }
  std::string text() const {
    // subtract() can leave a zero on top: 1000000000 less 80 is held as 999999920 and 0, and that
    // zero must not be printed.
    std::size_t top = limbs_.size();
    while (top > 0 && limbs_[top - 1] == 0) --top;
    if (top == 0) return "0";
    std::string out = std::to_string(limbs_[top - 1]);
    for (std::size_t i = top - 1; i-- > 0;) {
      std::string part = std::to_string(limbs_[i]);
      // Lower limbs are padded to nine digits: limbs 5 and 1 mean 1000000005, not 15.
      out += std::string(9 - part.size(), '0') + part;
    }
    return out;
  }

 private:
  static constexpr std::uint64_t BASE = 1000000000;
  std::vector<std::uint32_t> limbs_;
};

std::uint8_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The caller must already know that the range lies inside text and holds digits; nothing is
// checked here.
int digits(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

Element DerReader::next() {
  if (rest_.size() < 2) throw DerError("the token ends inside an element");
  const std::uint8_t tag = byte_at(rest_, 0);
  // Five set low bits announce a tag number that continues in further bytes, which the one-byte
  // tag of Element cannot hold.
  if ((tag & 0x1F) == 0x1F) throw DerError("the token uses a tag form DER does not need");
  const std::uint8_t first = byte_at(rest_, 1);
  std::size_t header = 2;
  std::size_t length = first;
  if (first == 0x80) throw DerError("the token uses an indefinite length");
  if (first > 0x80) {
    const std::size_t count = first & 0x7F;
    if (count > 4) throw DerError("an element's length cannot be read");
    if (rest_.size() < 2 + count) throw DerError("the token ends inside an element");
    if (byte_at(rest_, 2) == 0) throw DerError("an element's length is not in its shortest form");
    length = 0;
    // Big-endian length bytes: for 82 01 00, count is 2, length becomes 256 and header ends up as
    // 4.
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | byte_at(rest_, 2 + i);
    if (length < 128) throw DerError("an element's length is not in its shortest form");
    header += count;
  }
  // The header is known to fit by now, so the subtraction cannot wrap, whereas header + length
  // could where size_t is 32 bits.
  if (length > rest_.size() - header) throw DerError("an element runs past the end of the token");
  Element element{tag, rest_.substr(0, header + length), rest_.substr(header, length)};
  rest_.remove_prefix(header + length);
  return element;
}

Element whole_element(std::string_view bytes, const std::string& what) {
  DerReader reader(bytes);
  Element element = reader.next();
  if (!reader.at_end()) throw DerError("bytes follow the end of " + what);
  return element;
}

std::vector<Element> elements_of(std::string_view content) {
  std::vector<Element> out;
  DerReader reader(content);
  while (!reader.at_end()) out.push_back(reader.next());
  return out;
}

Element only_element(std::string_view content, const std::string& what) {
  const std::vector<Element> all = elements_of(content);
  if (all.size() != 1) throw DerError(what + " holds " + std::to_string(all.size()) + " values where the form has one");
  return all.front();
}

void expect_tag(const Element& element, std::uint8_t tag, const std::string& what) {
  if (element.tag != tag) throw DerError(what + " is not where the token's form puts it");
}

std::string oid_of(const Element& element) {
  expect_tag(element, TAG_OID, "an object identifier");
  const std::string_view c = element.content;
  // The last byte must have its top bit clear. The inner loop below has no bounds check of its own
  // and relies on this to stop inside the content.
  if (c.empty() || c.size() > MAX_OID_BYTES || (byte_at(c, c.size() - 1) & 0x80) != 0)
    throw DerError("an object identifier cannot be read");
  std::string out;
  std::size_t i = 0;
  bool first_arc = true;
  while (i < c.size()) {
    // A leading 0x80 adds seven zero bits and nothing else, so the same identifier would have two
    // encodings.
    if (byte_at(c, i) == 0x80) throw DerError("an object identifier is not in its shortest form");
    Decimal value;
    while (true) {
      const std::uint8_t b = byte_at(c, i++);
      value.mul_add(128, b & 0x7F);
      if ((b & 0x80) == 0) break;
    }
    // The first value packs two arcs as 40 * first + second. 2A is 42 and gives "1.2"; 88 37 is
    // 1079, which is 80 or more and gives "2.999".
    if (first_arc) {
      if (value.below(40)) {
        out = "0.";
      } else if (value.below(80)) {
        value.subtract(40);
        out = "1.";
      } else {
        value.subtract(80);
        out = "2.";
      }
      out += value.text();
      first_arc = false;
    } else {
      out += "." + value.text();
    }
  }
  return out;
}

std::string_view integer_of(const Element& element) {
  expect_tag(element, TAG_INTEGER, "a number");
  if (element.content.empty()) throw DerError("a number is empty");
  return element.content;
}

std::string_view bytes_of(const Element& element) {
  expect_tag(element, TAG_OCTET_STRING, "a byte string");
  return element.content;
}

std::string algorithm_of(const Element& element) {
  expect_tag(element, TAG_SEQUENCE, "an algorithm");
  DerReader reader(element.content);
  if (reader.at_end()) throw DerError("an algorithm is not where the token's form puts it");
  return oid_of(reader.next());
}

std::chrono::sys_seconds time_of(const Element& element) {
  expect_tag(element, TAG_GENERALIZED_TIME, "the token's time");
  const std::string_view t = element.content;
  const bool ascii =
      std::all_of(t.begin(), t.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
  if (!ascii || t.size() < 15 || t.back() != 'Z' || !std::all_of(t.begin(), t.begin() + 14, is_digit))
    throw DerError("the token's time is not a UTC time");
  using namespace std::chrono;
  const year_month_day date{year{digits(t, 0, 4)}, month{static_cast<unsigned>(digits(t, 4, 2))},
                            day{static_cast<unsigned>(digits(t, 6, 2))}};
  const int hh = digits(t, 8, 2), mm = digits(t, 10, 2), ss = digits(t, 12, 2);
  // A seconds value of 60, as a leap second is written, is refused too.
  if (!date.ok() || hh > 23 || mm > 59 || ss > 59) throw DerError("the token's time is not a real date and time");
  return sys_days(date) + hours(hh) + minutes(mm) + seconds(ss);
}

std::string_view shortest_integer(std::string_view n) {
  while (n.size() > 1) {
    const std::uint8_t b0 = byte_at(n, 0), b1 = byte_at(n, 1);
    // A leading byte is dropped when it merely repeats the sign bit of the next one. 00 7F becomes
    // 7F, but 00 80 stays, since 80 alone would be -128.
    if ((b0 == 0x00 && (b1 & 0x80) == 0) || (b0 == 0xFF && (b1 & 0x80) != 0))
      n.remove_prefix(1);
    else
      break;
  }
  return n;
}

std::string decimal_of(std::string_view n) {
  if (n.empty()) return "0";
  const bool negative = (byte_at(n, 0) & 0x80) != 0;
  std::string magnitude(n);
  if (negative) {  // negate: invert and add one
    for (auto& c : magnitude) c = static_cast<char>(~static_cast<std::uint8_t>(c));
    for (std::size_t i = magnitude.size(); i-- > 0;) {
      // The carry moves to the next higher byte only when this one wraps to 0. FF 00 inverts to 00
      // FF, then becomes 01 00, printed as -256. 80 comes back as 80 and is read unsigned, giving
      // -128.
      magnitude[i] = static_cast<char>(static_cast<std::uint8_t>(magnitude[i]) + 1);
      if (magnitude[i] != 0) break;
    }
  }
  Decimal value;
  for (char c : magnitude) value.mul_add(256, static_cast<std::uint8_t>(c));
  return (negative ? "-" : "") + value.text();
}

std::string integer_from_decimal(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // Checked after the sign is removed, so a lone "-" is refused as well.
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit))
    throw std::invalid_argument("a nonce is a whole number");
  std::vector<std::uint8_t> little{0};  // the magnitude, least significant byte first
  for (char c : text) {
    unsigned carry = static_cast<unsigned>(c - '0');
    for (auto& b : little) {
      const unsigned v = b * 10u + carry;
      b = static_cast<std::uint8_t>(v & 0xFF);
      carry = v >> 8;
    }
    while (carry != 0) {
      little.push_back(static_cast<std::uint8_t>(carry & 0xFF));
      carry >>= 8;
    }
  }
  // Without this byte 128 would be stored as 80 and read back as -128; with it the result is 00
  // 80. For -128 the bytes become FF 80, which shortest_integer() cuts to 80. "-0" ends as 00, the
  // same as "0".
  little.push_back(0);  // room for the sign
  if (negative) {
    for (auto& b : little) b = static_cast<std::uint8_t>(~b);
    for (auto& b : little)
      if (++b != 0) break;
  }
  std::string out(little.rbegin(), little.rend());
  return std::string(shortest_integer(out));
}

}  // namespace seal::tsp
