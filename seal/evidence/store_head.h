#pragma once
// The contract head of a store as it stands now.
#include "seal/contract/canonical.h"

namespace seal {

class StoreCore;

// Under the store's lock: the number of ledger lines n and the last line, then, with the lock
// let go, head_after(n, that line read as a row). The store's Refused for a ledger end that cannot be a
// row passes through, as does head_after's ContractError.
Json store_head(StoreCore& store);

}  // namespace seal
