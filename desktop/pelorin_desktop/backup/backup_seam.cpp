#include "desktop/pelorin_desktop/backup/backup_seam.h"

namespace desktop::backup {

std::pair<std::string, std::string> line(const nlohmann::json&, TimePoint) { return {"never", "Not backed up yet"}; }

DrillResult drill(Engine&, TimePoint) {
  return {false, "FAILED", {std::string(NOT_PICKED)}, false, "FAILED: " + std::string(NOT_PICKED)};
}

StatusProblems status_problems(Engine& engine, TimePoint now) {
  StatusProblems problems;
  try {
    const auto [kind, reason] = health(engine, now);
    if (kind == "amber") problems.amber.push_back(reason);
  } catch (const std::exception& e) {
    const std::string why = e.what();
    problems.amber.push_back(std::string(UNCHECKED) + (why.empty() ? std::string("error") : why));
  }
  return problems;
}

WeeklyPin run_weekly(Engine&, TimePoint) { return {0, "ok", std::string(PIN_OFF)}; }

}  // namespace desktop::backup
