/*
 * Saves the chosen folder in the backup settings, makes one backup and then tries restoring it,
 * gathering a line about each step for the caller. Each step rests on the one before: a refused
 * save leaves by exception with no notes at all, and a failed backup returns early, so the drill
 * runs only after a backup that reported ok.
 */
#include "desktop/pelorin_desktop/setup/first_backup.h"

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/restore/restore_drill.h"

namespace desktop {

std::vector<std::string> first_backup(Engine& engine, const std::filesystem::path& folder,
                                      const std::optional<std::filesystem::path>& home, TimePoint now) {
  const backup::Settings saved = backup::save_settings(engine, folder.string(), std::nullopt, home);
  // Names the folder that the save returned, not the argument, which may still begin with "~".
  std::vector<std::string> notes{"backups go to " + saved.folder.string()};
  const backup::BackupResult first = backup::back_up(engine, now);
  if (!first.ok) {
    notes.push_back("the first backup did not happen: " + first.error);
    return notes;
  }
  notes.push_back("made the first backup");
  // The first drill proves at once that the backup restores.
  try {
    const restore::DrillResult drilled = restore::drill(engine, now);
    notes.push_back(drilled.line);
  } catch (...) {
    const std::exception& e = caught_expected();
    notes.push_back("the first restore drill did not run: " + backup::message_of(e));
  }
  return notes;
}

}  // namespace desktop
