#pragma once
// One round of the witness runner: a heartbeat when one is due, the folds of every finished
// day, the decision log's tip sealed when a day was folded, a verify, and a pin when one is
// due or a day was folded.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "seal/ledger/ledger_row.h"
#include "seal/store/store.h"
#include "seal/verify/verify_since.h"
#include "seal/witness/pin_sinks.h"

namespace seal {

inline constexpr std::int64_t DEFAULT_PIN_INTERVAL_SECONDS = 3600;

// What one round did.
struct Round {
  std::vector<nlohmann::json> folded;         // the folds appended, in day order
  std::optional<std::filesystem::path> path;  // the pin written
  std::optional<Outcome> found;               // the round's verify; none when no pin was due
  std::optional<std::string> refused;         // heartbeat's, else folding's; then tip's and pin's
  std::vector<SinkProblem> sink_problems;     // second places the pin did not reach
  std::optional<std::string> skipped;         // why no pin was made
  std::optional<std::string> decisions;       // the tip sealing's line
  // The pin was made over a verify that found problems, so the newest-pin pointer was left
  // naming the pin before it.
  bool pointer_kept = false;
};

// The line a round prints when it kept the pointer back.
inline constexpr const char* POINTER_KEPT_LINE =
    "pin: the verify found problems, so the newest-pin pointer still names the last pin made over a clean verify";

// The store's heartbeat with the interval; the row, or none when no beat was due.
std::optional<Row> beat(StoreCore& store, std::int64_t interval);

// The decision log's tip sealed into the ledger when a folder is named and a day was folded:
// the tip's line or none, and the refusal or none (never raised).
std::pair<std::optional<std::string>, std::optional<std::string>> seal_decisions(
    StoreCore& store, const std::optional<std::filesystem::path>& decisions, const std::vector<nlohmann::json>& folded);

// True when the pins folder holds no readable pin, or the newest is at least one interval old
// by now, or is dated after now.
bool pin_due(const std::filesystem::path& pins_folder, Moment now, std::int64_t interval);

// The skip sentence for a paused store with rows that sealed no namespace; none otherwise.
std::optional<std::string> pin_skipped(StoreCore& store);

// The checkpoint the rounds keep, or none, and a note to print once or none. Refused for a
// checkpoint named inside the pins folder or the store folder.
std::pair<std::optional<std::filesystem::path>, std::optional<std::string>> checkpoint_for(
    const StoreCore& store, const std::filesystem::path& pins_folder,
    const std::optional<std::filesystem::path>& named);

// The mirror sink over the pins folder and the second places, and the notes to print once.
std::pair<MirrorSink, std::vector<std::string>> mirror_for(StoreCore& store, const std::filesystem::path& pins_folder,
                                                           const std::vector<std::filesystem::path>& places,
                                                           const std::optional<std::string>& ns);

// The round's verify: since the checkpoint when there is one, else a full one; pins compared
// only when the pins folder holds a ".json" file.
Outcome verify_round(StoreCore& store, const std::filesystem::path& pins_folder,
                     const std::optional<std::filesystem::path>& checkpoint, std::int64_t cadence);

struct RoundOptions {
  bool heartbeat = true;
  std::optional<std::filesystem::path> checkpoint{};
  std::optional<std::int64_t> cadence{};  // default: the interval
  MirrorSink* sink = nullptr;
  std::optional<std::string> ns{};
  std::optional<std::filesystem::path> decisions{};
};

Round run_round(StoreCore& store, const std::filesystem::path& pins_folder, std::int64_t interval,
                const RoundOptions& options = {});

struct OnceOptions {
  bool heartbeat = false;
  MirrorSink* sink = nullptr;
  std::optional<std::string> ns{};
  std::optional<std::filesystem::path> decisions{};
};

// One round without verify for a caller that wants failures raised: a skip or a kept refusal
// as Refused, sink problems as SinkFailed. The folds and the pin's path.
std::pair<std::vector<nlohmann::json>, std::optional<std::filesystem::path>> run_once(
    StoreCore& store, const std::filesystem::path& pins_folder, std::int64_t interval, const OnceOptions& options = {});

}  // namespace seal
