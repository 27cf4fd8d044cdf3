#pragma once
// The lookups verify makes in a witness's served rows: each takes a row (or a head) that was
// read and checked, and gives a placeholder rather than raising where a field is not there.
#include <cstdint>
#include <string>
#include <string_view>

#include "witness/lib/core/json_value.h"

namespace witness::client {

// The member of an object, or none (for a key missing or a value that is not an object).
const witness::Json* member(const witness::Json& obj, std::string_view key);
// The row's pin, or none.
const witness::Json* pin_of(const witness::Json& row);
// Whether the row's pin has the contract's shape.
bool contract_pin(const witness::Json& row);
// A contract pin's head and its fields (the row's pin is of the contract's shape).
const witness::Json& pin_head(const witness::Json& row);
std::int64_t head_n(const witness::Json& head);
const std::string& head_chain(const witness::Json& head);
// The row's seq as text ("?" where unreadable) and as a number (0 where unreadable).
std::string seq_text(const witness::Json& row);
std::int64_t seq_value(const witness::Json& row);
// The row's received_at, or the empty text.
std::string received_at(const witness::Json& row);
// The key_id of the row's pinner, or "?".
std::string owner_of(const witness::Json& row);

}  // namespace witness::client
