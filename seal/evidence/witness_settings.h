#pragma once
// The witness settings a check is given (receipts folder, statement file, witness key id,
// namespace and witness export), tested before any file is read: the first wrong one is
// refused with its sentence. Shared by verify's thin-interval options and the gate.
#include <filesystem>
#include <optional>
#include <string>

#include "seal/ledger/ledger_copy.h"

namespace seal {

struct WitnessSettings {
  std::optional<std::string> receipts, statement, witness_key_id, ns, witness_export;
};

// The namespace to use, or Refused with the first wrong setting's sentence. With no
// namespace named, a store with a missing or empty ledger uses the empty text.
// copy: the ledger's bytes held for several such reads, read through it.
std::string witness_settings(const std::filesystem::path& store_root, const std::filesystem::path& ledger,
                             const WitnessSettings& settings, LedgerCopy* copy = nullptr);

}  // namespace seal
