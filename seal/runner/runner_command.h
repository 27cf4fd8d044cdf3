#pragma once
// The witness runner's command line: fold, fold-missing, pin and run over one store. The
// program's entry reads the settings and hands them in; nothing here reads the environment.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace seal {

// The settings the entry read: each none when unset or empty.
struct RunnerSettings {
  std::optional<std::string> root;              // SEAL_ROOT
  std::optional<std::string> pins;              // SEAL_PINS
  std::optional<std::string> receipts;          // SEAL_RECEIPTS
  std::optional<std::string> checkpoint;        // SEAL_CHECKPOINT
  std::optional<std::string> interval_setting;  // SEAL_PIN_INTERVAL_SECONDS
  // The pause between rounds, in seconds; a test hands in its own.
  std::function<void(int)> pause{};
};

inline constexpr const char* RUNNER_DESCRIPTION = "Fold and pin a sealed store.";

// The program's words after its name; the exit code.
int run_runner(const std::vector<std::string>& words, const RunnerSettings& settings, std::ostream& out,
               std::ostream& err);

// The seconds between rounds for a cadence: max(1, min(cadence / 2, 60)).
int pause_seconds(std::int64_t cadence);

}  // namespace seal
