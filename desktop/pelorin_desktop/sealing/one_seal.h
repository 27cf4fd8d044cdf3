#pragma once
// The one way the desktop seals a new version of an engine file, or its removal, into the
// engine store: the pending marker first, the ledger checked at the head saved outside it,
// the first-row gate, the sealed copy, the row, the saved head, the marker taken away, and
// one line in seal_log.txt. A stop at any moment leaves what the next pass finishes, clears
// or sets aside.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// The steps a seal reports after it made each, for crash tests: "marker", "copy", "row",
// "head", "unmark".
using AfterStep = std::function<void(std::string_view step)>;

struct SealArgs {
  // Fields the caller adds to the row.
  nlohmann::json extra = nlohmann::json::object();
  // Gives the bytes under the lock instead of data (none refuses); with live, they are also
  // written to that file whole before the seal.
  std::function<std::optional<std::string>()> decide{};
  std::optional<std::filesystem::path> live{};
  AfterStep after_step{};
};

// What a whole seal answers: the row as appended, and why its seal_log.txt line could not be
// appended, when it could not. A log failure never makes a whole seal a failure.
struct SealAnswer {
  nlohmann::json row;
  std::optional<std::string> log_failure;
};

// Seals data as the new version of the engine file rel, as by's write. Refused (desktop::Error,
// refused, or the store's refusal) with nothing written before step 9; a lock not had in time
// is the lock's own time-out.
SealAnswer seal_file(Engine& engine, const std::string& rel, std::string_view data, const std::string& by,
                     const SealArgs& args = {});

// Seals that rel is gone, as by's removal with its reason.
SealAnswer seal_removal(Engine& engine, const std::string& rel, const std::string& by, const std::string& reason,
                        const nlohmann::json& extra = nlohmann::json::object(), const AfterStep& after_step = {});

// The sentence refusing a seal while the marker is there.
inline constexpr std::string_view MARKER_FIRST = "seal_pending.json is there: an unfinished seal comes first";

}  // namespace desktop
