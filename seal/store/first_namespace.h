#pragma once
// Which namespace a store's first row seals: the one the caller gives, the one the store's
// pins and receipts prove it was witnessed under ("found"), or the one made from the store
// folder's name.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "seal/store/namespace_rows.h"
#include "seal/store/store.h"

namespace seal {

using WitnessFolders = std::pair<std::optional<std::filesystem::path>, std::optional<std::filesystem::path>>;

// Whether the ledger file is there and holds at least one byte.
bool ledger_has_bytes(const std::filesystem::path& ledger);

// The store's pins folder (its pins_dir, else the pins setting it was handed, else its own
// "pins") and receipts folder (its receipts_dir, else the receipts setting, else none).
WitnessFolders witness_folders(const StoreCore& store);

// (name, "given"), or Refused for a name that breaks the rule or that the pins and receipts
// contradict.
NamespaceChoice given_namespace(const std::string& name, const std::optional<std::filesystem::path>& pins,
                                const std::optional<std::filesystem::path>& receipts);

// The namespaces the pins and receipts prove this store's ledger was witnessed under, each
// with its files; Refused when they prove more than one.
NamedFiles believed_namespaces(const StoreCore& store, const std::optional<std::filesystem::path>& pins,
                               const std::optional<std::filesystem::path>& receipts);

// (name, "found" or "folder") for a store that sealed none; Refused when the pins and
// receipts name more than one namespace, or name ones no file proves.
NamespaceChoice namespace_to_seal(const StoreCore& store, const std::optional<std::filesystem::path>& pins,
                                  const std::optional<std::filesystem::path>& receipts);

// The refusal for pins and receipts that name namespaces other than name without proof.
// With move, the last part says to seal without --move and adds that a move needs proof.
std::string unproven_sentence(const WitnessEvidence& evidence, const std::set<std::string>& unproven,
                              const std::string& name, bool move = false);

// "the pins and receipts kept for this store name <count> namespaces, ..." for more than
// one believed namespace.
std::string several_namespaces_sentence(const NamedFiles& believed);

}  // namespace seal
