#pragma once
// The parts of a timestamp token (RFC 3161 over RFC 5652 signed data), read from a time
// stamping reply or a bare token by the strict DER reader. Reading judges only the form;
// what the parts say is judged by the check.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/evidence/timestamp_der.h"

namespace seal::tsp {

// The largest token accepted, in bytes; callers read token and roots files up to it.
inline constexpr std::size_t MAX_TOKEN = 1048576;

// Object identifiers the token's forms use.
inline constexpr const char* SIGNED_DATA = "1.2.840.113549.1.7.2";
inline constexpr const char* TST_INFO = "1.2.840.113549.1.9.16.1.4";
inline constexpr const char* ATTR_CONTENT_TYPE = "1.2.840.113549.1.9.3";
inline constexpr const char* ATTR_MESSAGE_DIGEST = "1.2.840.113549.1.9.4";
inline constexpr const char* ATTR_SIGNING_CERT = "1.2.840.113549.1.9.16.2.12";
inline constexpr const char* ATTR_SIGNING_CERT_V2 = "1.2.840.113549.1.9.16.2.47";

struct Attribute {
  std::string type;  // dotted
  std::vector<Element> values;
};

// What the token's info says.
struct TstInfo {
  std::string policy;
  std::string hash_algorithm;  // the imprint's hash, dotted
  std::string_view hashed;
  std::string_view serial;  // two's complement
  std::chrono::sys_seconds gen_time;
  std::optional<std::string_view> nonce;  // two's complement
};

// The one signer.
struct SignerInfo {
  // Named by issuer and serial number...
  std::optional<std::string_view> issuer;  // the issuer Name's whole DER
  std::optional<Element> serial;           // the INTEGER element
  // ...or by subject key identifier.
  std::optional<std::string_view> key_id;
  std::string digest_algorithm;
  std::string_view signed_attributes;  // the [0] element, whole
  std::vector<Attribute> attributes;
  std::string signature_algorithm;
  std::string_view signature;
};

struct Token {
  std::string_view info_der;  // the DER of the token's info, as signed
  TstInfo info;
  std::vector<std::string_view> certificates;  // each carried certificate's whole DER
  SignerInfo signer;
};

// Reads a reply or a bare token. TokenError TIMESTAMP_UNREADABLE for anything the forms do
// not allow, TIMESTAMP_STATUS for a reply that did not grant a token. The token refers into
// bytes, which must outlive it.
Token read_token(std::string_view bytes);

// The attribute of that type, or none.
const Attribute* find_attribute(const SignerInfo& signer, std::string_view type);

}  // namespace seal::tsp
