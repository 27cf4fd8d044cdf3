/*
 * Turns the lifecycle note's bytes into JSON and back, and reads or replaces the file in the jobs
 * folder. read_state passes through parse_state whether or not the read succeeded, so a caller
 * gets an object with a v equal to one and an events object in either case. write_state takes the
 * state as given and does not check its shape.
 */
#include "desktop/pelorin_desktop/lifecycle/lifecycle_note.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/jobs/jobs_file.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "seal/platform/plain_file.h"

namespace desktop::lifecycle {

nlohmann::json parse_state(std::string_view bytes) {
  const nlohmann::json empty = {{"v", 1}, {"events", nlohmann::json::object()}};
  if (!decode_utf8(bytes)) return empty;
  nlohmann::json state;
  try {
    state = strict_json(bytes);
  } catch (...) {
    caught_expected();
    return empty;
  }
  if (!state.is_object()) return empty;
  const auto v = state.find("v");
  // 1 and 1.0 both read as one; true does not.
  if (v == state.end() || !v->is_number() || *v != 1) return empty;
  const auto events = state.find("events");
  if (events == state.end() || !events->is_object()) return empty;
  // The parsed object goes back whole, not rebuilt from v and events, so other keys survive a read
  // followed by write_state.
  return state;
}

std::string state_text(const nlohmann::json& state) {
  return dump_json(state, JsonLayout{.sort_keys = true, .ensure_ascii = false}) + "\n";
}

nlohmann::json read_state(Engine& engine) {
  std::string bytes;
  try {
    bytes = read_plain_file_within(jobs::jobs_dir(engine) / std::string(LIFECYCLE_NOTE), STATE_FILE_MAX);
  } catch (...) {
    caught_expected();
    return parse_state("");
  }
  return parse_state(bytes);
}

void write_state(Engine& engine, const nlohmann::json& state) {
  jobs::write_jobs_file(engine, LIFECYCLE_NOTE, state_text(state));
}

}  // namespace desktop::lifecycle
