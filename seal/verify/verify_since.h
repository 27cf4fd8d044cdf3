#pragma once
// Verify since a checkpoint: exactly the answer of a full verify (the same problems in the same
// order), any problem about the checkpoint first, and plain lines beginning "checkpoint: " on
// what became of it. When a pin vouches for the checkpoint's exact bytes and agrees with the
// ledger, the verify goes on from the state the checkpoint carries and reads only the rows
// after it (the vouched road); otherwise it reads every row and still compares the checkpoint
// with the ledger (the full road). A clean verify may write a new checkpoint.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "seal/core/problem.h"
#include "seal/evidence/pin_record.h"
#include "seal/evidence/pins_folder.h"
#include "seal/ledger/ledger_row.h"
#include "seal/store/store.h"

namespace seal {

// What a verify since a checkpoint (or full_verify) found.
struct Outcome {
  Problems problems;
  std::vector<Window> windows;
  std::int64_t size = 0;
  std::vector<std::string> lines;
  bool advanced = false;               // a new checkpoint was written
  bool incremental = false;            // a checkpoint was there and agreed with the store
  std::int64_t parsed = 0;             // rows this verify parsed
  std::optional<std::string> trusted;  // the pin that vouched, when the carried state was used
  std::optional<std::string> written;  // the exact bytes of the checkpoint written
  bool read_all = true;                // false only on the vouched road
  std::int64_t backdated = 0;          // rows that claimed a time earlier than the row before

  // The checkpoint mark of the checkpoint written, for the pin made next; none without one.
  std::optional<CheckpointMark> pin_record() const;
};

struct SinceOptions {
  // The pins folder compared; without one no pin can vouch.
  std::optional<std::filesystem::path> against_pins{};
  std::optional<double> max_pin_age{};
  std::optional<std::int64_t> cadence{};
  // The pins folder a checkpoint may never lie in; none means against_pins.
  std::optional<std::filesystem::path> pins_home{};
  bool replace = true;  // off: only a missing checkpoint is written
  bool advance = true;  // off: nothing is written, and the lock is taken only if its file exists
  bool trust = true;    // off: no pin may vouch, every row is read
  // The caller's event that stops the wait for the checkpoint's lock (with advance off).
  std::function<bool()> abandoned{};
};

// Refused (std::invalid_argument) for a bad cadence and a checkpoint inside the pins folder;
// LockTimeout or Abandoned when the checkpoint's lock is not had.
Outcome verify_since(StoreCore& store, const std::filesystem::path& path, const SinceOptions& options = {});

// A full verify as the store's own verify runs it, with windows, size and parsed.
Outcome full_verify(StoreCore& store, const std::optional<std::filesystem::path>& against_pins = std::nullopt,
                    std::optional<double> max_pin_age = std::nullopt,
                    std::optional<std::int64_t> cadence = std::nullopt);

}  // namespace seal
