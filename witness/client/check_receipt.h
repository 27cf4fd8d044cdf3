#pragma once
// The two offline checks of a witness's signed objects: a receipt against a head the caller
// obtained itself, and a monthly statement. Both bind the witness's key_id to a key the
// person gives, as hex or through the witness's signed witness_statement, and answer
// AGREES, DISAGREES or COULD NOT CHECK.
#include <optional>
#include <string>
#include <string_view>

#include "witness/client/command_line.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/core/json_value.h"

namespace witness::client {

struct ReceiptAnswer {
  std::string answer;                // AGREES, DISAGREES or COULD NOT CHECK
  std::string object;                // receipt, head, or the first part of the field at fault
  std::optional<std::string> field;  // none for AGREES
  std::string reason;
  std::optional<std::string> row;  // the replay table row once the receipt was read and checked
};

// The answer for a receipt's bytes against a head already read with the contract's head
// reader, under the witness public key (none: not given), for the namespace asked (none:
// any). Never throws for what the bytes hold.
ReceiptAnswer check_receipt_against_head(std::string_view receipt_bytes, const witness::Json& head,
                                         const std::optional<witness::Bytes>& public_key,
                                         const std::optional<std::string>& ns);

// The witness key the options --witness-key and --statement give, or none with neither;
// Refused at witness_key, statement or statement.<field>.
std::optional<witness::Bytes> witness_public(const Args& args);

}  // namespace witness::client
