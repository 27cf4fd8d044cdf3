#pragma once
// The asker's side for a process that must not pin beside the running program: one request
// written when none waits, and the answer under its id looked for until the wait runs out.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::pin_request {

struct AskClocks {
  // Seconds on the monotonic clock; empty: the system's.
  std::function<double()> monotonic{};
  // The pause between looks; empty: the thread sleeps.
  std::function<void(double seconds)> pause{};
};

struct Asked {
  bool already_waiting = false;            // a request stood there, so nothing was written
  std::optional<nlohmann::json> answer{};  // the answer object's answer; none: no answer in time
};

// Writes a request (raising as write_atomic does when it cannot be written) and looks for its
// answer at once and after each pause of step seconds, until wait seconds have passed.
Asked ask(const Engine& engine, TimePoint now, double wait, double step, const AskClocks& clocks = {});

}  // namespace desktop::pin_request
