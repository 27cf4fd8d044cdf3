#pragma once
// The gate's answer and what it is asked: public value types, used as they are by the gate
// itself and by every program that asks it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "seal/public/values/errors.h"
#include "seal/public/values/problem.h"

namespace seal {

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
  std::string mode = "full";
  std::int64_t windows = 0;
  std::string action;
  std::string source = "rule";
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
  explicit Unusable(const std::string& sentence) : Refused(sentence, ErrorKind::gate_unusable) {}

 protected:
  Unusable(const std::string& sentence, ErrorKind kind) : Refused(sentence, kind) {}
};

// The decision row did not reach the log, so the answer is a refusal. The verdict the check
// reached is kept for display, its allowed forced to false; nobody may act on it.
class NotRecorded : public Unusable {
 public:
  NotRecorded(const std::string& sentence, Verdict verdict)
      : Unusable(sentence, ErrorKind::not_recorded), verdict(std::move(verdict)) {}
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

// True only while an allowing verdict still holds: its row is in the log as written, and the
// ledger's last row and length are as the check read them.
bool still(const Verdict& verdict, const std::optional<std::string>& action = std::nullopt);

}  // namespace seal
