#pragma once
// The contract's traveling objects: heads, receipts, signed pins, witness statements, a
// witness export's index and a bundle index. Each reader refuses at the first field it
// cannot read, in a fixed order, and otherwise hands back the object unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "seal/contract/canonical.h"

namespace seal {

// {"chain", "kind": "head", "n", "v": 1}; fields are reported as head.chain, head.n, ...
Json read_head(const Json& object);
Json read_receipt(const Json& object);
Json read_signed_pin(const Json& object);
// Also checks the statement's key (WeakKey for a weak one) and its signature under it.
Json read_statement(const Json& object);
Json read_export_index(const Json& object);
// Other members are passed over.
Json read_bundle_index(const Json& object);

// A head built from its two values and read back, so a bad value is refused.
Json make_head(std::int64_t n, const std::string& chain);

// The lower-case hex SHA-256 of raw public key bytes.
std::string key_id_of(std::string_view public_key);

// Whether a signed object's `sig` is an Ed25519 signature, under public_key, over the
// canonical bytes of the object without `sig`, and its `key_id` names that key. Never throws.
bool signature_ok(const Json& object, std::string_view public_key) noexcept;

}  // namespace seal
