#pragma once
// The contract head of a ledger: computed from its last row, checked against a row, and
// compared with a head someone shows (the replay table).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "seal/contract/canonical.h"
#include "seal/ledger/row_value.h"

namespace seal {

// The replay table's four texts, printed and compared as they stand.
inline constexpr const char* CURRENT = "current: may proceed";
inline constexpr const char* CHAIN_DIFFERS = "n equal, chain differs: REFUSE, field chain (the ledger was rewritten)";
inline constexpr const char* THE_PAST = "the past: REFUSE as permission, keep as evidence";
inline constexpr const char* UNKNOWN = "unknown: REFUSE";

// The full SHA-256 hex a row's 32-character chain is cut from: over its "prev" text and the
// store text form of the row without "chain". Anything but an object (an unreadable line's
// null among them) is not a readable row.
std::string row_digest(const Json& row);

// The head of a ledger of n rows whose last row is given (not looked at when n is 0).
Json head_after(std::int64_t n, const std::optional<Json>& last_row);
// The same from the row as a value, none for an unreadable line; the same head and refusals.
Json head_after(std::int64_t n, const RowValue* last_row);

// std::nullopt when the head (already read) names the point after the row at index n - 1
// (none for n 0); else the pair (field, reason), the field always "chain".
std::optional<std::pair<std::string, std::string>> check_head_at(const Json& head, const std::optional<Json>& row);

// The n of a head already read; 0 should it hold no count.
std::int64_t head_n(const Json& head);

// Same n and same chain; never throws.
bool same_head(const Json& a, const Json& b) noexcept;

// How a shown head stands against the caller's own current head; both already read.
const char* replay(const Json& shown, const Json& current);

}  // namespace seal
