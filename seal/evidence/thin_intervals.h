#pragma once
// Thin intervals: ranges of rows whose first witnessed head had fewer confirmations than
// the k floor of the sealed witnesses lists, whether a later head that reached its floor
// healed them, and how long they were exposed. Information lines only; the receipts and
// cosignature problems found on the way are handed back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "seal/core/problem.h"
#include "seal/evidence/signed_note.h"

namespace seal {

class StoreCore;

// One witnesses list as sealed.
struct Listed {
  std::int64_t row = 0;
  std::int64_t k = 0;
  std::vector<std::string> keys;  // witness key ids and the SHA-256 hex of each cosigner's key
  std::vector<NoteKey> cosigners;
};

// One confirmation of head n by an identity; time in seconds since the epoch, if known.
struct Vote {
  std::string key;
  std::int64_t n = 0;
  std::optional<std::int64_t> time;
};

struct Interval {
  std::int64_t first = 0, last = 0, votes = 0, floor = 0;
  std::optional<std::int64_t> healed_by, healed_at;
  std::int64_t rows = 0;
  std::optional<std::int64_t> seconds;
};

struct Found {
  std::vector<Interval> intervals;
  std::vector<std::string> lines;
  std::optional<std::pair<std::int64_t, std::int64_t>> full;  // (n, floor) of the newest full head
};

// "%Y-%m-%dT%H:%M:%SZ" in UTC, or "an unknown time".
std::string stamp(const std::optional<std::int64_t>& seconds);

// For each head n, its counted keys with their earliest times.
std::vector<std::pair<std::int64_t, std::vector<std::pair<std::string, std::optional<std::int64_t>>>>> counted(
    const std::vector<Listed>& lists, const std::vector<Vote>& votes, const std::string& named);

// The arithmetic alone.
Found intervals(std::int64_t size, const std::function<std::optional<std::int64_t>(std::int64_t)>& row_time,
                const std::vector<Listed>& lists, const std::vector<Vote>& votes, const std::string& named,
                std::int64_t now);

// Every witnesses list the ledger sealed, in ledger order; rows that do not read are left out.
std::vector<Listed> lists_of(const std::filesystem::path& ledger);

// Seconds since the epoch of a store timestamp or a contract time; none for anything else.
std::optional<std::int64_t> seconds_of(const std::string& text);

// The receipts, the lists and (with an export) the cosignatures, counted over every
// witnessed head. The caller has tested the settings and gives the namespace they settled.
std::pair<Found, Problems> gather(StoreCore& store, const std::filesystem::path& receipts,
                                  const std::filesystem::path& statement, const std::string& witness_key_id,
                                  const std::string& ns, const std::optional<std::filesystem::path>& witness_export);

}  // namespace seal
