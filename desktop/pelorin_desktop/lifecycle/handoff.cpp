/*
 * Appends the agent's handoff entries to one journal and later carries the newest one into
 * RESUME.md. write_handoff checks the parts before it appends; hand_over reads the newest entry
 * back, drops it if it was already carried, and then appends either its body or a line saying
 * there was none. The caller's state object and the headings in RESUME.md both record what was
 * carried, so either is enough to prevent a second copy.
 */
#include "desktop/pelorin_desktop/lifecycle/handoff.h"

#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/plain_file.h"

namespace fs = std::filesystem;

namespace desktop::lifecycle {
namespace {

// The link itself is looked at, not its target, so a dangling link still stands; a path whose
// status cannot be read does not.
bool stands(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::string file_bytes(const fs::path& root, const std::string& rel) {
  try {
    return read_plain_file_within(root / rel, TEXT_FILE_MAX);
  } catch (const seal::FileReadError& e) {
    system_failure(rel + " cannot be read: " + e.what());
  }
}

// RESUME.md's starting text, with the names of engine.json, for a folder that lost the file.
std::string resume_start(const fs::path& root) {
  // Without a readable configuration result the template text is returned with its placeholders
  // unfilled, and an empty text if the table has no RESUME.md.
  const std::optional<EngineConfig> config = read_config(root);
  for (const templates::StartingFile& file : templates::FILES) {
    if (file.path == RESUME_FILE) {
      return config ? templates::render(file.text, config->person(), config->agent()) : std::string(file.text);
    }
  }
  return "";
}

}  // namespace

std::string write_handoff(const fs::path& root, const nlohmann::json& given, TimePoint now) {
  if (!stands(root / "engine.json")) refuse("the engine folder is not set up");
  // Checking comes before the append, so a refused part leaves the journal untouched. The returned
  // heading and the entry use the same now, so their times agree.
  const std::array<std::string, 4> parts = checked_parts(given);
  const std::string heading = std::string(HANDOFF_HEADING) + local_text(now);
  append_sealed(root, std::string(HANDOFF_FILE), entry_text(parts, local_text(now)), std::string(BY_HANDOFF),
                "the agent's handoff", HANDOFF_START, 0);
  return heading;
}

std::optional<Handoff> newest_handoff(const fs::path& root, const std::string& rel) {
  return newest_in(file_bytes(root, rel));
}

std::string hand_over(const fs::path& root, const std::string& event, nlohmann::json& state, TimePoint now, double wait,
                      const Sleep& sleep) {
  if (event != "compact" && event != "end") refuse("a handoff is carried at compact or end, not at " + event);
  const std::string did = event == "compact" ? "compacted" : "ended";
  std::optional<Handoff> newest;
  if (stands(root / HANDOFF_FILE)) newest = newest_handoff(root, std::string(HANDOFF_FILE));
  if (newest) {
    // The state may have been lost or left unsaved after an earlier append, so a missing note is
    // not proof; RESUME.md is then searched for the handoff's marker.
    const auto used = state.is_object() ? state.find("handoff_used") : state.end();
    const bool noted = state.is_object() && used != state.end() && used->is_string() && *used == newest->heading;
    if (noted || (stands(root / RESUME_FILE) && carries(file_bytes(root, std::string(RESUME_FILE)), newest->time()))) {
      newest.reset();
    }
  }
  const std::string at = local_text(now);
  const std::string start = resume_start(root);
  if (!newest) {
    append_sealed(root, std::string(RESUME_FILE),
                  "## No handoff " + at + ": the session " + did + ", no handoff written\n", std::string(BY_LIFECYCLE),
                  "the session " + did + ", no handoff written", start, wait, sleep);
    return "The session " + did + " with no handoff written; a dated line says so in RESUME.md.";
  }
  const std::string time = newest->time();
  // The marker supplies the closing bracket, giving for example "## Handoff 2030-01-02 18:00:00
  // +0000 (the session ended; handoff written 2030-01-02 17:40:00 +0000)". The body brings its own
  // leading blank line.
  std::string block = "## Handoff " + at + " (the session " + did + carried_marker(time) + "\n";
  block += newest->body();
  block += '\n';
  append_sealed(root, std::string(RESUME_FILE), block, std::string(BY_LIFECYCLE),
                "the session " + did + ", the agent's handoff added", start, wait, sleep);
  // Noted only after the append has returned, so an append that throws leaves the handoff free to
  // be carried next time. Only the caller's object changes here; saving it is up to the caller.
  if (!state.is_object()) state = nlohmann::json::object();
  state["handoff_used"] = newest->heading;
  return "The session " + did + "; the agent's handoff of " + time + " was added to RESUME.md.";
}

}  // namespace desktop::lifecycle
