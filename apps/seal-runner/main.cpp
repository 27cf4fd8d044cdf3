// seal-runner: folds finished days, beats and pins one store on a schedule. The settings are
// read here, once, and handed down.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "seal/runner/runner_command.h"

namespace {

std::optional<std::string> setting(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  seal::RunnerSettings settings;
  settings.root = setting("SEAL_ROOT");
  settings.pins = setting("SEAL_PINS");
  settings.receipts = setting("SEAL_RECEIPTS");
  settings.checkpoint = setting("SEAL_CHECKPOINT");
  // The cadence setting counts when it is set at all: an empty value is refused as not a number.
  if (const char* interval = std::getenv("SEAL_PIN_INTERVAL_SECONDS")) settings.interval_setting = interval;
  return seal::run_runner(std::vector<std::string>(argv + 1, argv + argc), settings, std::cout, std::cerr);
}
