/*
 * Appends a dated entry to the heartbeat journal through the sealing path, and reads the newest
 * entry back. A run first notes the guard's changes, then stops unless the journal equals its
 * sealed copy, judges the folder, folds the ledger's rows into two lines and offers the old bytes
 * plus the new entry to the seal. The seal's callback compares the journal once more before
 * handing those bytes over. Reading back uses the journal's text alone and looks for the heading
 * start that writing uses, so the two must change together.
 */
#include "desktop/pelorin_desktop/job_runs/heartbeat.h"

#include <algorithm>
#include <map>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"
#include "desktop/pelorin_desktop/guard/trace_lock.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/memory/sealed_twin.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/system_scheduler/text_units.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/text/unicode.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"
#include "seal/platform/plain_file.h"

namespace fs = std::filesystem;

namespace desktop::runs {
namespace {

// Both the path and the writer must match: the journal sealed by any other writer counts as an
// ordinary change and is listed like one.
bool is_heartbeat_row(const LedgerRow& row) { return row.path() == HEARTBEAT_JOURNAL && row.by() == HEARTBEAT_BY; }

// A row that could be read and names a file.
std::optional<std::string_view> row_path(const LedgerRow& row) {
  if (!row.readable()) return std::nullopt;
  return row.path();
}

bool is_removal(const LedgerRow& row) { return row.kind() == "removed"; }

// A sealed time in the heading's form; a ts that is not one as it stands.
std::string shown_time(const LedgerRow& row, const std::function<std::string(TimePoint)>& local) {
  const std::optional<std::string_view> ts = row.ts();
  if (!ts) return "?";
  const std::string text(*ts);
  // Two parsers are tried in turn; text neither accepts is shown with its control characters
  // masked, so it cannot break the entry's line.
  std::optional<TimePoint> at = parse_utc_micro(text);
  if (!at) at = parse_utc_seconds(text);
  if (!at) return one_line(text);
  return local ? local(*at) : local_text(*at);
}

// Takes code points, not bytes, because blanks such as 0xa0 and 0x3000 are several bytes long in
// UTF-8.
bool is_blank(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1c || c == 0x1d || c == 0x1e || c == 0x1f || c == 0x85 ||
         c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

std::u32string stripped(const std::u32string& text) {
  std::size_t from = 0;
  std::size_t to = text.size();
  while (from < to && is_blank(text[from])) ++from;
  while (to > from && is_blank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

std::string utf8_of(const std::u32string& points) {
  std::string out;
  for (char32_t c : points) append_utf8(out, c);
  return out;
}

// The heading's time, when the line is exactly "## Heartbeat {time}" with white space allowed
// after it.
std::optional<TimePoint> heading_time(std::string_view line) {
  if (!line.starts_with(HEADING_START)) return std::nullopt;
  std::string_view rest = line.substr(HEADING_START.size());
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r' || rest.back() == '\f' ||
                           rest.back() == '\v')) {
    rest.remove_suffix(1);
  }
  return parse_local(rest);
}

}  // namespace

// Takes the rows as oldest first. One pass finds the last row of the heartbeat and the last row of
// anything else; the rows before the heartbeat's row then say which paths were known, and the rows
// after it are folded into one mark per path.
LedgerLines ledger_lines(const std::vector<LedgerRow>& rows, const std::function<std::string(TimePoint)>& local) {
  LedgerLines lines;
  std::optional<std::size_t> last_own;
  std::optional<std::size_t> last_other;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!row_path(rows[i])) continue;
    if (is_heartbeat_row(rows[i])) {
      last_own = i;
    } else {
      last_other = i;
    }
  }
  // Looked up over the whole ledger, so a change older than the heartbeat's last entry is still
  // shown when nothing newer was sealed.
  lines.last_change = last_other ? shown_time(rows[*last_other], local) + ", " + one_line(*row_path(rows[*last_other]))
                                 : std::string("nothing sealed yet");
  if (!last_own) {
    lines.changes = FIRST_HEARTBEAT;
    return lines;
  }
  std::set<std::string, std::less<>> known;
  for (std::size_t i = 0; i < *last_own; ++i) {
    const std::optional<std::string_view> path = row_path(rows[i]);
    if (path && !is_removal(rows[i])) known.emplace(*path);
  }
  // One mark per path, however many rows it has: a known file removed and then sealed again goes
  // from "removed" to "changed", and a new file sealed three times stays "added".
  std::map<std::string, std::string, std::less<>> marks;
  for (std::size_t i = *last_own + 1; i < rows.size(); ++i) {
    const std::optional<std::string_view> path = row_path(rows[i]);
    if (!path || is_heartbeat_row(rows[i])) continue;
    const bool is_known = known.contains(*path);
    if (is_removal(rows[i])) {
      if (is_known) {
        marks.insert_or_assign(std::string(*path), "removed");
      } else {
        // It came and went since the last entry.
        if (const auto mark = marks.find(*path); mark != marks.end()) marks.erase(mark);
      }
      continue;
    }
    const auto mark = marks.find(*path);
    if (mark == marks.end()) {
      marks.emplace(std::string(*path), is_known ? "changed" : "added");
    } else if (mark->second == "removed") {
      mark->second = "changed";
    }
  }
  if (marks.empty()) {
    lines.changes = "nothing";
    return lines;
  }
  std::vector<std::string> entries;
  entries.reserve(marks.size());
  for (const auto& [path, mark] : marks) entries.push_back(one_line(path) + " (" + mark + ")");
  // The map is ordered by raw path; masking can alter that order, so the shown texts are sorted
  // again before the list is cut.
  std::sort(entries.begin(), entries.end());
  std::string list;
  for (std::size_t i = 0; i < entries.size() && i < CHANGES_SHOWN; ++i) {
    if (i > 0) list += ", ";
    list += entries[i];
  }
  // With 23 entries, 20 are named and the list ends in ", and 3 more".
  if (entries.size() > CHANGES_SHOWN) list += ", and " + std::to_string(entries.size() - CHANGES_SHOWN) + " more";
  lines.changes = list;
  return lines;
}

// The leading line feed leaves a blank line after the previous entry, as heartbeat makes a journal
// that is not empty end in one. The two ledger lines are appended as they come, so the caller must
// have masked them already.
std::string entry_text(std::string_view local_time, const Status& status, const LedgerLines& lines) {
  std::string entry = "\n";
  entry.append(HEADING_START).append(local_time).append("\n\n");
  entry.append("- status: ").append(one_line(status.line())).append("\n");
  entry.append("- last change: ").append(lines.last_change).append("\n");
  entry.append("- changed since the last entry: ").append(lines.changes).append("\n");
  return entry;
}

// A failed trace or an unreadable ledger is recorded in the entry and does not stop it; a journal
// that is no plain file, differs from its sealed copy or cannot be sealed ends the run with code
// 2.
JobAnswer heartbeat(Engine& engine, TimePoint now, const HeartbeatArgs& args) {
  std::optional<std::string> trace_sentence;
  if (args.trace) {
    try {
      guard::NoteArgs note{.writer = std::string(HEARTBEAT_BY)};
      if (args.trace_wait) note.wait = *args.trace_wait;
      guard::note_changes(engine, args.guard, note);
    } catch (...) {
      const std::exception& e = caught_expected();
      trace_sentence = guard::trace_failure(e);
    }
  }
  const std::string rel(HEARTBEAT_JOURNAL);
  std::error_code ec;
  // The link itself is looked at, not its target, so a link at the journal's name is refused; a
  // failed look gives no regular type and is refused too.
  if (fs::symlink_status(engine.root() / rel, ec).type() != fs::file_type::regular) {
    return {2, "failed", rel + " is missing or not a plain file; no entry written"};
  }
  const memory::SealedTwin twin = memory::read_with_sealed_copy(engine, rel, TEXT_FILE_MAX);
  const std::string mismatch =
      rel + " does not match its sealed copy, so it was changed outside the sealed path; no entry written";
  if (!twin.equal) return {2, "failed", mismatch};

  Status status =
      judge(args.check ? args.check : Check([&]() -> std::optional<Status> { return engine_status(engine); }));
  // Applied after the judging, so a trace failure also counts against a status supplied through
  // args.
  if (trace_sentence) status = guard::trace_problem_status(status, *trace_sentence);

  LedgerLines lines;
  try {
    const LedgerRows rows = sealed_rows(engine);
    // Raised inside the try so that a missing ledger ends like an unreadable one, with the reason
    // in both lines.
    if (!rows) system_failure("sealed/ledger.jsonl is not a file");
    lines = ledger_lines(*rows);
  } catch (...) {
    const std::exception& e = caught_expected();
    const std::string unreadable = "the sealed record cannot be read (" + one_line(e.what()) + ")";
    lines = {unreadable, unreadable};
  }
  std::string bytes = twin.bytes;
  // A last line left open is closed first, or the entry's own line feed would merely end it and no
  // blank line would precede the heading.
  if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
  bytes += entry_text(local_text(now), status, lines);
  const std::string before = twin.bytes;
  try {
    seal_now_decided(engine, rel,
                     [&]() -> std::optional<std::string> {
                       // Decided under the store's lock: the journal must still be the sealed copy it was.
                       const memory::SealedTwin again = memory::read_with_sealed_copy(engine, rel, TEXT_FILE_MAX);
                       // Equality alone is not enough: another run may have sealed its own entry
                       // since, leaving journal and copy equal but longer. The bytes built from
                       // the earlier reading would then drop that entry.
                       if (!again.equal || again.bytes != before) refuse(mismatch);
                       return bytes;
                     },
                     std::string(HEARTBEAT_BY), {{"note", std::string(HEARTBEAT_NOTE)}});
  } catch (...) {
    const std::exception& e = caught_expected();
    return {2, "failed", "the heartbeat entry was not sealed, so none was written: " + one_line(e.what())};
  }
  // Code 0 says that the entry was written, not that the folder is well: a red status is still
  // "ok" here.
  return {0, "ok", "heartbeat written; status " + one_line(status.line())};
}

std::optional<NewestHeartbeat> newest_in(std::string_view journal) {
  // Must outlive the lines below, which are views into it.
  const std::string text = replaced_utf8(journal);
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (true) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(rest);
      break;
    }
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  // Position decides, not time: the lowest heading whose time parses wins, even when one above it
  // is dated later.
  for (std::size_t i = lines.size(); i-- > 0;) {
    std::string_view line = lines[i];
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::optional<TimePoint> at = heading_time(line);
    if (!at) continue;
    std::string entry(line);
    // Any second-level heading ends the entry, a heartbeat's or not; a line starting "### " stays
    // inside it.
    for (std::size_t j = i + 1; j < lines.size() && !lines[j].starts_with("## "); ++j) {
      entry += '\n';
      entry.append(lines[j]);
    }
    std::u32string points = stripped(decode_utf8(entry).value_or(std::u32string{}));
    // Cut by code points after stripping, so no multi-byte character is split: 2,500 become 2,000.
    if (points.size() > ENTRY_CHARS) points.resize(ENTRY_CHARS);
    return NewestHeartbeat{*at, utf8_of(points)};
  }
  return std::nullopt;
}

std::optional<NewestHeartbeat> newest_heartbeat(Engine& engine) {
  return newest_in(read_plain_file_within(engine.root() / std::string(HEARTBEAT_JOURNAL), TEXT_FILE_MAX));
}

}  // namespace desktop::runs
