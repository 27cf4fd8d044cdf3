// Any bytes as the outside-read note: reading never fails, an unreadable note is the one
// unknown session, every limit holds, and a readable note written again reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/memory/outside_note.h"

using namespace desktop::memory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const Note note = parse_note(bytes);
  if (note.sessions.empty()) std::abort();
  if (!note.readable) {
    if (note.sessions.size() != 1 || note.sessions[0].id != "unknown" ||
        note.sessions[0].tools != std::vector<std::string>{"(the note cannot be read)"}) {
      std::abort();
    }
    return 0;
  }
  std::set<std::string> ids;
  for (const NoteSession& session : note.sessions) {
    if (session.id.empty() || char_count(session.id) > SESSION_MAX || session.tools.size() > NOTE_TOOLS_MAX ||
        char_count(session.transcript) > TRANSCRIPT_MAX) {
      std::abort();
    }
    ids.insert(session.id);
  }
  // Two names cut to the same first 200 characters are one name in the file written again.
  if (ids.size() != note.sessions.size()) return 0;
  const Note again = parse_note(render_note(note.sessions));
  if (!again.readable || again.sessions.size() != note.sessions.size()) std::abort();
  for (std::size_t i = 0; i < note.sessions.size(); ++i) {
    const NoteSession& a = note.sessions[i];
    const NoteSession& b = again.sessions[i];
    if (a.id != b.id || a.since != b.since || a.tools != b.tools || a.transcript != b.transcript) std::abort();
  }
  return 0;
}
