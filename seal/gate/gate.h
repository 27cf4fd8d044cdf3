#pragma once
// The gate: the one cheap question an agent's tools ask right before they act on memory.
// One call checks the store against itself, its newest pin and the witness's receipts and
// cosignatures, writes its answer as one chained row of the decision log, and only then
// gives the answer. still() tells, right before acting, whether that answer still holds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "seal/core/problem.h"
#include "seal/core/refused.h"
#include "seal/gate/decision_log.h"
#include "seal/ledger/ledger_copy.h"
#include "seal/public/values/gate_answer.h"

namespace seal {

inline constexpr std::int64_t GATE_CADENCE_SECONDS = 3600;
inline constexpr const char* FULL = "full";
inline constexpr const char* INCREMENTAL = "incremental";
inline constexpr const char* UNFINISHED = "none";
// The longest deadline a call takes, in seconds.
inline constexpr double LONGEST_DEADLINE = 1e6;

// Verdict, GateRequest, Unusable and NotRecorded are public value types (seal/public/values/gate_answer.h).

// One answer. Unusable or NotRecorded as above; a lock not had in time (LockTimeout) and a
// failure of the system pass through after an unusable row was written.
Verdict gate(const GateRequest& request);

// still(), whether an allowing verdict still holds, is declared with Verdict.

// The store and verify settings, checked before anything is read: the cadence to judge
// silence by. The first wrong one raises Unusable.
std::int64_t settings(const GateRequest& request);

// The witness settings, checked before anything is read: the namespace to use. copy: the
// ledger's bytes held for the gate's later reads of it.
std::string gate_witness_settings(const GateRequest& request, LedgerCopy* copy = nullptr);

}  // namespace seal
