/*
 * Gathers what is wrong with the memory files as sentences, red ones for broken or contradicting
 * files and amber ones for matters that wait for the person. problems reads the facts once and
 * passes the same list to every check that needs it, so they all judge one state. The helpers
 * append to the list they are given and go on after a finding, so one broken file does not hide
 * the others. All sentences are made fit for showing in one place at the end.
 */
#include "desktop/pelorin_desktop/memory/memory_problems.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "desktop/pelorin_desktop/changes/removed_files.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/memory/declines.h"
#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "desktop/pelorin_desktop/memory/fact_name.h"
#include "desktop/pelorin_desktop/memory/fact_read.h"
#include "desktop/pelorin_desktop/memory/live_read.h"
#include "desktop/pelorin_desktop/memory/memory_index.h"
#include "desktop/pelorin_desktop/memory/memory_text.h"
#include "desktop/pelorin_desktop/memory/mistakes_log.h"
#include "desktop/pelorin_desktop/memory/outside_log.h"
#include "desktop/pelorin_desktop/memory/outside_note.h"
#include "desktop/pelorin_desktop/memory/outside_review.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/shown_text.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/link_safety.h"

namespace desktop::memory {
namespace {

std::string problem_joined(const std::vector<std::string>& items, std::string_view between = ", ") {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += between;
    text += item;
  }
  return text;
}

// Nothing at the path gives false as well, so the checks that begin with this pass silently over a
// missing file.
bool plain_file(const std::filesystem::path& path) {
  const std::optional<seal::FileStatus> at = seal::look(path);
  return at && at->type == seal::EntryType::regular && !seal::is_link_status(*at);
}

// Each path's first sealed row time: the oldest readable row naming it whose time reads.
std::map<std::string, TimePoint, std::less<>> first_sealed(Engine& engine) {
  std::map<std::string, TimePoint, std::less<>> first;
  const LedgerRows rows = sealed_rows(engine);
  // Without a readable ledger the map is empty, and the findings that depend on sealed times are
  // simply not made.
  if (!rows) return first;
  for (const LedgerRow& row : *rows) {
    if (!row.readable()) continue;
    const std::optional<std::string_view> path = row.path();
    const std::optional<std::string_view> ts = row.ts();
    if (!path || !ts) continue;
    const std::optional<TimePoint> at = parse_utc_micro(*ts);
    // The first row that qualifies wins; later rows for the same path leave its time alone.
    if (at && first.find(*path) == first.end()) first.emplace(std::string(*path), *at);
  }
  return first;
}

void index_problems(Engine& engine, const std::vector<Fact>& found, std::vector<std::string>& red) {
  if (!plain_file(engine.root() / INDEX)) return;
  const std::optional<std::string> read = read_live_within(engine, INDEX, TEXT_FILE_MAX);
  const auto over_cap = [&](std::uint64_t size) {
    red.push_back("memory/INDEX.md is " + std::to_string(size) + std::string(OVER_CAP) +
                  std::to_string(INDEX_BYTE_CAP));
  };
  if (!read) {
    // Far over its cap: said by its size, and not read.
    const std::optional<seal::FileStatus> at = seal::look(engine.root() / INDEX);
    // If the file is gone by now, the smallest size the failed read proves is given instead: one
    // byte over the read limit.
    over_cap(at ? at->size : TEXT_FILE_MAX + 1);
    return;
  }
  const std::string& text = *read;
  // No return here: a text over its cap but within the read limit is still checked for its
  // encoding and its list.
  if (text.size() > INDEX_BYTE_CAP) over_cap(text.size());
  if (!is_utf8_text(text)) {
    red.push_back("memory/INDEX.md" + std::string(NOT_UTF8_TEXT));
    return;
  }
  const std::set<std::string, std::less<>> listed = listed_facts(text);
  std::set<std::string, std::less<>> live;
  for (const Fact& fact : found) {
    // A fact with a problem does not count as live here even though its status may say so, so an
    // index that lists it is reported for listing what is not a live fact.
    if (fact.status() == LIVE && !fact.problem) live.insert(fact.rel);
  }
  std::vector<std::string> extra;
  std::vector<std::string> missing;
  // set_difference needs both ranges sorted the same way, which the two sets give by sharing one
  // comparison. With a and b listed and b and c live, extra is a and missing is c.
  std::set_difference(listed.begin(), listed.end(), live.begin(), live.end(), std::back_inserter(extra));
  std::set_difference(live.begin(), live.end(), listed.begin(), listed.end(), std::back_inserter(missing));
  if (extra.empty() && missing.empty()) return;
  std::vector<std::string> what;
  if (!extra.empty()) what.push_back("it lists what is not a live fact: " + problem_joined(extra));
  if (!missing.empty()) what.push_back("it leaves out live facts: " + problem_joined(missing));
  red.push_back("memory/INDEX.md" + std::string(NOT_LIVE_FACTS) + " (" + problem_joined(what, "; ") + ")");
}

void supersedes_problems(Engine& engine, const std::vector<Fact>& found, std::vector<std::string>& red) {
  std::set<std::string, std::less<>> present;
  for (const Fact& fact : found) present.insert(fact.rel);
  // Loaded on the first target that is not among the facts and then reused, so the usual case does
  // not ask for the removed files at all.
  std::optional<std::set<std::string>> removed;
  for (const Fact& fact : found) {
    if (!fact.fields) continue;
    auto given = fact.fields->find(OPTIONAL_FIELD);
    if (given == fact.fields->end()) continue;
    std::string target;
    // A value that fact_rel does not accept is kept as written, so the sentence can still show
    // what the fact names.
    try {
      target = fact_rel(given->second);
    } catch (const Error&) {
      target = given->second;
    }
    // A fact of any status will do as the target, including one that is no longer live.
    if (present.contains(target)) continue;
    if (!removed) removed = removed_by_person(engine);
    if (removed->contains(target)) continue;
    red.push_back(fact.rel + " says it corrects " + target + std::string(CORRECTS_UNKNOWN));
  }
}

void fact_problems(const std::vector<Fact>& found, std::vector<std::string>& red) {
  std::vector<const Fact*> earlier;
  for (const Fact& fact : found) {
    // A fact without readable fields has the live status, so it passes this test and is reported
    // just below.
    if (fact.status() != LIVE) continue;
    if (fact.problem) {
      red.push_back(fact.rel + std::string(NOT_WELL_FORMED) + *fact.problem);
      continue;
    }
    const std::string subject = fact.subject();
    // Each fact is paired with the first earlier one of the same subject only: three facts a, b
    // and c on one subject give "a and b" and "a and c", not "b and c". Facts with a problem are
    // not added to earlier and so are not compared.
    for (const Fact* before : earlier) {
      if (before->subject() == subject) {
        red.push_back(before->rel + " and " + fact.rel + std::string(BOTH_LIVE));
        break;
      }
    }
    earlier.push_back(&fact);
  }
}

void mistake_problems(Engine& engine, std::vector<std::string>& red) {
  if (!plain_file(engine.root() / "MISTAKES.md")) return;
  const std::optional<std::string> read = read_live_within(engine, MISTAKES, TEXT_FILE_MAX);
  if (!read) {
    red.push_back("MISTAKES.md is larger than " + std::to_string(TEXT_FILE_MAX) + " bytes");
    return;
  }
  const std::string& bytes = *read;
  if (!is_utf8_text(bytes)) {
    red.push_back("MISTAKES.md" + std::string(NOT_UTF8_TEXT));
    return;
  }
  // The parser's own findings are passed on as they are; the two cases above return early because
  // there is no text to parse.
  for (std::string& problem : parse_mistakes(bytes).problems) red.push_back(std::move(problem));
}

// Builds the one amber sentence about a flagged clear: the reason, then the live facts sealed at
// or after it, then the sessions that kept working. The last two parts are left out when they have
// nothing to name.
std::string flagged_line(const std::vector<nlohmann::json>& log, const FlaggedClear& flagged,
                         const std::vector<Fact>& found, const std::map<std::string, TimePoint, std::less<>>& first) {
  std::string line = std::string(CLEARED_WRONGLY) + ": " + flagged.why;
  std::optional<TimePoint> cleared;
  if (auto ts = flagged.clear.find("ts"); ts != flagged.clear.end() && ts->is_string()) {
    cleared = parse_utc_micro(ts->get_ref<const std::string&>());
  }
  std::vector<std::string> since;
  for (const Fact& fact : found) {
    if (fact.status() != LIVE) continue;
    auto at = first.find(fact.rel);
    // When the clear has no time that can be read, every live fact with a sealed time is named,
    // which errs towards showing too much. A fact with no sealed time is left out.
    if (at != first.end() && (!cleared || at->second >= *cleared)) since.push_back(fact.rel);
  }
  if (!since.empty()) line += "; facts added since: " + problem_joined(since);
  const std::vector<KeptPair> pairs = unseen_kept_working(log);
  if (!pairs.empty()) {
    line += "; sessions that kept working after a clear: " + problem_joined(kept_sessions(pairs)) +
            "; when you have looked, press I have looked on the Memory page";
  }
  return line;
}

}  // namespace

MemoryProblems problems(Engine& engine, TimePoint now) {
  MemoryProblems found_problems;
  std::vector<std::string>& red = found_problems.red;
  std::vector<std::string>& amber = found_problems.amber;
  const std::vector<Fact> found = facts(engine);
  index_problems(engine, found, red);
  supersedes_problems(engine, found, red);
  fact_problems(found, red);
  const std::optional<std::vector<nlohmann::json>> log = read_log(engine);
  if (!log) red.push_back(std::string(OUTSIDE_LOG_UNREADABLE));
  mistake_problems(engine, red);

  std::map<std::string, TimePoint, std::less<>> first;
  bool first_read = false;
  // Reads the ledger on first use and at most once for each call of problems. The flag is needed
  // because an empty map is a valid result and cannot mean "not read yet".
  auto first_rows = [&]() -> const std::map<std::string, TimePoint, std::less<>>& {
    if (!first_read) first = first_sealed(engine);
    first_read = true;
    return first;
  };
  if (log) {
    // The missing note matters only while the log still shows open sessions; with none open, its
    // absence is normal.
    if (!seal::look(engine.root() / OUTSIDE_READ) && !open_sessions(*log).empty()) {
      amber.push_back(
          std::string(OUTSIDE_NOTE_GONE) +
          ", and no session start or end cleared it; facts it "
          "adds wait for you until each session named ends, or until you press This session has ended for it on the "
          "Memory page");
    }
    if (const std::optional<FlaggedClear> flagged = flagged_clear(*log)) {
      amber.push_back(flagged_line(*log, *flagged, found, first_rows()));
    }
  }
  if (!read_note(engine).readable) amber.push_back(std::string(NOTE_UNREADABLE_PROBLEM));
  const std::optional<std::vector<Decline>> declines = read_declines(engine);
  if (!declines) amber.push_back(std::string(DECLINES_UNREADABLE));
  std::vector<std::string> stale;
  std::vector<std::string> ran_out;
  // Stands in when the declines cannot be read, so pending facts are still judged, as if none had
  // been declined.
  const std::vector<Decline> none;
  for (const Fact& fact : found) {
    if (fact.status() != PENDING) continue;
    const auto [state, decided] = decline_state(fact, declines ? *declines : none, now);
    if (state == UNTOUCHED) {
      auto at = first_rows().find(fact.rel);
      // A fact with no sealed time has no known age and is not called stale. The wait must be
      // longer than PENDING_STALE; exactly that long does not count yet.
      if (at != first_rows().end() && now - at->second > std::chrono::duration_cast<TimePoint::duration>(PENDING_STALE))
        stale.push_back(fact.rel);
    } else if (state == RAN_OUT) {
      // decided is used in this branch alone, as the reason quoted here belongs to the decline
      // that has run out.
      ran_out.push_back(fact.rel + " (you said: \"" + decided->reason + "\")");
    }
  }
  if (!stale.empty()) {
    amber.push_back(std::string(WAITED_TOO_LONG) + " to confirm, decline or drop them: " + problem_joined(stale));
  }
  if (!ran_out.empty()) {
    amber.push_back(std::string(DECLINE_RAN_OUT) + ", so they are waiting for you again: " + problem_joined(ran_out) +
                    "; confirm, drop, or decline them again");
  }
  // Names and raw values come from files and hook inputs: a sentence never makes a line of its own.
  for (std::string& sentence : red) sentence = shown_text(sentence);
  for (std::string& sentence : amber) sentence = shown_text(sentence);
  return found_problems;
}

}  // namespace desktop::memory
