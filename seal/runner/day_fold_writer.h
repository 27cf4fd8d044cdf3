#pragma once
// Appending day folds to `folds.jsonl`: one finished day at a time, or every finished day
// that has none yet. The runner is the only writer of that file; each append is made under
// the store's lock, in one write, synced before the lock is let go.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "seal/store/store.h"

namespace seal {

// The day a text names, written back as YYYY-MM-DD: "2026-10-17" or "20261017". Refused
// "day must look like 2026-10-17: <the value given>" for anything else.
std::string day_from_text(std::string_view text);

// The UTC day before the store clock's today.
std::string yesterday_of(const StoreCore& store);

// Appends the fold of one finished day; the fold row.
nlohmann::json fold(StoreCore& store, std::string_view day);

// Appends the fold of every finished day from the ledger's first row's day up to yesterday
// that has none, empty days included; the folds appended in day order. Reads only the rows
// from the newest fold's last row on when it can, and every row otherwise: both give the
// same folds.
std::vector<nlohmann::json> fold_missing(StoreCore& store);

}  // namespace seal
