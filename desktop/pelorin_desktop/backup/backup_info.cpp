/*
 * Builds the Backup page as one JSON object in stages, each resting on less certain ground than
 * the one before. The words drawn from the standing note go in first, then the settings, then the
 * point list. A stage that throws therefore leaves the earlier members in place, and only a
 * settings failure ends the page early.
 */
#include "desktop/pelorin_desktop/backup/backup_info.h"

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_line.h"
#include "desktop/pelorin_desktop/backup/backup_seam.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"

namespace desktop::backup {
namespace {

// A missing key, a null and a number all come out as an empty string, so the page carries the
// member in each case.
std::string text_member(const nlohmann::json& note, const char* key) {
  const auto found = note.find(key);
  return found != note.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

nlohmann::json info(Engine& engine, TimePoint now) {
  const nlohmann::json note = standing(engine);
  const auto [kind, words] = line(note, now);
  // The same note and the same now go to line and last_text, so the two texts cannot disagree
  // about the backup's age.
  nlohmann::json page{{"kind", kind},
                      {"line", words},
                      {"reason", text_member(note, "reason")},
                      {"pruned", text_member(note, "pruned")},
                      {"last_text", last_text(note, now)}};
  Settings settings;
  try {
    settings = read_settings(engine);
  } catch (...) {
    const std::exception& e = caught_expected();
    page["ok"] = false;
    page["error"] = message_of(e);
    // The page has no folder, limit_bytes or points member here, so a reader has to look at ok
    // before using them.
    return page;
  }
  page["ok"] = true;
  page["folder"] = settings.folder.string();
  page["chosen"] = settings.chosen;
  page["limit_bytes"] = settings.limit_bytes;
  page["use_text"] = size_text(Store(settings.folder).use()) + " of " + size_text(settings.limit_bytes);
  page["last_ok"] = text_member(note, "last_ok");
  nlohmann::json list = nlohmann::json::array();
  try {
    for (const PointRow& row : points(engine)) {
      list.push_back({{"name", row.name},
                      {"point", row.point ? nlohmann::json(*row.point) : nlohmann::json(nullptr)},
                      {"made", row.made ? nlohmann::json(*row.made) : nlohmann::json(nullptr)},
                      {"when", row.when},
                      {"files", row.files},
                      {"trusted", row.trusted},
                      {"problem", row.problem}});
    }
  } catch (...) {
    const std::exception& e = caught_expected();
    // Rows already pushed are dropped, so a partial list is not taken for the whole one.
    list = nlohmann::json::array();
    page["error"] = message_of(e);
  }
  page["points"] = list;
  return page;
}

}  // namespace desktop::backup
