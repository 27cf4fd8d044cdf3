#pragma once
// The kept tier of old versions: every version that stood as its note's newest when a pin or a
// witness receipt was made, which is kept whatever the rule says.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "seal/ledger/ledger_row.h"
#include "seal/verify/keep_rule.h"

namespace seal {

// Head size (1 or more) to the reasons that keep what stood at it.
using WitnessHeads = std::map<std::int64_t, std::set<std::string>>;

// Every head a pin or a receipt of the named folders names. Unclear when what they keep cannot
// be told; a named folder that is not there adds its sentence to lines, when given.
WitnessHeads witness_heads(const std::optional<std::filesystem::path>& pins_dir,
                           const std::optional<std::filesystem::path>& receipts_dir, bool pinned = false,
                           std::vector<std::string>* lines = nullptr);

// not_kept(row), when given and true, leaves that row out of what heads keep.
using NotKept = std::function<bool(std::int64_t)>;

// Row index to reasons: each note's version as it stood at each head.
KeptTier kept_by_heads(const std::vector<LedgerLine>& rows, const WitnessHeads& heads, const NotKept& not_kept = {});

KeptTier kept_by_witness(const std::vector<LedgerLine>& rows, const std::optional<std::filesystem::path>& pins_dir,
                         const std::optional<std::filesystem::path>& receipts_dir, const NotKept& not_kept = {},
                         bool pinned = false, std::vector<std::string>* lines = nullptr);

}  // namespace seal
