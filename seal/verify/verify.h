#pragma once
// Verify: the store's full check. Every ledger row is judged by the row passes, then the day
// folds, the notes folder, each note's file and the files with no row, and, when asked, the
// pins kept outside the store, in that fixed order. It never stops at the first finding and
// never raises for what it finds; an empty list means the store passed. A store folder that
// is not there is never a pass.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "seal/core/problem.h"
#include "seal/evidence/pins_folder.h"
#include "seal/ledger/ledger_row.h"
#include "seal/store/day_folds.h"
#include "seal/store/store.h"
#include "seal/tree/hash_tree.h"
#include "seal/verify/removed_root.h"
#include "seal/verify/verifier.h"

namespace seal {

struct VerifyOptions {
  // A pins folder to compare the ledger and its folds with.
  std::optional<std::filesystem::path> against_pins{};
  // Seconds: also fail when the newest pin is older.
  std::optional<double> max_pin_age{};
  // Seconds silence is judged by; none for the setting.
  std::optional<std::int64_t> cadence{};
  // The pins already read from against_pins, the only ones compared; none: every pin there.
  std::optional<PinsRead> pins_read{};
  // Also take the SHA-256 of the ledger's first this many bytes, from the same read.
  std::optional<std::int64_t> prefix_mark{};
  // Notes whose file checks the caller vouches for (VerifyArgs::vouched); none: check all.
  std::function<bool(const std::string& path, std::int64_t row)> vouched{};
  // Where entries may have been made since (VerifyArgs::new_entries); none: walk every folder.
  std::optional<std::set<std::string>> new_entries{};
  // Threads that check the notes' files; none: decided from the number of notes.
  std::optional<int> note_threads{};
  // The caller's hold of this store's lock, its lock file held: the verify reads under it and
  // takes no hold of its own. None: the verify holds the lock itself.
  const StoreCore::Hold* held = nullptr;
};

// What one verify found, with what a report shows beside the problems.
struct VerifyOutcome {
  Problems problems;
  std::vector<Window> windows;
  std::int64_t size = 0;       // rows read
  std::int64_t backdated = 0;  // rows that claimed a time earlier than the row before
  // The ledger as this verify read it, for a caller that compares or records it without
  // reading it again: the store's leaf cache as the read left it (none when the store folder
  // was not there), the notes' newest rows, the days, and the hex SHA-256 of the first
  // prefix_mark bytes (none when the file is shorter or none was asked).
  std::shared_ptr<const LeafCache> cache;
  NoteTips last;
  Days days;
  std::optional<std::string> prefix_digest;
};

Problems verify(StoreCore& store, const VerifyOptions& options = {});
VerifyOutcome verify_outcome(StoreCore& store, const VerifyOptions& options = {});

// The verifier's result for the ledger as it is now, brought up to date through the store's
// leaf cache, which keeps the verifier between calls: only rows added since the last call are
// parsed. The caller holds the store's lock. A last line with no line ending is judged on a
// copy and never enters what is carried. With a mark, the same read also takes the SHA-256 of
// the ledger's first mark bytes.
struct CheckedLedger {
  VerifierResult result;
  std::int64_t backdated = 0;
  std::shared_ptr<const LeafCache> cache;    // the store's cache as it was brought up to date
  std::optional<std::string> prefix_digest;  // of the first bytes a caller marked, from that read
};
CheckedLedger checked_ledger(StoreCore& store, std::optional<std::int64_t> cadence = std::nullopt,
                             std::optional<std::int64_t> mark = std::nullopt);
// The same for a caller that needs only the notes' newest rows, the windows and the waiting
// notes, which no cadence changes: the verifier the store keeps, whatever its cadence, else
// one for the setting, else (when the setting does not read) one for the fixed cadence.
CheckedLedger checked_ledger_any(StoreCore& store);
// The verifier's result with the cache's cut-off last line, when there is one, judged on a
// copy of what the verifier carries.
VerifierResult result_with_tail(const Verifier& verifier, const LeafCache& cache);
// What the verifier kept in the cache carries after its last complete row (Verifier::state),
// or none when the cache keeps no verifier.
std::optional<Json> kept_verifier_state(const LeafCache& cache);

}  // namespace seal
