/*
 * Decides whether the agent's memory writes must wait, by looking at three signs in turn: the
 * note's temporary file, the note itself, then the sessions still open in the log. The first sign
 * found gives the answer, and the log is read only when neither file is there. No value comes back
 * only when all three are clear.
 */
#include "desktop/pelorin_desktop/memory/outside_gate.h"

#include <algorithm>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/memory/outside_log.h"
#include "desktop/pelorin_desktop/memory/outside_note.h"
#include "seal/platform/link_safety.h"

namespace desktop::memory {
namespace {

// True when anything at all stands at the name (a link too); a look that fails counts as
// something there, so the gate stays shut.
bool anything_at(const std::filesystem::path& path) {
  try {
    return seal::look(path).has_value();
  } catch (...) {
    caught_expected();
    return true;
  }
}

GateWait waiting(const char* tool, bool gone) {
  GateWait wait;
  wait.tools.emplace_back(tool);
  wait.gone = gone;
  return wait;
}

}  // namespace

std::optional<GateWait> outside_read(Engine& engine) {
  if (anything_at(engine.root() / OUTSIDE_READ_TMP)) {
    return waiting("(something is at outside_read.json.tmp, so a note may not have been written)", false);
  }
  if (anything_at(engine.root() / OUTSIDE_READ)) {
    const Note note = read_note(engine);
    GateWait wait;
    for (const NoteSession& session : note.sessions) {
      wait.sessions.push_back(session.id);
      for (const std::string& tool : session.tools) {
        // The cap holds for the joined list, and a tool that several sessions used is named once.
        if (wait.tools.size() < NOTE_TOOLS_MAX &&
            std::find(wait.tools.begin(), wait.tools.end(), tool) == wait.tools.end()) {
          wait.tools.push_back(tool);
        }
      }
      // Keeps the earliest time by comparing text, which relies on the times sharing one sortable
      // form.
      if (!session.since.empty() && (!wait.since || session.since < *wait.since)) wait.since = session.since;
    }
    // A note without tools still shuts the gate, and this entry keeps the list from being empty.
    if (wait.tools.empty()) wait.tools.push_back("(a tool the note does not name)");
    if (!wait.since) wait.since = std::string();
    if (!wait.sessions.empty()) wait.session = wait.sessions.front();
    return wait;
  }
  const std::optional<std::vector<nlohmann::json>> log = read_log(engine);
  if (!log) return waiting("(memory/outside_reads.jsonl cannot be read)", true);
  const std::vector<OpenSession> open = open_sessions(*log);
  if (!open.empty()) {
    // A missing note does not open the gate by itself: a session the log still shows as open keeps
    // it shut.
    GateWait wait = waiting("(the note is gone, and no session start or end cleared it)", true);
    for (const OpenSession& session : open) wait.sessions.push_back(session.id);
    wait.session = wait.sessions.front();
    return wait;
  }
  return std::nullopt;
}

}  // namespace desktop::memory
