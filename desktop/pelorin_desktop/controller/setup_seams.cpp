/*
 * Fills in the steps that engine setup leaves open, joining it to the backup, restore and guard
 * code through a set of callables. The backup check only tests a folder and refuses by throwing,
 * while the first backup saves the settings, makes a copy and then tries to restore from it. Its
 * failures after the settings are saved come back as notes for the report. The other two callables
 * list held paths as plain strings.
 */
#include "desktop/pelorin_desktop/controller/setup_seams.h"

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/backup/target_check.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"
#include "desktop/pelorin_desktop/restore/restore_drill.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"

namespace desktop {

SetupSeams engine_setup_seams(const std::optional<std::filesystem::path>& home) {
  SetupSeams seams;
  // The home folder is captured by value, since the callables are used after this function has
  // returned and its reference may be gone.
  seams.check_backup = [home](const std::filesystem::path& folder, Engine& engine) {
    backup::check_target(engine, folder.string(), home);
  };
  seams.first_backup = [home](const std::filesystem::path& folder, Engine& engine, TimePoint now) {
    // Saving can still refuse (the store must check out); a backup that did not happen is a note.
    const backup::Settings saved = backup::save_settings(engine, folder.string(), std::nullopt, home);
    // Names the folder as the saved settings hold it, not as it was passed in.
    std::vector<std::string> notes{"backups go to " + saved.folder.string()};
    const backup::BackupResult first = backup::back_up(engine, now);
    // Returns before the drill, which would have no new backup to restore from.
    if (!first.ok) {
      notes.push_back("the first backup did not happen: " + first.error);
      return notes;
    }
    notes.push_back("made the first backup");
    // The first drill proves at once that the backup restores; a drill that failed is a note.
    try {
      const restore::DrillResult drilled = restore::drill(engine, now);
      notes.push_back(drilled.line);
    } catch (...) {
      notes.push_back("the first restore drill did not run: " + backup::message_of(caught_expected()));
    }
    return notes;
  };
  seams.always_held = [](Engine& engine) {
    const PathSet held = always_held(engine);
    return std::vector<std::string>(held.begin(), held.end());
  };
  seams.held_even_unsealed = [](Engine& engine) {
    const std::set<std::string> held = guard::held(engine);
    return std::vector<std::string>(held.begin(), held.end());
  };
  return seams;
}

}  // namespace desktop
