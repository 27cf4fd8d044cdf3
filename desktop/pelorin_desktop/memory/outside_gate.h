#pragma once
// The outside-read gate: whether a fact the agent adds now may land live, or waits for the
// person because a session read content from outside. It fails closed and never raises for what
// it finds.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::memory {

struct GateWait {
  std::vector<std::string> tools;  // never empty
  std::optional<std::string> since;
  std::vector<std::string> sessions;
  std::optional<std::string> session;
  bool gone = false;  // the note is gone, or the log cannot be read
};

// No value when the agent's new fact may land live; otherwise why it waits.
std::optional<GateWait> outside_read(Engine& engine);

}  // namespace desktop::memory
