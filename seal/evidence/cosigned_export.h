#pragma once
// The check of a witness export's checkpoint feed against a ledger: the witness's own log
// rebuilt from its rows, every checkpoint it signed rebuilt, and every cosignature by a key
// of the sealed witnesses list tried as a confirmation of a row of this ledger's namespace.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "seal/contract/canonical.h"
#include "seal/core/problem.h"
#include "seal/evidence/cosignature.h"

#ifndef PELORIN_WITNESS_ORIGIN
// The witness service's domain followed by "/witness/v1"; the witness side signs under the
// same text. A deployment sets it when building.
#define PELORIN_WITNESS_ORIGIN "witness.pelorin.invalid/witness/v1"
#endif

namespace seal {

inline constexpr const char* ORIGIN = PELORIN_WITNESS_ORIGIN;
inline constexpr const char* FEED = "feed.json";

struct Cosigned {
  Problems problems;
  std::vector<std::string> lines;
  std::vector<Confirmation> confirmations;  // one per cosigner key, by name then key ID
};

// The caller holds the store's lock, since the ledger is read. public_key is the 32-byte key
// of the trusted witness's verified statement; target the contract head of the pin being
// confirmed, or none. Never throws for what it finds.
Cosigned check_cosigned(const std::filesystem::path& export_folder, const std::string& ns,
                        const std::string& witness_key_id, const std::string& public_key,
                        const std::filesystem::path& ledger, const std::vector<NoteKey>& cosigners, std::int64_t now,
                        const std::optional<Json>& target, const std::string& origin = ORIGIN);

}  // namespace seal
