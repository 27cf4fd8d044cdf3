#pragma once
// The note outside_read.json: one entry per session that read outside content, quick to write
// and never sealed. Reading it never fails: a note that cannot be read stands for one unknown
// session, and the gate stays shut.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"

namespace desktop::memory {

inline constexpr std::size_t TRANSCRIPT_MAX = 1000;
inline constexpr std::size_t SESSION_MAX = 200;
inline constexpr std::size_t NOTE_TOOLS_MAX = 50;
inline constexpr std::string_view NOTE_UNREADABLE_TOOL = "(the note cannot be read)";
inline constexpr std::string_view UNKNOWN_SESSION = "unknown";

struct NoteSession {
  std::string id;
  std::string since;  // UTC with microseconds, or empty
  std::vector<std::string> tools;
  std::string transcript;
};

struct Note {
  std::vector<NoteSession> sessions;  // in the order they first read outside content
  bool readable = true;
};

// The note's sessions from its bytes (version 2, or the older one-session form).
Note parse_note(std::string_view bytes);

// The note at the top of the engine folder; no sessions when nothing is there.
Note read_note(Engine& engine);

// The note's bytes in version 2: two-space indentation, members in order, a final line feed.
std::string render_note(const std::vector<NoteSession>& sessions);

// Writes the note through its fixed temporary name, never through a link; with no sessions the
// note is taken away. An invalid-value error when either name is a link or not a file.
void write_note(Engine& engine, const std::vector<NoteSession>& sessions);

}  // namespace desktop::memory
