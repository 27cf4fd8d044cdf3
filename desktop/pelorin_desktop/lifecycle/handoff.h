#pragma once
// The agent's handoff: its four parts written to journal/HANDOFF.md and sealed at once, and
// the newest one carried into RESUME.md once when the session compacts or ends (or a dated
// line saying none was written). Nothing here writes a word the agent did not give.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/lifecycle/handoff_text.h"
#include "desktop/pelorin_desktop/lifecycle/sealed_append.h"

namespace desktop::lifecycle {

// Checks the parts given (as read from flags or a JSON file), appends the entry to
// journal/HANDOFF.md and seals it as "handoff"; gives the entry's heading line. Refused with
// nothing written: a folder without engine.json, a part that fails its check, a handoff file
// with an unsealed change, a store that does not check out.
std::string write_handoff(Engine& engine, const nlohmann::json& given, TimePoint now);

// For "compact" and "end": carries the newest handoff not carried yet into RESUME.md, or adds
// the dated no-handoff line, sealed as "lifecycle"; notes the carried heading in state's
// "handoff_used" (the lifecycle note's contents). Gives the one line saying what was done.
// Waits up to wait seconds for an edit of RESUME.md to be sealed by the running program.
std::string hand_over(Engine& engine, const std::string& event, nlohmann::json& state, TimePoint now, double wait,
                      const Sleep& sleep = real_sleep());

// The newest handoff of the engine file rel, or none; the read failure (a missing file too)
// raised as a desktop::Error of the system kind.
std::optional<Handoff> newest_handoff(Engine& engine, const std::string& rel = "RESUME.md");

}  // namespace desktop::lifecycle
