#pragma once
// The strict DER reader the timestamp check reads tokens with. It reads one element at a
// time, never past the bytes it is given, and refuses what DER never needs: high tag
// numbers, indefinite lengths, lengths not in their shortest form and trailing bytes.
// Every refusal is a DerError carrying one plain sentence; the caller decides which code it
// reports under (the token's bytes and a trusted root's bytes are judged differently).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace seal::tsp {

class DerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Tag bytes the token's forms use.
inline constexpr std::uint8_t TAG_BOOLEAN = 0x01;
inline constexpr std::uint8_t TAG_INTEGER = 0x02;
inline constexpr std::uint8_t TAG_OCTET_STRING = 0x04;
inline constexpr std::uint8_t TAG_OID = 0x06;
inline constexpr std::uint8_t TAG_GENERALIZED_TIME = 0x18;
inline constexpr std::uint8_t TAG_SEQUENCE = 0x30;
inline constexpr std::uint8_t TAG_SET = 0x31;
inline constexpr std::uint8_t TAG_CONTEXT_0 = 0xA0;  // [0], constructed
inline constexpr std::uint8_t TAG_CONTEXT_1 = 0xA1;  // [1], constructed
inline constexpr std::uint8_t TAG_CONTEXT_0_PRIMITIVE = 0x80;

// The longest object identifier read, in content bytes; real ones are a few dozen.
inline constexpr std::size_t MAX_OID_BYTES = 255;

struct Element {
  std::uint8_t tag = 0;
  std::string_view whole;  // tag, length and content
  std::string_view content;
};

// Reads the elements of some bytes one after another.
class DerReader {
 public:
  explicit DerReader(std::string_view bytes) : rest_(bytes) {}
  bool at_end() const { return rest_.empty(); }
  // The next element's tag; only when not at_end().
  std::uint8_t peek_tag() const { return static_cast<std::uint8_t>(rest_.front()); }
  Element next();

 private:
  std::string_view rest_;
};

// The one element that is all of bytes; "bytes follow the end of <what>" for more.
Element whole_element(std::string_view bytes, const std::string& what);
// Every element of a constructed element's content.
std::vector<Element> elements_of(std::string_view content);
// The one element a part holds: "<what> holds <n> values where the form has one".
Element only_element(std::string_view content, const std::string& what);
// "<what> is not where the token's form puts it" unless the element has the tag.
void expect_tag(const Element& element, std::uint8_t tag, const std::string& what);

// An object identifier in dotted form.
std::string oid_of(const Element& element);
// The content bytes of a number (two's complement, big-endian); never empty.
std::string_view integer_of(const Element& element);
// The content of a byte string.
std::string_view bytes_of(const Element& element);
// The identifier of an algorithm: a SEQUENCE whose first element is an identifier; its
// parameters are not read.
std::string algorithm_of(const Element& element);
// A generation time: tag 24, ASCII, ending in Z, whose first 14 characters are a real
// UTC moment as YYYYMMDDHHMMSS; a fraction of a second before the Z is not read.
std::chrono::sys_seconds time_of(const Element& element);

// Two's complement numbers in their shortest form, so equal values compare equal.
std::string_view shortest_integer(std::string_view twos_complement);
// A number in decimal (a leading "-" when negative).
std::string decimal_of(std::string_view twos_complement);
// A decimal whole number (optional "-", digits) as shortest two's complement bytes;
// std::invalid_argument for text that is not one.
std::string integer_from_decimal(std::string_view decimal);

}  // namespace seal::tsp
