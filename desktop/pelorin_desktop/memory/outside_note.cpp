/*
 * Reads and writes the note of sessions that read outside content. Parsing accepts two forms and
 * turns whatever it cannot take into one unknown session marked unreadable, so a damaged note is
 * not mistaken for an empty one. Writing goes the other way: the sessions are rendered to bytes,
 * written and synced under a temporary name, and then renamed over the note.
 */
#include "desktop/pelorin_desktop/memory/outside_note.h"

#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace desktop::memory {
namespace {

using Json = nlohmann::ordered_json;

// One entry's since, tools and transcript; false when its tools is there and not a list.
bool take_entry(const Json& entry, NoteSession& session, bool with_transcript) {
  // A since that is missing or not text stays empty; it does not make the note unreadable.
  if (auto since = entry.find("since"); since != entry.end() && since->is_string()) {
    session.since = since->get<std::string>();
  }
  if (auto tools = entry.find("tools"); tools != entry.end()) {
    if (!tools->is_array()) return false;
    for (const Json& tool : *tools) {
      // The bound counts the tools kept, so items that are not text are skipped without using up a
      // place.
      if (session.tools.size() == NOTE_TOOLS_MAX) break;
      if (tool.is_string()) session.tools.push_back(tool.get<std::string>());
    }
  }
  if (with_transcript) {
    if (auto transcript = entry.find("transcript"); transcript != entry.end() && transcript->is_string()) {
      session.transcript = cut_chars(transcript->get<std::string>(), TRANSCRIPT_MAX);
    }
  }
  return true;
}

NoteSession named_session(std::string id) {
  NoteSession session;
  session.id = std::move(id);
  return session;
}

// Holds one session as well as the readable flag, so a caller that looks only at the sessions
// still finds one.
Note unreadable() {
  Note note;
  note.readable = false;
  note.sessions.push_back(named_session(std::string(UNKNOWN_SESSION)));
  note.sessions.back().tools.emplace_back(NOTE_UNREADABLE_TOOL);
  return note;
}

// Removing a file that is already gone counts as done, so this one error is let pass.
constexpr int no_entry = static_cast<int>(std::errc::no_such_file_or_directory);

// The comparison is by value, so 2.0 counts as version 2 too, while the text "2" does not.
bool is_two(const Json& value) { return value.is_number() && value == 2; }

}  // namespace

Note parse_note(std::string_view bytes) {
  if (!is_utf8_text(bytes)) return unreadable();
  Json data;
  try {
    data = Json::parse(bytes);
  } catch (const Json::exception&) {
    return unreadable();
  }
  if (!data.is_object()) return unreadable();
  Note note;
  auto version = data.find("v");
  if (version != data.end() && is_two(*version)) {
    auto sessions = data.find("sessions");
    // An empty sessions object is refused because write_note takes the file away when no session
    // is left and so does not write such a note.
    if (sessions == data.end() || !sessions->is_object() || sessions->empty()) return unreadable();
    for (const auto& [name, entry] : sessions->items()) {
      if (name.empty() || !entry.is_object()) return unreadable();
      NoteSession session = named_session(cut_chars(name, SESSION_MAX));
      if (!take_entry(entry, session, true)) return unreadable();
      note.sessions.push_back(std::move(session));
    }
    return note;
  }
  // Any object whose v is not 2 is read as the older form. Even an empty object gives one unknown
  // session with no tools, not a note without sessions.
  NoteSession session = named_session(std::string(UNKNOWN_SESSION));
  if (auto id = data.find("session"); id != data.end() && id->is_string() && !id->get<std::string>().empty()) {
    session.id = cut_chars(id->get<std::string>(), SESSION_MAX);
  }
  if (!take_entry(data, session, false)) return unreadable();
  note.sessions.push_back(std::move(session));
  return note;
}

Note read_note(Engine& engine) {
  const std::filesystem::path path = engine.root() / OUTSIDE_READ;
  try {
    // Only a path with nothing at it gives a note without sessions; every other way out of this
    // function returns at least one.
    if (!seal::look(path)) return Note{};
    seal::UniqueFd fd = seal::open_to_read(path);
    // The type is asked of the opened file, not of the path, so the file checked is the file read
    // even if the name changes meanwhile.
    if (seal::status_of(fd.get()).type != seal::EntryType::regular) return unreadable();
    // A note past the bound is not read: it counts as a note that cannot be read, which keeps
    // the gate shut.
    std::string bytes;
    std::error_code ec;
    read_whole_bounded(fd.get(), STATE_FILE_MAX, bytes, ec);
    if (ec) return unreadable();
    return parse_note(bytes);
  } catch (...) {
    caught_expected();
    return unreadable();
  }
}

std::string render_note(const std::vector<NoteSession>& sessions) {
  Json note = Json::object();
  note["v"] = 2;
  Json entries = Json::object();
  for (const NoteSession& session : sessions) {
    Json entry = Json::object();
    entry["since"] = session.since;
    entry["tools"] = session.tools;
    entry["transcript"] = session.transcript;
    // Ids are the member names, so sessions sharing an id become one entry: the place of the first
    // with the content of the last.
    entries[session.id] = std::move(entry);
  }
  note["sessions"] = std::move(entries);
  return dump_json(note, INDENTED_RAW) + "\n";
}

void write_note(Engine& engine, const std::vector<NoteSession>& sessions) {
  const std::filesystem::path note = engine.root() / OUTSIDE_READ;
  const std::filesystem::path temporary = engine.root() / OUTSIDE_READ_TMP;
  // Both names are checked before anything is removed or written, so a refusal here leaves the
  // note as it was.
  for (const auto& [path, name] : {std::pair{note, OUTSIDE_READ}, std::pair{temporary, OUTSIDE_READ_TMP}}) {
    const std::optional<seal::FileStatus> status = seal::look(path);
    if (status && (seal::is_link_status(*status) || status->type != seal::EntryType::regular)) {
      refuse(std::string(name) + " is a link or not a file, so it is not written");
    }
  }
  if (sessions.empty()) {
    const int error = seal::remove_file_entry(note);
    if (error != 0 && error != no_entry) throw std::system_error(error, std::generic_category(), note.string());
    seal::sync_folder(engine.root());
    return;
  }
  const std::string bytes = render_note(sessions);
  // A leftover at the temporary name is a plain file (checked above): take it away, then make
  // the file new, never through a link that appears at the name meanwhile.
  if (const int error = seal::remove_file_entry(temporary); error != 0 && error != no_entry) {
    throw std::system_error(error, std::generic_category(), temporary.string());
  }
  seal::UniqueFd fd = seal::open_new(temporary);
  try {
    seal::write_all_and_sync(fd.get(), bytes);
  } catch (...) {
    // The partial file is taken away because person_clear refuses while anything is at the
    // temporary name.
    fd.reset();
    seal::remove_file_entry(temporary);
    throw;
  }
  // Closed before the rename, since some platforms refuse to rename a file that is open.
  fd.reset();
  std::error_code ec;
  seal::rename_entry(temporary, note, ec);
  if (ec) throw std::system_error(ec, note.string());
  seal::sync_folder(engine.root());
}

}  // namespace desktop::memory
