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

namespace seal {

inline constexpr std::int64_t GATE_CADENCE_SECONDS = 3600;
inline constexpr const char* FULL = "full";
inline constexpr const char* INCREMENTAL = "incremental";
inline constexpr const char* UNFINISHED = "none";
// The longest deadline a call takes, in seconds.
inline constexpr double LONGEST_DEADLINE = 1e6;

struct CosignedEntry {
  std::int64_t index = 0;
  std::string key_id;
  std::string name;
  std::int64_t tree_size = 0;
  std::int64_t witness_seq = 0;
  bool operator==(const CosignedEntry&) const = default;
};

struct PinRelied {
  std::int64_t n = 0;
  std::string name;
  std::string sha256;
  bool operator==(const PinRelied&) const = default;
};

struct WitnessesInForce {
  std::int64_t k = 0, n = 0, row = 0;
  bool operator==(const WitnessesInForce&) const = default;
};

struct Verdict {
  bool allowed = false;
  std::vector<std::string> codes;
  Problems problems;
  std::int64_t rows = 0;
  double took_ms = 0;
  std::string mode = FULL;
  std::int64_t windows = 0;
  std::string action;
  std::string source = RULE;
  std::string tip_chain;
  std::int64_t ledger_bytes = 0;
  std::string nonce;
  std::string ledger;
  std::optional<PinRelied> pin;
  std::string decisions;
  std::int64_t decision_at = -1;
  std::vector<CosignedEntry> cosigned;
  std::optional<WitnessesInForce> witnesses;

  // "ALLOW rows=.. mode=.. ms=.. windows=.." or "REFUSE <codes> rows=...".
  std::string line() const;
  // line(), one "CODE: sentence" per problem, one "cosigned: ..." per counted cosignature.
  std::vector<std::string> lines() const;
  // Equal in what was decided; the problems' sentences, the time taken and where the row
  // was written take no part.
  bool operator==(const Verdict& other) const;
};

// A setting or argument that keeps the gate from running.
class Unusable : public Refused {
 public:
  using Refused::Refused;
};

// The decision row did not reach the log, so the answer is a refusal. The verdict the check
// reached is kept for display, its allowed forced to false; nobody may act on it.
class NotRecorded : public Unusable {
 public:
  NotRecorded(const std::string& sentence, Verdict verdict) : Unusable(sentence), verdict(std::move(verdict)) {}
  Verdict verdict;
};

struct GateRequest {
  std::optional<std::filesystem::path> root{};
  std::optional<std::filesystem::path> pins{};
  std::optional<std::filesystem::path> checkpoint{};
  std::optional<double> max_pin_age{};
  std::optional<std::int64_t> cadence{};
  bool allow_empty = false;
  std::optional<double> deadline{};
  std::optional<std::filesystem::path> receipts{}, statement{};
  std::optional<std::string> witness_key_id{};
  std::optional<std::string> ns{};
  std::optional<std::filesystem::path> decisions{};
  std::optional<std::string> action{};
  std::optional<std::filesystem::path> witness_export{};
};

// One answer. Unusable or NotRecorded as above; a lock not had in time (LockTimeout) and a
// failure of the system pass through after an unusable row was written.
Verdict gate(const GateRequest& request);

// True only while an allowing verdict still holds: its row is in the log as written, and
// the ledger's last row and length are as the check read them.
bool still(const Verdict& verdict, const std::optional<std::string>& action = std::nullopt);

// The store and verify settings, checked before anything is read: the cadence to judge
// silence by. The first wrong one raises Unusable.
std::int64_t settings(const GateRequest& request);

// The witness settings, checked before anything is read: the namespace to use. copy: the
// ledger's bytes held for the gate's later reads of it.
std::string gate_witness_settings(const GateRequest& request, LedgerCopy* copy = nullptr);

}  // namespace seal
