/*
 * Keeps the backup note by reading it, merging members and writing it back whole. Both reading and
 * writing swallow expected failures, so a damaged or unwritable note does not stop the backup work
 * that calls here.
 */
#include "desktop/pelorin_desktop/backup/backup_note.h"

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/whole_write.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::backup {

nlohmann::ordered_json read_state(Engine& engine) {
  try {
    nlohmann::ordered_json note =
        strict_json_ordered(read_plain_file_within(engine.root() / BACKUP_STATE, STATE_FILE_MAX));
    if (note.is_object()) return note;
  } catch (...) {
    caught_expected();
  }
  return nlohmann::ordered_json::object();
}

nlohmann::ordered_json save_state(Engine& engine, const nlohmann::ordered_json& members) {
  nlohmann::ordered_json note = read_state(engine);
  // Only the given members change. After record_failure an earlier last_ok in the note is still
  // there, and the backup line can compare the two times.
  for (const auto& [key, value] : members.items()) note[key] = value;
  try {
    write_whole(engine.root() / BACKUP_STATE, dump_json(note, INDENTED_ESCAPED) + "\n");
  } catch (...) {
    caught_expected();
    // The note is the program's own; the record keeps what matters.
  }
  // When the write failed, the caller still gets the merged members, though the file does not hold
  // them.
  return note;
}

nlohmann::ordered_json record_failure(Engine& engine, TimePoint at, const std::string& reason) {
  nlohmann::ordered_json members;
  members["last_failed"] = ts_text(at);
  members["reason"] = reason;
  return save_state(engine, members);
}

}  // namespace desktop::backup
