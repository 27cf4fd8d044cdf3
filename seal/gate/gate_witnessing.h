#pragma once
// The witness's part of the gate's check.
#include <optional>
#include <string>
#include <vector>

#include "seal/core/problem.h"
#include "seal/evidence/pins_folder.h"
#include "seal/gate/gate.h"
#include "seal/store/store.h"
#include "seal/store/witnesses_list.h"

namespace seal {

// The pin relied on: of the entries read, the last readable pin that is not a send file
// (only the one named, when a name is given).
std::optional<PinRelied> relied_on(const PinsRead& read, const std::optional<std::string>& only_name);

struct Witnessing {
  Problems receipts, cosigned, k_of_n;
  std::vector<CosignedEntry> counted;
};

// The receipts check, the cosignatures and the k of n rule, the reads under the store's lock;
// the ledger's rows read through copy.
Witnessing witnessing(StoreCore& store, const GateRequest& r, const std::string& ns,
                      const std::optional<WitnessesList>& list, const std::optional<PinRelied>& pin, LedgerCopy& copy);

}  // namespace seal
