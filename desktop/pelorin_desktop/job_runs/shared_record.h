#pragma once
// What a short run believes of the running program for the engine folder: the files its
// watcher has pending (with when it first saw each), the files it holds for the person and the
// light it shows.
// Believed only while the program holds the single-instance lock as the process its held note
// names and has finished its look at the folder at its start; otherwise there is none, and none
// never makes a verdict milder.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"

namespace desktop::runs {

struct SharedRecord {
  PathSet held{};
  std::map<std::string, TimePoint, std::less<>> pending{};
  // None when its note carries no light.
  std::optional<Status> light{};
};

// Whether a program runs for the folder at all (it holds the single-instance lock), and its
// shared record when that is believed.
struct RunningProgram {
  bool running = false;
  std::optional<SharedRecord> record{};
};

using RunningProgramSource = std::function<RunningProgram(Engine& engine)>;

// The running program as the single-instance lock and its held note say.
RunningProgram running_program(Engine& engine);

}  // namespace desktop::runs
