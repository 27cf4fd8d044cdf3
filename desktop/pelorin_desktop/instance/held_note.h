#pragma once
// The held note, jobs/held.json: what the running program holds in its memory that decides red,
// carried to other processes (the lifecycle command, the scheduled jobs, the write commands).
// One JSON object, keys sorted, ", " and ": ", non-ASCII written as it is, and a line feed:
//   held     the engine files the program's look at its start found changed, sorted
//   light    the program's own light as it shows it: {"reason": text, "state": "green",
//            "amber", "red" or "grey"}; a note without one (an older program's) says nothing
//            of it
//   pending  each file changed and not yet sealed, with the UTC whole second it was first seen
//   pid      the running program's process number
//   ready    the look at its start is done
//   v        1
// Only the program holding app.lock writes it; a reader believes it only through
// trusted_held_note, and anything it does not believe is unknown, never milder.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/status/status.h"

namespace desktop {

inline constexpr std::string_view HELD_NOTE = "held.json";

struct HeldRecord {
  long long pid = 0;
  bool ready = false;
  std::set<std::string, std::less<>> held;
  std::map<std::string, TimePoint, std::less<>> pending;
  std::optional<Status> light{};
  bool operator==(const HeldRecord&) const = default;
};

// jobs/held.json of the engine folder root.
std::filesystem::path held_note_path(Engine& engine);

// The note's bytes; pending's times to whole UTC seconds. A name that is not UTF-8 is refused
// (desktop::Error, refused).
std::string held_note_text(const HeldRecord& record);

// Replaces the note whole through the jobs folder's write rule; a failure is desktop::Error.
void write_held_note(Engine& engine, const HeldRecord& record);

// The record in bytes, or none: not UTF-8 JSON, not an object, v not 1, pid not a whole number
// (true and false are not), ready not true or false, held not a list of texts, pending not an
// object of texts each exactly a UTC whole second ("%Y-%m-%dT%H:%M:%SZ"), a light that is not
// an object of a state word and a reason a status may have. A half-written note is therefore
// none.
std::optional<HeldRecord> parse_held_note(std::string_view bytes);

// The note of the engine folder root, or none when it is missing, unreadable or not a note.
std::optional<HeldRecord> read_held_note(Engine& engine);

// The note only while a program runs for the folder (app_running), the note's pid is the
// lock's named_holder, and ready is true; otherwise none: unknown, which never makes a status
// milder.
std::optional<HeldRecord> trusted_held_note(Engine& engine);

// The running program's one writer of the note: writes only when the note's bytes differ from
// the last ones written, so an unchanged record is not written again; a failed write is tried
// again at the next share.
class HeldNoteShare {
 public:
  explicit HeldNoteShare(Engine& engine) : engine_(engine) {}
  // True when the note was written now; a failure is raised (desktop::Error) and remembered
  // as nothing written.
  bool share(const HeldRecord& record);

 private:
  Engine& engine_;
  std::optional<std::string> written_;
};

}  // namespace desktop
