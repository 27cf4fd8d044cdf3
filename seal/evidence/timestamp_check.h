#pragma once
// Checks one RFC 3161 timestamp token entirely offline: against the data it should cover (or
// that data's digest), the nonce the request sent, and the trusted roots the person gives.
// No root is built in; nothing is written and nothing is kept.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "seal/evidence/timestamp_crypto.h"
#include "seal/evidence/timestamp_error.h"
#include "seal/evidence/timestamp_token.h"

namespace seal::tsp {

// What a token that checks says.
struct Checked {
  std::chrono::sys_seconds gen_time;
  std::string serial;                // decimal
  std::string policy;                // dotted
  std::string hash_name;             // "sha256", "sha384" or "sha512": the imprint's hash
  std::string hashed;                // the imprint's hash value
  std::optional<std::string> nonce;  // decimal
  std::string signer;                // the signer certificate's first common name, else its whole subject

  // "timestamp by <signer> at <time>, serial <serial>, over <hash name> <hashed in hex>"
  std::string line() const;
};

// What the token should cover: exactly one of the data and its digest (made with the hash
// the token names).
struct Covered {
  std::optional<std::string_view> data;
  std::optional<std::string_view> digest;
};

// The check. TokenError with the code of the first rule the token breaks; a plain
// std::invalid_argument when the data and the digest are not given one of them, or the
// nonce is not a whole number in decimal.
Checked check(std::string_view token, std::string_view roots_pem, const Covered& covered,
              const std::optional<std::string>& nonce = std::nullopt);

}  // namespace seal::tsp
