/*
 * Works out from the outside reads log what a person should look at, and adds the two entries a
 * person can make: a clear for a session that has ended, and a seen mark. Entries are handled by
 * their position in the log: a use after a clear is paired with the nearest earlier clear that
 * names its session, and a seen mark hides the uses before it. Both writers take the memory lock
 * before they read the log, and refuse when it cannot be read. The views for the page come back
 * empty in that case, and holding_problem gives the reason.
 */
#include "desktop/pelorin_desktop/memory/outside_review.h"

#include <algorithm>
#include <system_error>

#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/memory/outside_append.h"
#include "desktop/pelorin_desktop/memory/outside_log.h"
#include "desktop/pelorin_desktop/memory/outside_note.h"
#include "seal/platform/link_safety.h"

namespace desktop::memory {
namespace {

using ReviewJson = nlohmann::json;

// A member that is missing and one that is not text both read as empty, so an odd entry shows a
// blank instead of throwing.
std::string text_or_empty(const ReviewJson& entry, std::string_view key) {
  auto found = entry.find(key);
  return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool event_is(const ReviewJson& entry, std::string_view event) {
  // Relies on parse_log having let through only entries with a text event; get_ref throws on any
  // other type.
  return entry["event"].get_ref<const std::string&>() == event;
}
bool end_clear(const ReviewJson& entry) { return event_is(entry, "clear") && text_or_empty(entry, "at") == "end"; }
bool persons_clear(const ReviewJson& entry) {
  return event_is(entry, "clear") && text_or_empty(entry, "at") == "person";
}

// Tells a first-start clear by ruling out the others: one made at an end or by a person, or one
// whose source is resume, compact or clear. A missing source, or one that is not text, counts as a
// first start.
bool start_clear(const ReviewJson& entry) {
  if (!event_is(entry, "clear") || end_clear(entry) || persons_clear(entry)) return false;
  auto source = entry.find("source");
  if (source == entry.end() || !source->is_string()) return true;
  const std::string& s = source->get_ref<const std::string&>();
  return s != "resume" && s != "compact" && s != "clear";
}

// The entry's session cut to its most, or none when it is not non-empty text.
std::optional<std::string> session_of(const ReviewJson& entry) {
  const std::string session = text_or_empty(entry, "session");
  if (session.empty()) return std::nullopt;
  return cut_chars(session, SESSION_MAX);
}

// The session must already be cut to SESSION_MAX, because named returns cut ids.
bool clear_names(const ReviewJson& clear, const std::string& session) {
  const std::vector<std::string> all = named(clear);
  return std::find(all.begin(), all.end(), session) != all.end();
}

// Whether the clear at position at is a first-start clear whose session wrote one before it.
bool second_clear(const std::vector<ReviewJson>& entries, std::size_t at) {
  if (!start_clear(entries[at])) return false;
  // This is the session that made the clear, not the ones it names in from.
  const std::optional<std::string> session = session_of(entries[at]);
  if (!session) return false;
  for (std::size_t i = 0; i < at; ++i) {
    if (start_clear(entries[i]) && session_of(entries[i]) == session) return true;
  }
  return false;
}

// The first session the clear at position at names that kept working after it, or none.
std::optional<std::string> kept_after(const std::vector<ReviewJson>& entries, std::size_t at) {
  for (const std::string& session : named(entries[at])) {
    for (std::size_t i = at + 1; i < entries.size(); ++i) {
      // A later clear of the same session ends the search, so a use is laid to the nearest clear
      // before it. With clears of A at 0 and 3 and a use by A at 5, position 3 gives A and
      // position 0 gives none.
      if (event_is(entries[i], "clear") && clear_names(entries[i], session)) break;
      if (event_is(entries[i], "used after clear") && session_of(entries[i]) == session) return session;
    }
  }
  return std::nullopt;
}

std::vector<KeptPair> by_clear(std::vector<KeptPair> pairs) {
  // The stable sort keeps pairs of the same clear in the order of their uses.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const KeptPair& a, const KeptPair& b) { return a.clear_at < b.clear_at; });
  return pairs;
}

bool plain_or_nothing(const std::filesystem::path& path) {
  const std::optional<seal::FileStatus> at = seal::look(path);
  return !at || (!seal::is_link_status(*at) && at->type == seal::EntryType::regular);
}

bool review_anything_at(const std::filesystem::path& path) {
  try {
    return seal::look(path).has_value();
  } catch (const std::system_error&) {
    // A look that fails counts as something being there, so person_clear refuses instead of going
    // on.
    return true;
  }
}

std::vector<ReviewJson> review_log(Engine& engine) {
  std::optional<std::vector<ReviewJson>> log = read_log(engine);
  if (!log) throw Refused("memory/outside_reads.jsonl cannot be read, so nothing is added to it");
  return std::move(*log);
}

}  // namespace

// Returns the largest count a valid seen entry gives, or 0. As it counts entries from the start of
// the log, it is also the position of the first entry not yet seen.
std::size_t seen_upto(const std::vector<ReviewJson>& entries) {
  std::size_t upto = 0;
  for (std::size_t at = 0; at < entries.size(); ++at) {
    if (!event_is(entries[at], "seen")) continue;
    auto value = entries[at].find("upto");
    if (value == entries[at].end() || !value->is_number_integer()) continue;
    if (value->is_number_unsigned() || value->get<std::int64_t>() >= 0) {
      const auto n = value->get<std::uint64_t>();
      // A mark can cover only entries before itself: a seen at position 7 may say up to 7, and one
      // that says 8 is passed over.
      if (n <= at) upto = std::max<std::size_t>(upto, n);
    }
  }
  return upto;
}

// The seen mark limits which uses are looked at, not how far back their clear may lie. With a
// clear of A at 0, a use at 1, a seen up to 2 at position 2 and a use at 3, only the use at 3 is
// taken, and its pair is clear 0 with A. A use with no earlier clear naming its session gives no
// pair.
std::vector<KeptPair> unseen_kept_working(const std::vector<ReviewJson>& entries) {
  std::vector<KeptPair> pairs;
  for (std::size_t at = seen_upto(entries); at < entries.size(); ++at) {
    if (!event_is(entries[at], "used after clear")) continue;
    auto session = entries[at].find("session");
    if (session == entries[at].end() || !session->is_string()) continue;
    const std::string id = cut_chars(session->get<std::string>(), SESSION_MAX);
    // The test comes before the step down, so the search starts just before the use and reaches
    // position 0 without the unsigned index wrapping.
    for (std::size_t i = at; i-- > 0;) {
      if (event_is(entries[i], "clear") && clear_names(entries[i], id)) {
        pairs.push_back({i, id});
        break;
      }
    }
  }
  return pairs;
}

// Ordered by clear, not by use, so the first name is the session that flagged_clear and
// kept_working put first.
std::vector<std::string> kept_sessions(const std::vector<KeptPair>& pairs) {
  std::vector<std::string> sessions;
  for (const KeptPair& pair : by_clear(pairs)) {
    if (std::find(sessions.begin(), sessions.end(), pair.session) == sessions.end()) sessions.push_back(pair.session);
  }
  return sessions;
}

// Sessions that kept working come first, and of those the one with the oldest clear. Only when
// none is unseen is the newest clear checked for being a second one.
std::optional<FlaggedClear> flagged_clear(const std::vector<ReviewJson>& entries) {
  std::optional<std::size_t> newest;
  for (std::size_t at = 0; at < entries.size(); ++at) {
    if (event_is(entries[at], "clear")) newest = at;
  }
  if (!newest) return std::nullopt;
  const std::vector<KeptPair> pairs = unseen_kept_working(entries);
  if (!pairs.empty()) {
    const KeptPair first = by_clear(pairs).front();
    const ReviewJson& c = entries[first.clear_at];
    const std::string& x = first.session;
    const std::string ts = text_or_empty(c, "ts");
    std::string why = "session " + x;
    // The order matters: end and person clears are told apart first, and whatever is left is
    // worded as a start clear. There the session that made the clear is compared with the one that
    // kept working; if they differ, or the clear has no session, another session's start is named.
    if (end_clear(c)) {
      why += " kept working after its own end cleared it at " + ts +
             ": that end did not come from the session ending; look at the facts named";
    } else if (persons_clear(c)) {
      why +=
          " kept working after you cleared its note as ended at " + ts + ": it had not ended; look at the facts named";
    } else if (session_of(c) != x && !text_or_empty(c, "source").empty()) {
      why += " kept working after a session start cleared it at " + ts +
             ": a start by another session cleared it, as older versions did at their own start when that session "
             "looked idle or gone, or gave it no transcript to look at; look at the facts named";
    } else if (session_of(c) != x) {
      why += " kept working after a session start cleared it at " + ts +
             ": a start by another session cleared it; look at the facts named";
    } else {
      why += " kept working after a session start cleared it at " + ts +
             ": that start did not come from a new session; look at the facts named";
    }
    return FlaggedClear{first.clear_at, c, std::move(why)};
  }
  // Seen marks play no part here, so looking at the log does not silence this flag.
  if (second_clear(entries, *newest)) {
    const ReviewJson& c = entries[*newest];
    return FlaggedClear{
        *newest, c,
        "session " + session_of(c).value_or("") + " cleared the note a second time at " + text_or_empty(c, "ts")};
  }
  return std::nullopt;
}

nlohmann::json person_clear(Engine& engine, const ReviewJson& given, const Clock& clock) {
  if (!given.is_string() || given.get_ref<const std::string&>().empty()) {
    throw Refused("the page did not say which session ended");
  }
  // Cut as parse_note and the log's replay cut their ids, or a long id would match neither.
  const std::string session = cut_chars(given.get<std::string>(), SESSION_MAX);
  // Held until the return, so the log and note that the checks read are the ones then changed.
  const MemoryLock lock(engine);
  // write_note would take a leftover at this name away, so the refusal has to be made here, before
  // a clear is logged.
  if (review_anything_at(engine.root() / OUTSIDE_READ_TMP)) {
    throw Refused("something is at outside_read.json.tmp, so the note is not changed");
  }
  const std::vector<ReviewJson> log = review_log(engine);
  if (!plain_or_nothing(engine.root() / OUTSIDE_READ)) {
    throw Refused("outside_read.json is a link or not a file, so it is not changed");
  }
  const Note note = read_note(engine);
  // An unreadable note comes back as one unknown session, and writing the note anew from that
  // would lose what the file holds.
  if (!note.readable) {
    throw Refused(
        "outside_read.json cannot be read; if you did not write it, take the file away and the sealed log decides");
  }
  const bool in_note =
      std::any_of(note.sessions.begin(), note.sessions.end(), [&](const NoteSession& s) { return s.id == session; });
  const std::vector<OpenSession> open = open_sessions(log);
  const bool in_log = std::any_of(open.begin(), open.end(), [&](const OpenSession& s) { return s.id == session; });
  // Being held in one of the two is enough. A session open only in the log gets its clear there,
  // and the note is left alone.
  if (!in_note && !in_log) throw Refused("session " + session + " holds nothing in the outside read note; look again");
  // Logged before the note is changed: if the note's write then fails, the session is still in the
  // note and the person can try again. The other order could drop it from the note with no clear
  // in the log.
  ReviewJson entry = log_entry(
      engine, {{"event", "clear"}, {"session", session}, {"from", session}, {"at", "person"}, {"source", "person"}},
      std::string(BY_PERSON), "outside reads: clear, the person said session " + session + " has ended", clock);
  if (in_note) {
    std::vector<NoteSession> rest;
    for (const NoteSession& s : note.sessions) {
      if (s.id != session) rest.push_back(s);
    }
    // When this was the last session, rest is empty and write_note takes the file away.
    write_note(engine, rest);
  }
  return entry;
}

// Takes the upto that kept_working gave the page, so the mark covers what was shown and not what
// the log has grown to since.
nlohmann::json seen_kept_working(Engine& engine, const ReviewJson& upto, const Clock& clock) {
  // A whole number of at least 1; true and false are not numbers.
  if (!upto.is_number_integer() || (!upto.is_number_unsigned() && upto.get<std::int64_t>() < 1) ||
      upto.get<std::uint64_t>() < 1) {
    throw Refused("the page did not say how much of the outside reads log it showed");
  }
  const std::uint64_t count = upto.get<std::uint64_t>();
  const MemoryLock lock(engine);
  std::vector<ReviewJson> log = review_log(engine);
  if (count > log.size()) throw Refused("memory/outside_reads.jsonl is shorter than the page said; look again");
  // Only the entries the page showed are judged. If it showed 12 and the log now has 14, a use at
  // position 12 lies past the mark and still waits to be looked at.
  log.resize(count);
  if (unseen_kept_working(log).empty()) {
    throw Refused("no session that kept working after a clear is waiting for you to look");
  }
  return log_entry(engine, {{"event", "seen"}, {"upto", count}}, std::string(BY_PERSON),
                   "outside reads: seen, the person looked at a session that kept working after a clear", clock);
}

// Newest clear first. A log that cannot be read gives the same empty list as one without clears.
std::vector<nlohmann::json> clears(Engine& engine) {
  const std::optional<std::vector<ReviewJson>> log = read_log(engine);
  std::vector<ReviewJson> views;
  if (!log) return views;
  for (std::size_t at = log->size(); at-- > 0;) {
    const ReviewJson& c = (*log)[at];
    if (!event_is(c, "clear")) continue;
    const std::vector<std::string> sessions = named(c);
    std::string from;
    for (const std::string& s : sessions) from += (from.empty() ? "" : ", ") + s;
    // When no session name can be taken from the clear, a from that is not text is shown as its
    // JSON, so the number 7 appears as 7.
    if (sessions.empty() && c.contains("from"))
      from = c["from"].is_string() ? c["from"].get<std::string>() : c["from"].dump();
    std::string flag;
    // Looks at the whole log after this clear whatever the seen marks say, so the flag stays in
    // the list after the person has looked. It goes before the second-clear flag when both apply.
    if (const std::optional<std::string> kept = kept_after(*log, at)) {
      flag = "session " + *kept + " kept working after this";
    } else if (second_clear(*log, at)) {
      flag = "session " + session_of(c).value_or("") + " had already cleared the note";
    }
    views.push_back({{"ts", text_or_empty(c, "ts")},
                     {"session", text_or_empty(c, "session")},
                     {"from", from},
                     {"flag", flag},
                     {"end", end_clear(c)},
                     {"person", persons_clear(c)},
                     {"reason", text_or_empty(c, "reason")},
                     {"source", text_or_empty(c, "source")}});
  }
  return views;
}

// Gives the page the oldest clear's session and time, all waiting sessions, and the log's full
// length as upto. Handing that number back to seen_kept_working covers every pair listed here.
std::optional<nlohmann::json> kept_working(Engine& engine) {
  const std::optional<std::vector<ReviewJson>> log = read_log(engine);
  if (!log || log->empty()) return std::nullopt;
  const std::vector<KeptPair> pairs = unseen_kept_working(*log);
  if (pairs.empty()) return std::nullopt;
  const KeptPair first = by_clear(pairs).front();
  return ReviewJson{{"session", first.session},
                    {"sessions", kept_sessions(pairs)},
                    {"ts", text_or_empty((*log)[first.clear_at], "ts")},
                    {"upto", log->size()}};
}

// Joins the note's sessions with those that only the log holds open, so a session missing from the
// note is still listed. If either source cannot be read the list is empty, not partial.
std::vector<nlohmann::json> holding(Engine& engine) {
  std::vector<ReviewJson> views;
  const Note note = read_note(engine);
  const std::optional<std::vector<ReviewJson>> log = read_log(engine);
  if (!note.readable || !log) return views;
  for (const NoteSession& s : note.sessions) {
    views.push_back({{"session", s.id}, {"since", s.since}, {"tools", s.tools}});
  }
  for (const OpenSession& open : open_sessions(*log)) {
    if (std::any_of(note.sessions.begin(), note.sessions.end(), [&](const NoteSession& s) { return s.id == open.id; }))
      continue;
    auto tool = open.entry.find("tool");
    // A log entry has one tool where the note has a list, so it is wrapped in a list to give both
    // kinds of view the same shape. A missing tool becomes empty text.
    const std::string tool_text = tool == open.entry.end() ? std::string()
                                  : tool->is_string()      ? tool->get<std::string>()
                                                           : tool->dump();
    views.push_back(
        {{"session", open.id}, {"since", text_or_empty(open.entry, "ts")}, {"tools", ReviewJson::array({tool_text})}});
  }
  return views;
}

std::optional<std::string> holding_problem(Engine& engine) {
  // The note is asked first, so when both are unreadable the log's problem shows only once the
  // note can be read.
  if (!read_note(engine).readable) return std::string(NOTE_UNREADABLE_PROBLEM);
  if (!read_log(engine))
    return "memory/outside_reads.jsonl cannot be read, so every fact your agent adds waits for you";
  return std::nullopt;
}

}  // namespace desktop::memory
