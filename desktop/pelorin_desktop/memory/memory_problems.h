#pragma once
// Memory's share of the engine folder's verdict: red and amber sentences about the index, the
// facts, the outside-read gate, the declines and the mistakes log. It judges only what it can
// read, and writes nothing.
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::memory {

inline constexpr std::chrono::hours PENDING_STALE{24 * 7};

struct MemoryProblems {
  std::vector<std::string> red;
  std::vector<std::string> amber;
};

// The sentences, each list in its fixed order; now is when the check began.
MemoryProblems problems(Engine& engine, TimePoint now);

}  // namespace desktop::memory
