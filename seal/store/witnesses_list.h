#pragma once
// The witnesses list a store seals: the witnesses whose confirmations the gate counts and
// how many of them (k of n) must confirm a head. The highest k sealed so far is a floor no
// later list may go below.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "seal/contract/note_key.h"
#include "seal/ledger/ledger_copy.h"
#include "seal/ledger/ledger_row.h"

namespace seal {

inline constexpr std::size_t MAX_WITNESSES = 64;

// The row and k of the highest k sealed so far (the earlier row on equal k).
struct KFloor {
  std::int64_t row = 0;
  std::int64_t k = 0;
  bool operator==(const KFloor&) const = default;
};

struct WitnessesList {
  std::int64_t k = 0;
  std::vector<std::string> keys;  // as given
  std::int64_t n = 0;
  std::vector<NoteKey> cosigners;
  std::vector<std::string> witness_ids;
  // As read from a ledger: the pause row that sealed it, and the floor it is below, if any.
  std::int64_t row = 0;
  std::optional<KFloor> lowered;
};

// {"k", "keys", "n"} as read, or Refused with the sentence naming what is wrong.
WitnessesList read_witnesses(const Json& value);

// One row carrying "witnesses" (row i) read against the floor before it: the list, with
// lowered set when its k is below the floor; the floor rises when its k is above it.
// SwitchError (field "kind" or "witnesses") leaves the floor as it was.
WitnessesList witnesses_step(std::optional<KFloor>& floor, std::int64_t i, const Json& row);

// The list sealed last, or none; SwitchError for a list row that cannot be read. A missing
// ledger file seals none.
// copy: the ledger's bytes held for several such reads, read through it.
std::optional<WitnessesList> sealed_witnesses(const std::filesystem::path& ledger, LedgerCopy* copy = nullptr);

}  // namespace seal
