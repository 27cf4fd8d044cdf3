#pragma once
// The contract's traveling objects on the witness side: the head, the pin, the receipt and
// the witness statement. The seal library reads the same objects with code of its own;
// both sides must write and accept the same canonical bytes, and this side adds signing.
//
// A reader takes a parsed value and returns it unchanged or refuses (ContractError) at
// the first field it cannot read, naming that field. Nothing outside its arguments (no
// environment, locale or time zone) changes what it does.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "witness/lib/core/bytes.h"
#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"
#include "witness/lib/keys/keys.h"

namespace witness::contract {

inline constexpr std::int64_t MAX_INT = 9007199254740991;  // 2^53 - 1
inline constexpr std::size_t MAX_OBJECT_BYTES = 4096;
inline constexpr std::string_view ZERO_CHAIN = "0000000000000000000000000000000000000000000000000000000000000000";

// The replay words for a shown head against the current head.
inline constexpr std::string_view CURRENT = "current: may proceed";
inline constexpr std::string_view CHAIN_DIFFERS =
    "n equal, chain differs: REFUSE, field chain (the ledger was rewritten)";
inline constexpr std::string_view THE_PAST = "the past: REFUSE as permission, keep as evidence";
inline constexpr std::string_view UNKNOWN = "unknown: REFUSE";

// A traveling object that cannot be read or written: the first field at fault (nested
// fields joined by dots, as in head.n) and what is wrong with it.
class ContractError : public FieldRefused {
 public:
  using FieldRefused::FieldRefused;
};

// Reading.

// Strict JSON of at most MAX_OBJECT_BYTES bytes (the cap is fixed), refused naming `what`
// or, for a key given twice, the key's full path. Integers of any length are read
// exactly; a number with a fraction or exponent becomes a fraction marker, which every
// reader refuses; a lone surrogate escape is read and kept (and is never canonical).
Json parse(std::string_view raw, std::string_view what = "object");
// The same reader with another cap, for signed files that carry more than one object
// (a release statement with its key retirements).
Json parse(std::string_view raw, std::string_view what, std::size_t max_bytes);

const Json& read_head(const Json& obj, std::string_view where = "head");
const Json& read_pin(const Json& obj);
const Json& read_receipt(const Json& obj);
// Checks the statement's signature under its own key as well.
const Json& read_statement(const Json& obj);

// The 32 bytes of a statement's public_key, or ContractError at public_key.
Bytes statement_public(const Json& obj);

// The moment a contract time names (exactly YYYY-MM-DDTHH:MM:SSZ, a real UTC date and
// time); Refused with the form reason or "is not a real calendar date and time".
std::chrono::sys_seconds parse_time(std::string_view text);
// The moment in UTC, cut (not rounded) to the second, as YYYY-MM-DDTHH:MM:SSZ.
std::string format_time(std::chrono::system_clock::time_point moment);

// Writing and signing.

// The contract's canonical bytes: dumps under the contract's value rules (no null, no
// fraction, integers within plus or minus MAX_INT), or ContractError naming the path.
std::string canonical(const Json& value);
// Whether raw is exactly canonical(value); false when the value has none.
bool is_canonical(const Json& value, std::string_view raw);
// canonical of the object without its sig member.
std::string signing_bytes(const Json& obj);

// A copy of the object with key_id set to the signer's key id and sig to the lower-case
// hex Ed25519 signature of its signing bytes. The given object is not changed.
Json sign(const PrivateKey& key, const Json& obj);
// Whether key_id names the key, sig is 128 lower-case hex, raw (when given) is exactly
// the object's canonical bytes, and the signature verifies. Never throws.
bool verify(const Json& obj, ByteView public_key, std::optional<std::string_view> raw = std::nullopt) noexcept;

// Making; each object is read back before it is returned.
Json make_head(std::int64_t n, std::string_view chain);
Json make_pin(const PrivateKey& key, std::string_view ns, const Json& head, std::chrono::system_clock::time_point now,
              std::optional<std::string> root = std::nullopt, std::optional<std::int64_t> root_n = std::nullopt);
Json make_receipt(const PrivateKey& key, std::string_view ns, const Json& head, std::int64_t witness_seq,
                  std::string_view received_at);
Json make_statement(const PrivateKey& key, std::string_view started_at);

// Comparing heads already read with read_head.
bool same_head(const Json& a, const Json& b);
std::string_view replay(const Json& shown, const Json& current);

}  // namespace witness::contract
