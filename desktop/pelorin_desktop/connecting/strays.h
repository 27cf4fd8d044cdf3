#pragma once
// The uninstall clean-up: the pointer block and the program's hooks taken out of Claude Code's
// user files (.claude/CLAUDE.md and .claude/settings.json in the home folder) when no
// connection record names them. It plans everything before it writes anything, and stops,
// changing nothing, at anything it cannot tell apart, so no agent tool is left starting a
// program that is gone without the person knowing.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/connecting/connect_report.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::connecting {

struct StrayWrite {
  std::filesystem::path path;
  std::string before;
  std::string after;
};

// The files the clean-up would rewrite, with their bytes before and after; reads only.
// Refuses (ConnectError) with the sentence saying what to take out by hand.
std::vector<StrayWrite> plan_strays(const std::filesystem::path& home, const std::vector<std::string>& own,
                                    System system = this_system());

// Carries the plan out: backs the planned files up under the engine folder at root (made
// again, private, when gone), seals the backup as the person's, writes each file whole. An
// empty report when nothing was planned.
Report take_out_strays(Engine& engine, const std::filesystem::path& home, const std::vector<std::string>& own,
                       const Clock& clock = system_clock(), System system = this_system());

}  // namespace desktop::connecting
