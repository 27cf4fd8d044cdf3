#pragma once
// Reading which namespace a ledger seals, and the names the pins and receipts kept for a
// store carry.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "seal/core/refused.h"
#include "seal/ledger/ledger_copy.h"
#include "seal/ledger/ledger_row.h"

namespace seal {

// A refusal about a switch row that also names the field at fault: "namespace",
// "namespace_from", "kind" or "witnesses".
class SwitchError : public Refused {
 public:
  SwitchError(std::string field, const std::string& sentence) : Refused(sentence), field(std::move(field)) {}
  std::string field;
};

struct SealedNamespace {
  std::string name;
  std::int64_t row = 0;  // the row that sealed (or last moved to) it
};

// The namespace the ledger seals, or none; SwitchError for a ledger that says two things
// about its name. A missing ledger file seals none.
// copy: the ledger's bytes held for several such reads, read through it.
std::optional<SealedNamespace> sealed_namespace(const std::filesystem::path& ledger, LedgerCopy* copy = nullptr);

class StoreCore;
// The same from the store's leaf cache, brought up to date: only the rows added since the
// last read of the ledger are read. The caller holds the store's lock.
std::optional<SealedNamespace> sealed_namespace(StoreCore& store);

// One row carrying "namespace" read against the namespace in force before it (row i):
// the namespace in force after it, or SwitchError; in_force is left as it was on a refusal.
void namespace_step(std::optional<SealedNamespace>& in_force, std::int64_t i, const Json& row);

using NamedFiles = std::map<std::string, std::vector<std::filesystem::path>>;

// What the pins and receipts kept for a store say about its namespace.
struct WitnessEvidence {
  // Every namespace the files name, without proof, with its files (pins first).
  NamedFiles named;
  // With a ledger: the namespaces some file proves this ledger was witnessed under, with
  // the files that prove it. Without one: the same as named.
  NamedFiles believed;
  // Receipt files that read as receipts for a head of this ledger but were not proven under
  // the trusted witness's key: naming the witness that signed them would prove them.
  std::vector<std::filesystem::path> need_witness;
};

// Reads the pins folder (pin-*.json holding a "namespace" and a "head") and the receipts
// folder (receipt files by name). With a ledger a name is believed only from a pin whose
// head is a head of this ledger, or a receipt for such a head that verifies under the
// public key of the witness whose key id is given (read from the receipts folder). A head
// of 0 rows proves nothing. The ledger is read once, parsing only the rows heads name.
WitnessEvidence witness_evidence(const std::optional<std::filesystem::path>& pins,
                                 const std::optional<std::filesystem::path>& receipts,
                                 const std::optional<std::filesystem::path>& ledger = std::nullopt,
                                 const std::optional<std::string>& witness_key_id = std::nullopt);

// Namespace -> the files that name it: witness_evidence's believed map.
std::map<std::string, std::vector<std::filesystem::path>> witnessed_namespaces(
    const std::optional<std::filesystem::path>& pins, const std::optional<std::filesystem::path>& receipts,
    const std::optional<std::filesystem::path>& ledger = std::nullopt,
    const std::optional<std::string>& witness_key_id = std::nullopt);

}  // namespace seal
