/*
 * Proves that a backup can be restored by running restore_to() into a fresh folder under the
 * engine's own drill folder, then removing it. Failures of the restore are turned into a dated
 * outcome line, which is logged through the backup log code. The cleanup runs before the line is
 * finished, so a folder that would not go can be reported with it, and each new drill first clears
 * what earlier ones left.
 */
#include "desktop/pelorin_desktop/restore/restore_drill.h"

#include <system_error>

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/drill_log.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "desktop/pelorin_desktop/restore/restore_to.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "seal/platform/link_safety.h"

namespace desktop::restore {
namespace fs = std::filesystem;

// The retry walks parents before their contents, so a folder is given its owner's rights before
// the iterator steps into it.
std::optional<std::string> remove_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (!ec) return std::nullopt;
  std::error_code walk;
  for (fs::recursive_directory_iterator it(folder, walk); !walk && it != fs::recursive_directory_iterator();
       it.increment(walk)) {
    std::error_code look;
    // Setting permissions on a link would change its target, which may lie outside the folder.
    if (!it->is_symlink(look)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::replace, look);
  }
  ec.clear();
  fs::remove_all(folder, ec);
  if (!ec) return std::nullopt;
  return ec.message();
}

DrillResult drill(Engine& engine, TimePoint now, const std::optional<fs::path>& from) {
  DrillResult result;
  std::optional<fs::path> temporary;
  try {
    const fs::path drills = engine.root() / DRILL_DIR;
    const std::optional<seal::FileStatus> there = seal::look(drills);
    if (there && seal::is_link_status(*there))
      throw RestoreError("restore_drill_tmp is a link, and a drill never follows one");
    if (!there) make_private_dir(drills);
    // Leftovers go before the new folder is made, since it bears the same prefix and would be
    // removed too. A leftover that still will not go does not stop the drill.
    std::error_code ec;
    for (fs::directory_iterator it(drills, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if (it->path().filename().string().starts_with("drill-")) remove_folder(it->path());
    // Set only once the folder exists, so the handlers below know whether there is anything to
    // remove.
    temporary = make_private_dir(drills / ("drill-" + random_hex(12)));
    const RestoreToResult restored =
        restore_to({.live = &engine, .dest = *temporary / "engine", .from = from, .drill = true}, now);
    result.ok = restored.ok;
    result.point = restored.point;
    result.problems = restored.problems;
    result.line = restored.line;
  } catch (const StoreBusy&) {
    // A busy store says nothing about the backup, so it is passed on and not recorded as a failed
    // drill.
    if (temporary) remove_folder(*temporary);
    throw;
  } catch (const Error& e) {
    result.problems = {backup::message_of(e)};
    result.line = "restore failed: " + backup::message_of(e);
  } catch (const std::system_error& e) {
    result.problems = {backup::message_of(e)};
    result.line = "restore failed: " + backup::message_of(e);
  } catch (...) {
    if (temporary) remove_folder(*temporary);
    throw;
  }
  result.outcome = result.ok ? "passed" : "failed";
  if (temporary) result.left_behind = remove_folder(*temporary);

  // The point is read only on success, and restore_to() sets it before it can set ok. On failure
  // the first problem is quoted, or the whole line when there is none.
  const std::string stamp = backup::drill_stamp(now);
  const std::string dated =
      result.ok ? stamp + " restore drill passed: point " + std::to_string(*result.point) +
                      " restored into a temporary folder and verified"
                : stamp + " restore drill FAILED: " + (result.problems.empty() ? result.line : result.problems.front());
  result.line = dated;
  try {
    backup::log_drill(engine, dated, result.ok, now, result.point);
    result.logged = true;
  } catch (const StoreBusy&) {
    throw;
  } catch (...) {
    // A line that could not be logged leaves ok and the outcome as the restore made them; only
    // logged stays false.
    const std::exception& e = caught_expected();
    result.line += "; the line could not be logged: " + backup::message_of(e);
  }
  // Added after the logging, so this remark reaches the caller but not the log.
  if (result.left_behind)
    result.line +=
        "; the temporary folder could not be removed yet, the next drill tries again: " + *result.left_behind;
  return result;
}

}  // namespace desktop::restore
