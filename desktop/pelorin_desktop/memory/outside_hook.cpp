/*
 * Handles the agent's hook calls: it notes a tool call that reads outside content, and takes a
 * session out of the note when that session is cleared or ends. The note says which sessions hold
 * the gate shut now, and the log keeps the history of reads and clears. Each path takes the memory
 * lock before it reads either one, then writes both under that same lock. Noting fails loudly,
 * with a message and exit code 2, while clearing mostly answers false and leaves the note as it
 * stands.
 */
#include "desktop/pelorin_desktop/memory/outside_hook.h"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/memory/outside_append.h"
#include "desktop/pelorin_desktop/memory/outside_log.h"
#include "desktop/pelorin_desktop/memory/outside_note.h"
#include "desktop/pelorin_desktop/memory/outside_tools.h"
#include "desktop/pelorin_desktop/memory/sealed_twin.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/link_safety.h"
#include "seal/public/seal.h"

namespace desktop::memory {
namespace {

// The log's lines: keys sorted, a blank after each comma and colon, non-ASCII as it is.

// The hook input as an object, or none when it is not UTF-8 JSON of an object.
std::optional<nlohmann::json> input_object(std::string_view input) {
  try {
    nlohmann::json value = strict_json(input);
    if (value.is_object()) return value;
  } catch (...) {
    // Input that does not parse is an ordinary answer here. The callers that clear then do
    // nothing, and the one that notes goes on without a tool or session name.
    caught_expected();
  }
  return std::nullopt;
}

std::optional<std::string> filled_text(const nlohmann::json& object, const char* key, std::size_t most) {
  const auto at = object.find(key);
  if (at == object.end() || !at->is_string() || at->get_ref<const std::string&>().empty()) return std::nullopt;
  // The cut also fixes the form in which session ids are compared, so each caller passes
  // SESSION_MAX for them.
  return cut_chars(at->get_ref<const std::string&>(), most);
}

// Appends one entry to the log and seals it as the log's own write; the memory lock is held.
std::vector<nlohmann::json> readable_log(Engine& engine) {
  std::optional<std::vector<nlohmann::json>> log = read_log(engine);
  // Turns an unreadable log into an exception, which outside_read_main reports as a failure to
  // note the read.
  if (!log) throw Refused("memory/outside_reads.jsonl cannot be read");
  return std::move(*log);
}

bool names_session(const nlohmann::json& entry, const std::string& session) {
  if (entry.value("event", "") != "clear") return false;
  const std::vector<std::string> names = named(entry);
  return std::find(names.begin(), names.end(), session) != names.end();
}

// The tool word when this session calls a tool after a clear of its own that no "used after
// clear" has answered yet; none otherwise.
std::optional<std::string> after_clear_word(const std::vector<nlohmann::json>& log, const std::string& session) {
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < log.size(); ++i) {
    // The last clear counts: with a clear at 1, a "used after clear" at 2 and another clear at 4,
    // last is 4 and the older answer no longer matters.
    if (names_session(log[i], session)) last = i;
  }
  if (!last) return std::nullopt;
  for (std::size_t i = *last + 1; i < log.size(); ++i) {
    const nlohmann::json& entry = log[i];
    if (entry.value("event", "") == "used after clear" && entry.contains("session") && entry["session"].is_string() &&
        cut_chars(entry["session"].get_ref<const std::string&>(), SESSION_MAX) == session) {
      return std::nullopt;
    }
  }
  const nlohmann::json& clear = log[*last];
  const std::string at = clear.contains("at") && clear["at"].is_string() ? clear["at"].get<std::string>() : "";
  if (at == "end") return std::string(AFTER_OWN_END);
  if (at == "person") return std::string(AFTER_PERSON);
  // A clear written by clear_outside_read carries no "at", so it ends up here.
  return std::string(AFTER_START);
}

bool entry_there(const std::filesystem::path& path) {
  std::error_code ec;
  // The link itself is looked at, not its target, so a link that leads nowhere still counts as an
  // entry.
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

// The note's own name: nothing there (false), a plain file (true), else refused.
bool note_there(Engine& engine) {
  const std::filesystem::path path = engine.root() / OUTSIDE_READ;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
  // A look that fails reads as no note, and both callers then return without clearing anything.
  if (ec || status.type() == std::filesystem::file_type::not_found) return false;
  if (status.type() != std::filesystem::file_type::regular) {
    throw Refused("outside_read.json is a link or not a file, so it is not taken away");
  }
  return true;
}

// The note written again without the session.
void note_without(Engine& engine, const Note& note, const std::string& session) {
  std::vector<NoteSession> rest;
  for (const NoteSession& entry : note.sessions) {
    if (entry.id != session) rest.push_back(entry);
  }
  // The list is empty when the session was the only one in the note.
  write_note(engine, rest);
}

bool holds(const Note& note, const std::string& session) {
  return std::any_of(note.sessions.begin(), note.sessions.end(),
                     [&](const NoteSession& entry) { return entry.id == session; });
}

void warm_quietly(Engine& engine) {
  try {
    warm(engine);
  } catch (...) {
    caught_expected();
    // Warming only shortens the time the lock is held; the seal checks the store itself.
  }
}

}  // namespace

bool note_outside_read(Engine& engine, std::string_view hook_input, const Clock& clock) {
  const std::optional<nlohmann::json> input = input_object(hook_input);
  std::string tool;
  std::optional<std::string> session;
  std::optional<std::string> transcript;
  nlohmann::json tool_input;
  if (input) {
    if (const auto at = input->find("tool_name"); at != input->end() && at->is_string()) tool = at->get<std::string>();
    if (const auto at = input->find("tool_input"); at != input->end()) tool_input = *at;
    session = filled_text(*input, "session_id", SESSION_MAX);
    transcript = filled_text(*input, "transcript_path", TRANSCRIPT_MAX);
  }
  // A call without a session id is kept under one shared name, so it can still be noted.
  const std::string key = session.value_or(std::string(UNKNOWN_SESSION));
  const auto outside = [&](const OutsideTools& extra) {
    // When the list of extra tools cannot be read, every tool counts as outside.
    return !extra.readable || is_outside_tool(tool, extra.names) || reaches_network(tool, tool_input);
  };
  // Done before the lock, to keep the time it is held short. This answer only decides about
  // warming; the one that counts is worked out again under the lock.
  if (outside(listed_outside_tools(engine))) warm_quietly(engine);

  const MemoryLock lock(engine);
  const std::vector<nlohmann::json> log = readable_log(engine);
  std::optional<std::string> word;
  // Only a call that gave its own id is matched with a clear; the shared name for unknown sessions
  // is left out.
  if (session) {
    word = after_clear_word(log, *session);
    if (word) {
      nlohmann::json used{{"event", "used after clear"},
                          {"session", *session},
                          {"tool", tool.empty() ? std::string(UNNAMED_TOOL) : cut_chars(tool, LOG_TOOL_MAX)}};
      if (transcript) used["transcript"] = *transcript;
      // This entry answers the clear, so the session's next call gets no word for it and is judged
      // by its tool alone.
      log_entry(engine, used, std::string(BY_AGENT), std::nullopt, clock);
    }
  }
  if (!word) {
    // The list is read again because it may have changed while this call waited for the lock.
    const OutsideTools extra = listed_outside_tools(engine);
    if (!outside(extra)) return false;
    word = tool.empty() ? std::string(UNNAMED_TOOL) : tool;
    // For a tool named Bash that reaches the network, the note says "Bash reaching the network".
    if (reaches_network(tool, tool_input)) *word += " reaching the network";
  }

  Note note = read_note(engine);
  auto entry =
      std::find_if(note.sessions.begin(), note.sessions.end(), [&](const NoteSession& s) { return s.id == key; });
  if (entry == note.sessions.end()) {
    note.sessions.push_back(NoteSession{key, "", {}, ""});
    // Adding to the vector can move its elements, so the iterator is taken afresh.
    entry = note.sessions.end() - 1;
  }
  if (std::find(entry->tools.begin(), entry->tools.end(), *word) == entry->tools.end() &&
      entry->tools.size() < NOTE_TOOLS_MAX) {
    entry->tools.push_back(*word);
  }
  // The first read's time stays through later reads, while the transcript below is replaced by the
  // newest one.
  if (entry->since.empty()) entry->since = utc_micro_text(clock.now());
  if (transcript) entry->transcript = *transcript;
  // The note goes before the log's read entry: if that append fails, the note already holds the
  // gate shut.
  write_note(engine, note.sessions);

  // Read again, because a "used after clear" entry may have been added above.
  const std::vector<OpenSession> open = open_sessions(readable_log(engine));
  const bool is_open = std::any_of(open.begin(), open.end(), [&](const OpenSession& s) { return s.id == key; });
  // A session already open in the log gets no further read entry, so many outside reads in a row
  // do not each add a line.
  if (!is_open) {
    nlohmann::json read{{"event", "read"}, {"session", key}, {"tool", cut_chars(*word, LOG_TOOL_MAX)}};
    if (transcript) read["transcript"] = *transcript;
    log_entry(engine, read, std::string(BY_AGENT), std::nullopt, clock);
  }
  return true;
}

int outside_read_main(const std::vector<std::string>& words, Engine* engine, std::istream& input) {
  std::optional<std::string> failure;
  bool written = false;
  try {
    if (words.size() != 1 || words.front() != "--hook") {
      failure = "outside-read takes --hook and its input on standard input";
    } else if (!engine) {
      failure = "could not find the engine folder";
    } else {
      std::string bytes;
      char chunk[65536];
      while (bytes.size() < HOOK_INPUT_MAX) {
        // Asks for no more than the room left, so bytes does not grow past HOOK_INPUT_MAX.
        input.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, HOOK_INPUT_MAX - bytes.size())));
        // Appended before the stream is tested, because a last short read sets the end flag and
        // still delivers bytes.
        bytes.append(chunk, static_cast<std::size_t>(input.gcount()));
        if (input.bad()) throw std::runtime_error("standard input could not be read");
        if (input.gcount() == 0 || input.eof()) break;
      }
      written = note_outside_read(*engine, bytes);
    }
  } catch (const seal::LockTimeout& timeout) {
    // The engine is not null here: the lock is only tried in note_outside_read, which runs after
    // the null check.
    failure = StoreBusy::held(timeout, engine->settings().lock_wait).what();
  } catch (const std::system_error& e) {
    failure = seal::error_text(e.code());
  } catch (const std::exception& e) {
    // The hook's top: any failure, a bug too, fails closed with its reason.
    failure = e.what();
    if (failure->empty()) failure = "an unexpected failure";
  } catch (...) {
    failure = "an unexpected failure";
  }
  if (failure) {
    std::cerr << "Pelorin could not note that you read outside content: " << *failure
              << ". Do not write memory until the person has looked; tell them.\n"
              << std::flush;
    // The engine can be null here, when the folder was not found.
    record(engine, hooks::READ, RING_CANNOT);
    return 2;
  }
  // A call that was not an outside read leaves no record, yet it also returns 0.
  if (written) record(engine, hooks::READ, RING_OK);
  return 0;
}

std::optional<std::string> session_start(std::string_view hook_input) {
  const std::optional<nlohmann::json> input = input_object(hook_input);
  // The default is a JSON value, not a string, so an event name of another type compares unequal
  // instead of throwing.
  if (!input || input->value("hook_event_name", nlohmann::json()) != "SessionStart") return std::nullopt;
  return filled_text(*input, "session_id", SESSION_MAX);
}

bool clear_outside_read(Engine& engine, const std::optional<std::string>& hook_input, const Clock& clock) {
  if (!hook_input) return false;
  const std::optional<std::string> session = session_start(*hook_input);
  if (!session) return false;
  // Safe to dereference, since session_start has just parsed the same text into an object.
  const nlohmann::json input = *input_object(*hook_input);
  std::string source;
  if (const auto at = input.find("source"); at != input.end() && at->is_string()) source = at->get<std::string>();
  if (source == "clear") warm_quietly(engine);
  const MemoryLock lock(engine);
  // The temporary file keeps the gate shut whatever the note says, so nothing is cleared while it
  // is there.
  if (entry_there(engine.root() / OUTSIDE_READ_TMP)) return false;
  if (!read_log(engine)) return false;
  const bool there = note_there(engine);
  const Note note = read_note(engine);
  if (!note.readable) return false;
  // Only a start whose source is "clear" lifts the note, and only for its own session; a start
  // with another source or none leaves it.
  if (source != "clear" || !there || !holds(note, *session)) return false;
  nlohmann::json clear{{"event", "clear"}, {"session", *session}, {"from", *session}};
  clear["source"] = cut_chars(source, CLEAR_WORD_MAX);
  // The log comes first: if rewriting the note then fails, the old note still shuts the gate. The
  // other way round, the session could stay open in the log with its note gone, which the gate
  // reports as a wait.
  log_entry(engine, clear, std::string(BY_AGENT), std::nullopt, clock);
  note_without(engine, note, *session);
  return true;
}

bool end_outside_read(Engine& engine, const std::optional<std::string>& hook_input, const Clock& clock) {
  if (!hook_input) return false;
  const std::optional<nlohmann::json> input = input_object(*hook_input);
  if (!input || input->value("hook_event_name", nlohmann::json()) != "SessionEnd") return false;
  const std::optional<std::string> session = filled_text(*input, "session_id", SESSION_MAX);
  if (!session) return false;
  // This lock is given its own limit, END_LOCK_SECONDS, unlike the other locks taken here.
  const MemoryLock lock(engine, END_LOCK_SECONDS);
  if (entry_there(engine.root() / OUTSIDE_READ_TMP) || !note_there(engine)) return false;
  const Note note = read_note(engine);
  // The log must be readable before the clear is added, since log_entry would otherwise throw
  // where this function answers false.
  if (!note.readable || !holds(note, *session) || !read_log(engine)) return false;
  // The "at" of "end" is what after_clear_word later looks for, should the same session call a
  // tool again.
  nlohmann::json clear{{"event", "clear"}, {"session", *session}, {"from", *session}, {"at", "end"}, {"source", "end"}};
  if (const auto at = input->find("reason"); at != input->end() && at->is_string()) {
    clear["reason"] = cut_chars(at->get_ref<const std::string&>(), CLEAR_WORD_MAX);
  }
  log_entry(engine, clear, std::string(BY_AGENT), std::nullopt, clock);
  note_without(engine, note, *session);
  return true;
}

}  // namespace desktop::memory
