/*
 * Collects the problems that backups add to the status light. The rollback mark is looked at
 * first, then the backup and the restore drill are asked separately, so a failure in one check
 * does not keep the other from being heard.
 */
#include "desktop/pelorin_desktop/backup/backup_seam.h"

#include "desktop/pelorin_desktop/backup/drill_log.h"
#include "desktop/pelorin_desktop/backup/rollback_mark.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"

namespace desktop::backup {

StatusProblems status_problems(Engine& engine, TimePoint now) {
  StatusProblems problems;
  if (std::string mark = mark_problem(engine); !mark.empty()) problems.red.push_back(std::move(mark));
  const auto ask = [&](const auto& health_of, const std::string& failed) {
    try {
      const auto [kind, reason] = health_of();
      // Kinds other than "amber" add nothing, whatever reason comes with them.
      if (kind == "amber") problems.amber.push_back(reason);
    } catch (...) {
      const std::exception& e = caught_expected();
      const std::string why = e.what();
      problems.amber.push_back(failed + (why.empty() ? std::string("error") : why));
    }
  };
  ask([&] { return health(engine, now); }, std::string(UNCHECKED));
  ask([&] { return drill_health(engine, now); }, std::string(DRILL_UNCHECKED));
  return problems;
}

}  // namespace desktop::backup
