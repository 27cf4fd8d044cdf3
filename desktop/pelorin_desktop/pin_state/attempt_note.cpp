/*
 * Keeps a JSON note in the engine folder: a write replaces it whole and raises any refusal, while
 * a read that fails for its bytes or their form gives an empty object.
 */
#include "desktop/pelorin_desktop/pin_state/attempt_note.h"

#include <system_error>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "seal/platform/whole_file.h"

namespace desktop::pins {

void write_state(Engine& engine, const nlohmann::json& note) {
  seal::WholeFileOptions options;
  options.temporary_name = std::string(ATTEMPT_TEMPORARY);
  // symlink_status does not follow links, so a link or a folder at the temporary name is left
  // alone. Errors go into ec and are not raised from here.
  options.clear_temporary = [](const std::filesystem::path& temporary) {
    std::error_code ec;
    if (std::filesystem::symlink_status(temporary, ec).type() == std::filesystem::file_type::regular)
      std::filesystem::remove(temporary, ec);
  };
  try {
    seal::write_whole_file(engine.root() / ATTEMPT_FILE, dump_json(note, SORTED_LINE) + "\n", options);
  } catch (const seal::WholeFileRefused& e) {
    system_failure(e.what());
  }
}

nlohmann::json read_state(Engine& engine) {
  std::string bytes;
  std::string why;
  if (read_plain(engine, engine.root() / ATTEMPT_FILE, STATE_FILE_MAX, bytes, why) != PlainRead::read)
    return nlohmann::json::object();
  try {
    nlohmann::json note = strict_json(bytes);
    // Valid JSON of another kind, such as a list, falls through to the empty object, so callers
    // can look up keys without testing the type.
    if (note.is_object()) return note;
  } catch (const Error&) {
  }
  return nlohmann::json::object();
}

}  // namespace desktop::pins
