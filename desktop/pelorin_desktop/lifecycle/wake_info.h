#pragma once
// The Wake page's record: what an agent reads when it wakes, as the person sees it (the status
// with when it was checked, the newest heartbeat entry, the backup's line, the top of RESUME.md
// and the health section).
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/lifecycle/health.h"

namespace desktop::lifecycle {

struct WakeInfo {
  std::string state, line, checked;
  BackupLine backup;
  bool heartbeat_found = false;
  std::string heartbeat_text, heartbeat_age;
  bool resume_found = false;
  std::string resume_text;
  std::vector<HealthItem> health;

  // {"status": {state, line, age}, "backup": {kind, line, last_ok}, "heartbeat": {found, text,
  // age}, "resume": {found, text}, "health": [{key, line, since, age, choice}]}.
  nlohmann::json as_json() const;
};

// root none: no engine folder could be found. The status is judged now, failing closed; the
// health items are recorded in jobs/health.json.
WakeInfo wake_info(Engine* engine, const Check& check, TimePoint now, const HealthSources& sources);

}  // namespace desktop::lifecycle
