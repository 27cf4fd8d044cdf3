#pragma once
// jobs/lifecycle.json, the lifecycle command's own note (never sealed): when each event last
// ran, the model of the last start that named one, and the heading of the newest handoff already
// carried into RESUME.md. Any key this version does not know is kept as it is.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::lifecycle {

inline constexpr std::string_view LIFECYCLE_NOTE = "lifecycle.json";

// The note of these bytes; {"v": 1, "events": {}} for bytes that are not UTF-8 JSON holding an
// object with v 1 and an events object.
nlohmann::json parse_state(std::string_view bytes);
// The note's bytes: keys sorted, ", " and ": ", non-ASCII raw, a line feed at the end.
std::string state_text(const nlohmann::json& state);

// The note of the engine folder; a missing or unreadable note is the empty one.
nlohmann::json read_state(Engine& engine);
// Replaces the note whole (the jobs folder's write rule); the failure raised.
void write_state(Engine& engine, const nlohmann::json& state);

}  // namespace desktop::lifecycle
