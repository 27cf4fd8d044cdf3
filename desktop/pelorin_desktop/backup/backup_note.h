#pragma once
// The program's own note of its backup tries, backup_state.json at the top of the engine folder,
// left out of the seal: when the last try failed and why, the last success, the folder's size
// and the last prune line. It only ever makes the backup look worse: its age comes from the
// record.
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::backup {

// The note as on disk; an empty map when it is missing, unreadable, not JSON or not a map.
nlohmann::ordered_json read_state(Engine& engine);
// Merges the members into the note and writes it whole (two-blank indentation, non-ASCII as
// \u escapes, a final line feed); a write that fails is let go. Gives the note as merged.
nlohmann::ordered_json save_state(Engine& engine, const nlohmann::ordered_json& members);
// last_failed the time of the try, reason the message.
nlohmann::ordered_json record_failure(Engine& engine, TimePoint at, const std::string& reason);

}  // namespace desktop::backup
