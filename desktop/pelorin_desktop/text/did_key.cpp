/*
 * Turns Ed25519 public keys into did:key text and back. did_of_public puts the two multicodec
 * bytes before the key and spells the result in base58; public_of_did undoes this, then calls
 * did_of_public to prove that the text is the key's one spelling. key_id_of_did builds on that
 * strict reading, so a refused identifier gets no key id.
 */
#include "desktop/pelorin_desktop/text/did_key.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "seal/public/helpers.h"

namespace desktop {
namespace {

constexpr std::string_view BASE58_DIGITS = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr unsigned char MULTICODEC_ED25519[] = {0xed, 0x01};

}  // namespace

std::string base58_encode(std::string_view bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == '\0') ++zeros;
  // The number's digits, least significant first.
  std::vector<std::uint8_t> digits;
  // Each byte multiplies the number so far by 256 and adds itself. For the bytes 01 00 the digits
  // go from {1} to {24, 4}, since 256 is 4 * 58 + 24, and come out as "5R".
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    unsigned carry = static_cast<unsigned char>(bytes[i]);
    for (std::uint8_t& digit : digits) {
      carry += static_cast<unsigned>(digit) << 8;
      digit = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string text(zeros, '1');
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) text += BASE58_DIGITS[*digit];
  return text;
}

std::optional<std::string> base58_decode(std::string_view digits) {
  std::size_t ones = 0;
  while (ones < digits.size() && digits[ones] == '1') ++ones;
  // The number's bytes, least significant first.
  std::vector<std::uint8_t> number;
  // Leading ones pass through here too, but as digit 0 they add nothing to an empty number; their
  // zero bytes come from the count above.
  for (const char c : digits) {
    const std::size_t digit = BASE58_DIGITS.find(c);
    if (digit == std::string_view::npos) return std::nullopt;
    unsigned carry = static_cast<unsigned>(digit);
    for (std::uint8_t& byte : number) {
      // The reverse step, times 58 plus the digit: "5R" gives 4, then 4 * 58 + 24 = 256, stored as
      // {0, 1}.
      carry += static_cast<unsigned>(byte) * 58;
      byte = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      number.push_back(static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  std::string bytes(ones, '\0');
  for (auto byte = number.rbegin(); byte != number.rend(); ++byte) bytes += static_cast<char>(*byte);
  return bytes;
}

std::string public_of_did(std::string_view did) {
  if (did.substr(0, DID_KEY_PREFIX.size()) != DID_KEY_PREFIX) refuse(std::string(NOT_A_DID_KEY));
  const std::string_view digits = did.substr(DID_KEY_PREFIX.size());
  // The length is limited before decoding, whose work grows with the square of the digit count.
  if (digits.empty() || digits.size() > DID_KEY_MAX_DIGITS) refuse(std::string(NOT_A_DID_KEY));
  const std::optional<std::string> bytes = base58_decode(digits);
  if (!bytes) refuse(std::string(DID_KEY_ALPHABET));
  // The size, 2 + 32 bytes, is tested first so that both index reads below are in range.
  if (bytes->size() != sizeof MULTICODEC_ED25519 + ED25519_PUBLIC_LEN ||
      static_cast<unsigned char>((*bytes)[0]) != MULTICODEC_ED25519[0] ||
      static_cast<unsigned char>((*bytes)[1]) != MULTICODEC_ED25519[1])
    refuse(std::string(DID_KEY_NOT_ONE_KEY));
  std::string key = bytes->substr(sizeof MULTICODEC_ED25519);
  // Written again, the key must give back the very text read.
  if (did_of_public(key) != did) refuse(std::string(DID_KEY_NOT_ONE_KEY));
  return key;
}

std::string did_of_public(std::string_view key) {
  if (key.size() != ED25519_PUBLIC_LEN) refuse("public key must be exactly 32 bytes");
  std::string bytes(reinterpret_cast<const char*>(MULTICODEC_ED25519), sizeof MULTICODEC_ED25519);
  bytes += key;
  return std::string(DID_KEY_PREFIX) + base58_encode(bytes);
}

// The hash covers the raw key bytes, not the identifier's text.
std::string key_id_of_did(std::string_view did) { return seal::sha256_hex(public_of_did(did)); }

}  // namespace desktop
