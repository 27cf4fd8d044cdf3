/*
 * Turns a HeldRecord into the held note's JSON text and back, and decides when a reader may
 * believe it. The writing side goes through held_note_text, either straight with write_held_note
 * or through HeldNoteShare, which skips a text equal to its last written one. The reading side is
 * stacked: parse_held_note checks the bytes, read_held_note adds the file, and trusted_held_note
 * adds the lock and process checks from app_lock.
 */
#include "desktop/pelorin_desktop/instance/held_note.h"

#include <exception>
#include <limits>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "desktop/pelorin_desktop/jobs/jobs_file.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/plain_file.h"

namespace desktop {
namespace {

// Keys sorted, one line, non-ASCII written as it is.
constexpr JsonLayout HELD_NOTE_LAYOUT{.sort_keys = true, .ensure_ascii = false};

}  // namespace

std::filesystem::path held_note_path(Engine& engine) { return jobs::jobs_dir(engine) / std::string(HELD_NOTE); }

std::string held_note_text(const HeldRecord& record) {
  nlohmann::json held = nlohmann::json::array();
  for (const std::string& path : record.held) held.push_back(path);
  nlohmann::json pending = nlohmann::json::object();
  for (const auto& [path, since] : record.pending) pending[path] = utc_seconds_text(since);
  nlohmann::json note = {{"held", std::move(held)},
                         {"pending", std::move(pending)},
                         {"pid", record.pid},
                         {"ready", record.ready},
                         {"v", 1}};
  // A record without a light leaves the key out, so parsing gives back no light rather than an
  // invented one.
  if (record.light) {
    note["light"] = {{"reason", record.light->reason()}, {"state", std::string(state_value(record.light->state()))}};
  }
  std::string text = dump_json(note, HELD_NOTE_LAYOUT);
  text.push_back('\n');
  return text;
}

void write_held_note(Engine& engine, const HeldRecord& record) {
  jobs::write_jobs_file(engine, HELD_NOTE, held_note_text(record));
}

std::optional<HeldRecord> parse_held_note(std::string_view bytes) {
  nlohmann::json note;
  try {
    note = strict_json(bytes);
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
  if (!note.is_object()) return std::nullopt;
  const auto v = note.find("v");
  // The type is checked first because 1.0 compares equal to 1 in this JSON library; only a whole
  // number 1 passes.
  if (v == note.end() || !v->is_number_integer() || *v != 1) return std::nullopt;
  const auto pid = note.find("pid");
  if (pid == note.end() || !pid->is_number_integer()) return std::nullopt;
  // A number above the largest long long, such as 9223372036854775808, would not survive the
  // conversion to pid, so it is refused.
  if (pid->is_number_unsigned() && pid->get<std::uint64_t>() > std::numeric_limits<long long>::max())
    return std::nullopt;
  const auto ready = note.find("ready");
  if (ready == note.end() || !ready->is_boolean()) return std::nullopt;
  const auto held = note.find("held");
  if (held == note.end() || !held->is_array()) return std::nullopt;
  const auto pending = note.find("pending");
  if (pending == note.end() || !pending->is_object()) return std::nullopt;
  HeldRecord record;
  record.pid = pid->get<long long>();
  record.ready = ready->get<bool>();
  for (const nlohmann::json& path : *held) {
    // One bad entry drops the whole note: a shortened list would hide a changed file from the
    // reader.
    if (!path.is_string()) return std::nullopt;
    record.held.insert(path.get<std::string>());
  }
  for (const auto& [path, since] : pending->items()) {
    if (!since.is_string()) return std::nullopt;
    const std::optional<TimePoint> at = parse_utc_seconds(since.get_ref<const std::string&>());
    if (!at) return std::nullopt;
    record.pending.emplace(path, *at);
  }
  // The one optional key: a missing light is fine, but a malformed one makes the whole note none.
  if (const auto light = note.find("light"); light != note.end()) {
    if (!light->is_object()) return std::nullopt;
    const auto state = light->find("state");
    const auto reason = light->find("reason");
    if (state == light->end() || !state->is_string() || reason == light->end() || !reason->is_string())
      return std::nullopt;
    const std::optional<State> known = state_of_value(state->get_ref<const std::string&>());
    if (!known) return std::nullopt;
    // A state other than green with a blank reason is no light a program shows.
    if (!Status::fits(*known, reason->get_ref<const std::string&>())) return std::nullopt;
    record.light = Status(*known, reason->get<std::string>());
  }
  return record;
}

std::optional<HeldRecord> read_held_note(Engine& engine) {
  std::string bytes;
  try {
    bytes = read_plain_file_within(held_note_path(engine), STATE_FILE_MAX);
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
  return parse_held_note(bytes);
}

std::optional<HeldRecord> trusted_held_note(Engine& engine) {
  if (!app_running(engine)) return std::nullopt;
  std::optional<HeldRecord> note = read_held_note(engine);
  // Until the look at the start is done, held may lack files, so such a note is not passed on.
  if (!note || !note->ready) return std::nullopt;
  // The lock shows only that some program runs; a note with pid 4312 left by an earlier run is
  // refused when the holder is 5120.
  const std::optional<long long> running = named_holder(engine);
  if (!running || *running != note->pid) return std::nullopt;
  return note;
}

bool HeldNoteShare::share(const HeldRecord& record) {
  std::string text = held_note_text(record);
  // Texts are compared, not records, so pending times that come out as the same whole second cause
  // no second write.
  if (written_ && *written_ == text) return false;
  // Forgotten before the write: a failed write leaves nothing counted as written.
  written_.reset();
  jobs::write_jobs_file(engine_, HELD_NOTE, text);
  written_ = std::move(text);
  return true;
}

}  // namespace desktop
