#pragma once
// The ledger and its day folds compared with the pins: which pins disagree with the ledger,
// which are out of order or misdated, whether the newest is stale, and how far they reach.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "seal/contract/canonical.h"
#include "seal/core/problem.h"
#include "seal/evidence/pin_view.h"
#include "seal/evidence/pins_folder.h"
#include "seal/ledger/timestamp.h"
#include "seal/store/day_folds.h"

namespace seal {

// What a checkpoint already settled for a pin: its tip and root, and its dates.
struct Settled {
  bool tip = false;
  bool dated = false;
};
using SettledAnswer = std::function<Settled(const PinEntry&)>;

// Why row n - 1 is not the tip a pin recorded, or none.
std::optional<std::string> tip_problem(const PinView& view, std::int64_t n, const std::string& chain);

// The first reason the ledger and folds disagree with one pin, or none. folds are the lines
// of folds.jsonl as read.
std::optional<std::string> disagreement(const PinView& view, const std::vector<FoldLine>& folds, const PinRecord& pin,
                                        bool tip_settled = false);

// A PIN_MISDATED problem when the pin's time falls outside the rows around its tip.
std::optional<Problem> misdated(const PinView& view, const std::string& name, const PinRecord& pin);

struct PinCheckOptions {
  std::optional<Moment> now{};      // given together with max_age
  std::optional<double> max_age{};  // seconds
  std::optional<PinsRead> pins{};   // instead of reading every pin of the folder
  SettledAnswer settled{};
};

// Every problem the pins find, in order: each unreadable pin, then at most one
// PIN_DISAGREES, PINS_OUT_OF_ORDER, PIN_MISDATED and PINS_STALE.
Problems pin_problems(const PinView& view, const std::vector<FoldLine>& folds, const std::filesystem::path& pins_folder,
                      const PinCheckOptions& options = {});

// "pins: newest pin ... no pin has seen" for a ledger of rows rows, or none when no pin reads.
std::optional<std::string> pin_status(std::int64_t rows, const std::filesystem::path& pins_folder, Moment now);

// The time of the newest readable pin, or none.
std::optional<std::string> latest_pin_ts(const std::filesystem::path& pins_folder);

}  // namespace seal
