#pragma once
// Sealing a store's namespace and its witnesses list, each as a pause row carrying it and the
// resume right after, both under one hold of the store's lock. Every check comes before the
// first append, so a refusal appends nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "seal/store/first_namespace.h"
#include "seal/store/store.h"

namespace seal {

struct SealNamespaceOptions {
  bool move = false;
  // The pins and receipts folders; by default the store's own witness folders.
  std::optional<WitnessFolders> folders;
};

// The pause row and the resume row as written. Refused: a name that breaks the rule, the
// name already in force, an old name left behind without a move, a paused store, and pins
// or receipts that name other namespaces without proof when a move is asked for.
std::pair<Row, Row> seal_namespace(StoreCore& store, const std::string& name, const SealNamespaceOptions& options = {});
// The same for a caller that already holds the store's lock.
std::pair<Row, Row> seal_namespace_held(StoreCore& store, const StoreCore::Hold& hold, const std::string& name,
                                        const SealNamespaceOptions& options = {});

// The pause row and the resume row as written. Refused: a list that does not read (before
// the lock is taken), the same list again, a k below the sealed floor, a paused store.
std::pair<Row, Row> seal_witnesses(StoreCore& store, const std::vector<std::string>& keys, std::int64_t k);

}  // namespace seal
