/*
 * Carries out the changes to facts as read, decide, then seal. Each operation takes the memory
 * lock, calls ready, reads the facts once and makes its decisions on that one list; the new bytes,
 * and the index when live facts change, are worked out before seal_memory is called, so a refusal
 * up to then writes nothing. New facts made live by add or confirm share write_live_fact, while
 * pending facts and dropped ones are sealed without the index.
 */
#include "desktop/pelorin_desktop/memory/fact_ops.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "desktop/pelorin_desktop/memory/fact_file.h"
#include "desktop/pelorin_desktop/memory/fact_name.h"
#include "desktop/pelorin_desktop/memory/fact_read.h"
#include "desktop/pelorin_desktop/memory/memory_index.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_refused.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/memory/path_taken.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/link_safety.h"
#include "seal/public/seal.h"

namespace desktop::memory {
namespace {

constexpr std::string_view SUPERSEDES = OPTIONAL_FIELD;

// The pointer leads into found, so the list must outlive it and must not be changed while it is in
// use. Null means that no fact has this path.
const Fact* find_fact(const std::vector<Fact>& found, std::string_view rel) {
  for (const Fact& fact : found) {
    if (fact.rel == rel) return &fact;
  }
  return nullptr;
}

std::string field(const Fields& fields, std::string_view key) {
  const auto found = fields.find(key);
  return found == fields.end() ? std::string() : found->second;
}

// The index rebuilt from the facts read now with the write's changes laid over them: every
// fact that will be live and well formed after the write, in path order, under the cap.
std::string plan_index(Engine& engine, const std::vector<Fact>& found, const std::vector<Fact>& changed) {
  // A changed fact replaces the one read under the same path, and a fact with a new path is simply
  // added. Without the skip, an updated fact would stand in the index twice.
  std::vector<Fact> after;
  for (const Fact& fact : found) {
    if (find_fact(changed, fact.rel) == nullptr) after.push_back(fact);
  }
  after.insert(after.end(), changed.begin(), changed.end());
  std::vector<Fact> live;
  for (Fact& fact : after) {
    if (fact.status() == LIVE && !fact.problem) live.push_back(std::move(fact));
  }
  // The changed facts were appended at the end, so the order has to be restored here.
  std::sort(live.begin(), live.end(), [](const Fact& a, const Fact& b) { return a.rel < b.rel; });
  std::string bytes = index_bytes(engine, live);
  check_index(bytes);
  return bytes;
}

// A well-formed fact written again with status retired, in the exact form.
std::string retired(const Fact& fact) {
  // Needs a fact whose fields were parsed, since the optional is read without a test. Callers make
  // sure that problem is empty before they come here.
  Fields fields = *fact.fields;
  fields["status"] = std::string(RETIRED);
  return render_fact(fields, fact.body);
}

// A fact operation's write: one write id even for one file, and no check of the store beyond
// the one readiness made under the same memory lock.
MemoryWrite fact_write(std::string note) {
  MemoryWrite how;
  how.note = std::move(note);
  how.write = true;
  how.store_checked = true;
  return how;
}

FactAnswer sealed_as(std::string path, std::string status, SealedRows sealed, std::string line) {
  return {std::move(path), std::move(status), std::move(sealed.rows), std::move(line), std::move(sealed.log_failure)};
}

// A fact written live, with the fact it supersedes retired in the same write and the index
// planned over both: one seal of up to three files. note starts with what was done ("added
// a.md"); the retiring is added to it.
FactAnswer write_live_fact(Engine& engine, const std::vector<Fact>& found, const std::string& path,
                           const std::string& bytes, const Fact* old, std::string note, const std::string& by) {
  // The fact is judged from the very bytes that will be written, so the index is planned from what
  // the file will say and not from the fields in memory.
  std::vector<Fact> changed = {judge_fact(path, bytes)};
  std::vector<MemoryItem> items = {{path, bytes}};
  // The old fact joins both lists: changed, so that the planned index no longer shows it as live,
  // and items, so that its retired text is sealed together with the new fact.
  if (old) {
    const std::string old_bytes = retired(*old);
    changed.push_back(judge_fact(old->rel, old_bytes));
    items.push_back({old->rel, old_bytes});
    note += ", retiring " + old->rel;
  }
  items.push_back({std::string(INDEX), plan_index(engine, found, changed)});
  SealedRows sealed = seal_memory(engine, items, by, fact_write(note));
  return sealed_as(path, std::string(LIVE), std::move(sealed), "OK: " + note);
}

std::string while_outside(const GateWait& wait, const char* what) {
  return "this session read outside content (" + tools_text(wait) + "), so " + what +
         " is refused until every session that read it has ended; add a new fact with supersedes instead, and the "
         "person confirms it on the Memory page";
}

// The line feed is left out on purpose: dropped_bytes skips blanks within one line with this and
// tests for the line feed separately where it may cross lines.
bool blank_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

void ready(Engine& engine) {
  std::optional<seal::FileStatus> index;
  // A failed look leaves index empty, so an unreadable entry ends in the same refusal as an absent
  // one. A link in place of the index is refused as well.
  try {
    index = seal::look(engine.root() / INDEX);
  } catch (const std::system_error&) {
  }
  if (!index || seal::is_link_status(*index) || index->type != seal::EntryType::regular) {
    throw Refused("memory/INDEX.md is missing; run setup first");
  }
  if (const std::optional<std::string> problem = store_problem(engine)) {
    throw Refused("nothing was written, the sealed store does not check out: " + *problem);
  }
}

const Fact& pending_fact(const std::vector<Fact>& found, const std::string& path, std::string_view seen_sha256,
                         bool well_formed) {
  const Fact* fact = find_fact(found, path);
  if (fact == nullptr) throw Refused(path + " is not there any more");
  // The hash is compared before the status, so a file edited since it was shown is reported as
  // changed, whatever its status is now. The comparison is of exact text, so the hex must be in
  // the same letter case.
  if (seal::sha256_hex(fact->data) != seen_sha256) {
    throw Refused(path + " changed since the page showed it; look again before you confirm, decline or drop it");
  }
  if (fact->status() != PENDING) throw Refused(path + " is " + fact->status() + ", not waiting for you");
  // confirm asks for this because it goes on to read the parsed fields; drop does not, so that a
  // malformed pending fact can still be cleared away.
  if (well_formed && fact->problem)
    throw Refused(path + " is not a well formed fact (" + *fact->problem + "); drop it");
  return *fact;
}

FactAnswer add(Engine& engine, const GivenFields& given, std::string_view text, const std::optional<std::string>& name,
               const std::string& by, const Clock& clock) {
  // Held until the function returns, so the facts read below are still the ones in force when the
  // write is made.
  const MemoryLock lock(engine);
  ready(engine);
  Fields fields;
  // A field named without a value is left out here, so a required one is then refused as missing,
  // while a date without a value gets today's.
  for (const auto& [key, value] : given) {
    if (value) fields[key] = *value;
  }
  if (!fields.contains("date")) fields["date"] = local_text(clock.now()).substr(0, 10);
  // Overwrites any status the caller gave; only the gate further down can turn it into pending.
  fields["status"] = std::string(LIVE);
  Fields checked = check_fields(fields);
  const std::string body = check_body(text);
  const std::vector<Fact> found = facts(engine);
  std::string path;
  if (name) {
    path = fact_rel(*name);
  } else {
    std::set<std::string, std::less<>> listed;
    // new_name avoids only the paths listed here. Whatever else may stand at the chosen path, or
    // at one the caller named, is caught by the something_at test below.
    for (const Fact& fact : found) listed.insert(fact.rel);
    path = new_name(field(checked, "subject"), listed);
  }
  if (something_at(engine.root() / path))
    throw Refused(path + " is already there; use pelorin memory update to change it");
  const Fact* old = nullptr;
  if (checked.contains(SUPERSEDES)) {
    const std::string s = field(checked, SUPERSEDES);
    old = find_fact(found, s);
    if (old == nullptr) throw Refused("supersedes names " + s + ", which is not there");
    // The old fact will be written again from its parsed fields by retired, which a malformed one
    // may not have.
    if (old->problem) {
      throw Refused("supersedes names " + s + ", which is not a well formed fact (" + *old->problem +
                    "); fix it with pelorin memory update first");
    }
    if (old->status() != LIVE) throw Refused("supersedes names " + s + ", which is " + old->status() + ", not live");
  }
  same_subject(found, checked, path, old ? old->rel : std::string());
  // The gate is asked after the other checks, so a fact that would be refused as live is not left
  // waiting for the person instead.
  if (const std::optional<GateWait> wait = pending_check(engine, by)) {
    checked["status"] = std::string(PENDING);
    const std::string note = "added " + path + ", pending: the agent read outside content";
    // Only the new file is sealed. The index lists live facts alone, so it does not change, and a
    // fact named by supersedes stays live until confirm retires it.
    SealedRows sealed = seal_memory(engine, {{path, render_fact(checked, body)}}, by, fact_write(note));
    return sealed_as(path, std::string(PENDING), std::move(sealed),
                     "PENDING: " + path +
                         " waits for the person to confirm it on the Memory page, because this session read outside "
                         "content (" +
                         tools_text(*wait) + ")");
  }
  return write_live_fact(engine, found, path, render_fact(checked, body), old, "added " + path, by);
}

FactAnswer update(Engine& engine, std::string_view given_path, const GivenFields& given,
                  const std::optional<std::string>& text, const std::string& by) {
  const MemoryLock lock(engine);
  ready(engine);
  const std::string path = fact_rel(given_path);
  // Unlike add, an update is not parked as pending: it is refused outright, before the facts are
  // read.
  if (const std::optional<GateWait> wait = pending_check(engine, by)) throw Refused(while_outside(*wait, "an update"));
  const std::vector<Fact> found = facts(engine);
  const Fact* fact = find_fact(found, path);
  if (fact == nullptr) throw Refused(path + " is not there; use pelorin memory add for a new fact");
  // A fact with a problem is not turned away here, which is why add and retire can point to update
  // as the way to mend one.
  if (fact->status() != LIVE) throw Refused(path + " is " + fact->status() + "; only a live fact is updated");
  // Tests for the name and not for a value, so naming either field with no value is refused too.
  if (given.contains("status") || given.contains(SUPERSEDES)) {
    throw Refused("an update does not change status or supersedes; use retire, or add with supersedes");
  }
  // Fields that are not given keep their old values, a supersedes among them. Where no fields were
  // parsed the start is an empty map, and the caller must then supply every required field except
  // status.
  Fields fields = fact->fields.value_or(Fields{});
  for (const auto& [key, value] : given) {
    if (value) fields[key] = *value;
  }
  fields["status"] = std::string(LIVE);
  const Fields checked = check_fields(fields);
  // The old body goes through the same check as a new one, so an update of fields alone is still
  // refused when the body on disk breaks the limits.
  const std::string body = check_body(text ? std::string_view(*text) : std::string_view(fact->body));
  same_subject(found, checked, path, "");
  const std::string bytes = render_fact(checked, body);
  // Compares whole files, not values: the same fields in another order on disk differ from the
  // exact form and are written again. When the bytes are equal nothing is sealed and rows stays
  // empty.
  if (bytes == fact->data)
    return {path, std::string(LIVE), {}, "OK: " + path + " is already as given; nothing changed", {}};
  const std::string index = plan_index(engine, found, {judge_fact(path, bytes)});
  const std::string note = "updated " + path;
  SealedRows sealed = seal_memory(engine, {{path, bytes}, {std::string(INDEX), index}}, by, fact_write(note));
  return sealed_as(path, std::string(LIVE), std::move(sealed), "OK: " + note);
}

FactAnswer retire(Engine& engine, std::string_view given_path, const std::string& by) {
  const MemoryLock lock(engine);
  ready(engine);
  const std::string path = fact_rel(given_path);
  if (const std::optional<GateWait> wait = pending_check(engine, by)) throw Refused(while_outside(*wait, "a retire"));
  const std::vector<Fact> found = facts(engine);
  const Fact* fact = find_fact(found, path);
  if (fact == nullptr) throw Refused(path + " is not there");
  // Has to come before retired, which reads the parsed fields without a test.
  if (fact->problem) {
    throw Refused(path + " is not a well formed fact (" + *fact->problem +
                  "); fix it with pelorin memory update first");
  }
  if (fact->status() != LIVE) throw Refused(path + " is " + fact->status() + ", not live");
  const std::string bytes = retired(*fact);
  // With its status now retired, the fact is left out of the live list, so the sealed index no
  // longer names it.
  const std::string index = plan_index(engine, found, {judge_fact(path, bytes)});
  const std::string note = "retired " + path;
  SealedRows sealed = seal_memory(engine, {{path, bytes}, {std::string(INDEX), index}}, by, fact_write(note));
  return sealed_as(path, std::string(RETIRED), std::move(sealed), "OK: " + note + "; it stays on disk");
}

FactAnswer confirm(Engine& engine, std::string_view given_path, std::string_view seen_sha256) {
  const MemoryLock lock(engine);
  ready(engine);
  const std::string path = fact_rel(given_path);
  const std::vector<Fact> found = facts(engine);
  const Fact& fact = pending_fact(found, path, seen_sha256, true);
  // pending_fact was asked for a well-formed fact, so the fields can be read directly.
  Fields fields = *fact.fields;
  fields["status"] = std::string(LIVE);
  const Fact* old = nullptr;
  if (fields.contains(SUPERSEDES)) {
    const std::string s = field(fields, SUPERSEDES);
    old = find_fact(found, s);
    // add made the same tests, but the old fact may have been retired, edited or removed while
    // this one waited.
    if (old == nullptr || old->status() != LIVE || old->problem) {
      throw Refused(path + " supersedes " + s + ", which is no longer a live fact; drop it, or correct it first");
    }
  }
  same_subject(found, fields, path, old ? old->rel : std::string());
  return write_live_fact(engine, found, path, render_fact(fields, fact.body), old, "confirmed " + path,
                         std::string(BY_PERSON));
}

FactAnswer drop(Engine& engine, std::string_view given_path, std::string_view seen_sha256) {
  const MemoryLock lock(engine);
  ready(engine);
  const std::string path = fact_rel(given_path);
  const std::vector<Fact> found = facts(engine);
  const Fact& fact = pending_fact(found, path, seen_sha256, false);
  std::string bytes;
  // A well-formed fact is rendered anew in the exact form. A malformed one cannot be, so only its
  // status line is edited and the rest of its text stays as it was.
  if (!fact.problem) {
    bytes = retired(fact);
  } else {
    std::optional<std::string> changed = dropped_bytes(fact.data);
    if (!changed) throw Refused(path + " has no status line that reads pending; drop it by hand");
    bytes = std::move(*changed);
  }
  const std::string note = "dropped " + path + ", it was waiting for you";
  // No index goes along: the fact was pending before and is retired after, and neither status is
  // listed.
  SealedRows sealed = seal_memory(engine, {{path, bytes}}, std::string(BY_PERSON), fact_write(note));
  return sealed_as(path, std::string(RETIRED), std::move(sealed), "OK: " + note);
}

std::optional<std::string> dropped_bytes(std::string_view data) {
  std::size_t start = 0;
  // Equality is allowed so that empty data, or the empty piece after a final line feed, gets one
  // harmless pass before the break below.
  while (start <= data.size()) {
    std::size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    // status, a colon and pending, with blanks before, between and after.
    std::size_t at = start;
    const auto skip = [&] {
      while (at < end && blank_byte(data[at])) ++at;
    };
    skip();
    // The word holds no line feed, so a match cannot run into the next line, and substr shortens
    // itself near the end of the data. "statuses: pending" passes this test but fails at the
    // colon.
    bool matches = data.substr(at, 6) == "status";
    if (matches) {
      at += 6;
      skip();
      matches = at < end && data[at] == ':';
    }
    std::size_t word = 0;
    if (matches) {
      ++at;
      skip();
      word = at;
      matches = data.substr(at, 7) == "pending";
      at += 7;
      if (matches) {
        skip();
        // Nothing but blanks may follow, so "pending soon" does not match.
        matches = at == end;
      }
    }
    if (matches) {
      // Through the white space after the word and every blank line after this one, up to
      // the line break before the next line that is not blank, which stays.
      const std::size_t after = word + 7;
      // For "status: pending \r\n\r\n---", word is 8 and after is 15. next stops at 20, the first
      // hyphen; the last line feed is at 19, and the carriage return before it moves keep_from to
      // 18. The result is "status: retired\r\n---".
      std::size_t next = after;
      while (next < data.size() && (blank_byte(data[next]) || data[next] == '\n')) ++next;
      // Stands when no line feed follows the word: the data then ends there, and the blanks after
      // the word are dropped.
      std::size_t keep_from = next;
      const std::size_t last_break = data.substr(after, next - after).rfind('\n');
      if (last_break != std::string_view::npos) {
        // Cutting at the last line feed instead of at next keeps any indentation of the line that
        // follows.
        keep_from = after + last_break;
        if (keep_from > after && data[keep_from - 1] == '\r') --keep_from;
      }
      return std::string(data.substr(0, word)) + std::string(RETIRED) + std::string(data.substr(keep_from));
    }
    if (end == data.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace desktop::memory
