#pragma once
// The pin step: the record of the ledger's head, tree root and latest fold, built while the
// store's lock is held, then kept through a sink after the lock is let go, with the
// newest-pin pointer moved to it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "seal/contract/canonical.h"
#include "seal/evidence/pin_record.h"
#include "seal/store/store.h"
#include "seal/witness/pin_sinks.h"

namespace seal {

// What the pin step reads of the store, all under one hold of the store's lock.
struct PinSnapshot {
  std::string at;                     // the store clock's time, in the store's time form
  std::int64_t n = 0;                 // rows in the ledger
  std::optional<Json> last_row;       // the last row as read; none when the last line is no readable row
  std::string root;                   // the tree root over the n rows
  std::optional<Json> last_fold;      // the last line of folds.jsonl as read (null: it does not read), if any
  std::int64_t last_fold_index = -1;  // its 0-based line number
};

// The record a snapshot gives, under the namespace and with the checkpoint mark given.
// Refused, with nothing written, when the ledger's tip or latest fold gives no readable pin.
Json pin_record(const PinSnapshot& snapshot, const std::string& ns,
                const std::optional<CheckpointMark>& checkpoint = std::nullopt);

struct PinKept {
  std::filesystem::path path;
  Json record;
};

// Keeps the record through the sink, or in the pins folder alone without one, and, with point
// on, points the pointer at it when the pin landed in the pins folder itself (a pointer that
// cannot be written is left for the next pin). With point off the pointer keeps naming the
// pin it named: a pin made over a ledger a verify found problems in must not become the one
// the gate compares.
PinKept keep_pin(const Json& record, const std::filesystem::path& pins_folder, Sink* sink = nullptr, bool point = true);

struct PinOptions {
  std::optional<std::filesystem::path> pins_folder{};  // default: the store's pins folder
  std::optional<CheckpointMark> checkpoint{};
  Sink* sink = nullptr;
  std::optional<std::string> ns{};  // the namespace given
  bool point = true;                // off: the newest-pin pointer is left as it is
};

// The whole step over a store, under one hold of the store's lock: a store with rows that
// sealed no namespace first seals one (the one given, else the one its pins and receipts
// prove, else its folder's name) as a pause and its resume, which stand even when the pin is
// then refused; the namespace by the namespace rule (a ledger naming two namespaces, or none
// to be had, is refused); the snapshot and the record. The files are written after the lock
// is let go.
PinKept pin(StoreCore& store, const PinOptions& options = {});

// What the pin step reads of the store; the caller holds the store's lock. The root comes
// from the store's leaf cache, so a store object kept across pins parses each row once, and
// the last row from the ledger's end alone.
PinSnapshot snapshot_locked(StoreCore& store);

// The store's own pins folder when it names one, else SEAL_PINS when set and not empty,
// else "pins" in the store folder.
std::filesystem::path default_pins_dir(const StoreCore& store);

}  // namespace seal
