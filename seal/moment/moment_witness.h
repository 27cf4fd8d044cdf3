#pragma once
// The witness layer of a moment's check: the named witness's receipts and, with an export,
// the outside cosignatures of the head that holds the row.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "seal/moment/moment_receipt.h"

namespace seal::moment {

struct WitnessLayer {
  std::optional<std::string> red;  // why the receipt is RED, when it is
  std::int64_t witnesses = 0;
  std::vector<std::string> lines;
};

// Refused when the witness settings cannot be used or the store sealed no namespace.
WitnessLayer witness_layer(StoreCore& store, std::int64_t index, const CheckRequest& request);

}  // namespace seal::moment
