#pragma once
// Judging pins of either shape. A witness takes only the contract pin, whose signer's key
// travels beside it; pins and receipts made before the contract (two older shapes of
// each, signed under domain texts of their own, naming keys by did:key) are never made
// for a new pin, but stored rows keep them, so every read of a log judges them again.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "witness/lib/core/json_value.h"
#include "witness/lib/core/refused.h"
#include "witness/lib/core/verdict.h"
#include "witness/lib/keys/keys.h"

namespace witness {

inline constexpr std::chrono::seconds WINDOW{600};  // an older pin's at against the clock
inline constexpr std::size_t MAX_PIN_BYTES = 2048;
inline constexpr std::int64_t MAX_N = 9007199254740991;

// The time form of older pins and receipts: exactly YYYY-MM-DDTHH:MM:SSZ naming a real
// UTC moment. Refused with "must be exactly YYYY-MM-DDTHH:MM:SSZ in UTC with a capital
// "T" and "Z"" or "is not a real date and time".
std::chrono::sys_seconds parse_at(std::string_view text);
// The moment in that form, cut (not rounded) to the second.
std::string format_at(std::chrono::system_clock::time_point moment);
// A time text in that form, written again (refused as by parse_at).
std::string format_at(std::string_view text);

// A contract pin as a witness takes it: read field by field, the arrival bytes (when
// given) exactly its canonical bytes, the public key that travelled beside it 64
// lower-case hex naming the pin's key_id, and the signature good. No window on issued_at.
Verdict check_contract_pin(const Json& pin, const Json& public_key, std::optional<std::string_view> raw = std::nullopt);

// The pin of a stored row judged again: a contract pin with the row's public_key, an
// older pin (whose row has no public_key) at the row's received_at, the clock it was
// taken by. A received_at that does not read is the caller's fault: Refused is raised.
Verdict judge_stored(const Json& row);

// An older version 2 pin naming another witness than witness_id is refused; every other
// pin passes (none).
std::optional<Verdict> check_witness(const Json& pin, std::string_view witness_id);

// Whether a pin of either shape counts as bound to the witness: a contract pin to any
// witness named, an older pin only when it is version 2 naming that witness.
bool is_bound(const Json& pin, std::optional<std::string_view> witness_id);

// Whether the value is an object with a kind field: the contract shape.
bool is_contract(const Json& pin);

// The key id of a checked pin's signer: a contract pin's key_id, or the key id of the key
// an older pin's by names. Refused when it cannot be read.
std::string owner_key(const Json& pin);

// A checked pin's ledger point: head.n of a contract pin, tip.n of an older one.
// Refused when it cannot be read.
std::int64_t pin_n(const Json& pin);

// The pins and receipts made before the contract.
namespace older {

inline constexpr std::string_view TOP_FIELDS[] = {"v", "namespace", "tip", "fold", "at", "by", "sig"};
inline constexpr std::string_view TOP_FIELDS_V2[] = {"v", "namespace", "tip", "fold", "at", "by", "witness", "sig"};
inline constexpr std::string_view FIELDS[] = {"v",         "namespace", "seq", "received_at",
                                              "pin_chain", "row_chain", "by",  "sig"};
inline constexpr std::string_view FIELDS_V2[] = {"v",     "namespace", "seq",       "received_at", "day", "seq_in_day",
                                                 "bound", "pin_chain", "row_chain", "by",          "sig"};

// Domain texts put, each with one newline byte, in front of the canonical JSON signed.
inline constexpr std::string_view DOMAIN = "lihgapi-qaf-g9\n";
inline constexpr std::string_view DOMAIN_V2 = "sbauvye-umj-r9\n";
inline constexpr std::string_view RECEIPT_DOMAIN = "kxyhaqe-toaajmz-i5\n";
inline constexpr std::string_view RECEIPT_DOMAIN_V2 = "jgfmgmr-uorgyeb-q9\n";

// The parsed pin, or the refusing verdict.
struct ParsedPin {
  Json pin;
  std::optional<Verdict> refused;
};

// An older pin's bytes read: at most MAX_PIN_BYTES of strict UTF-8 with no byte order
// mark, one JSON text, no field given twice.
ParsedPin parse_pin(std::string_view raw);

// An older pin judged at a moment (or a time text in the pin form; one that does not read
// is the caller's fault and raises Refused): fields, types, forms, at within WINDOW of the
// moment, and the signature under the key by names.
Verdict check_pin(const Json& pin, std::chrono::sys_seconds now);
Verdict check_pin(const Json& pin, std::string_view now);
Verdict check_pin_bytes(std::string_view raw, std::chrono::sys_seconds now);
Verdict check_pin_bytes(std::string_view raw, std::string_view now);

// The domain of the pin's version and the canonical JSON of the pin without sig; a value
// with no canonical form raises CanonError.
std::string signing_bytes(const Json& pin);

// A signed older pin (version 2 when a witness is named, else version 1), judged before it
// is returned; refused "<field>: <reason>" when it would not be accepted, and "pin has no
// canonical form: <reason>".
Json make_pin(const PrivateKey& key, std::string_view ns, const Json& tip, const Json& fold,
              std::chrono::system_clock::time_point now, std::optional<std::string_view> witness = std::nullopt);

// A signed older receipt for a stored row holding an older pin: version 2 with the row's
// place in its day, else version 1.
Json make_receipt(const PrivateKey& key, const Json& row, std::optional<std::int64_t> seq_in_day = std::nullopt);

// An older receipt checked against the did:key the witness serves as its id.
Verdict check_receipt(const Json& receipt, std::string_view service_id);

// A checked receipt's UTC day (day, or the first ten characters of received_at).
std::string receipt_day(const Json& receipt);
// Whether a checked receipt is for a pin bound to its witness (version 2 only).
bool receipt_bound(const Json& receipt);

}  // namespace older

}  // namespace witness
