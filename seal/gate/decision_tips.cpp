// The decision log's tip sealed in the store, and the log compared with the tips sealed.
#include <algorithm>
#include <map>
#include <system_error>
#include <tuple>
#include <variant>

#include "seal/core/outside_json.h"
#include "seal/core/plural.h"
#include "seal/core/problem_codes.h"
#include "seal/core/sha256.h"
#include "seal/gate/decision_log.h"
#include "seal/ledger/ledger_tip.h"
#include "seal/platform/line_reader.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/store/file_lock.h"
#include "seal/store/store.h"

namespace seal {
namespace {

// What the ledger's rows say, read in one place: the note path a row seals and its kind.
std::optional<std::string> sealed_path(const RowValue& row) {
  // Rows that seal no note have no path to look at, and sealed_tips passes over any row for which
  // nothing comes back here.
  if (!row.view().note()) return std::nullopt;
  std::string path = row[Field::path].text();
  // The slash after TIP_FOLDER keeps out a sibling folder whose name merely starts the same way.
  // Searching backwards from position 0 tests the start of the path only, not the whole text.
  if (path.rfind(std::string(TIP_FOLDER) + "/", 0) != 0) return std::nullopt;
  return path;
}

// A row whose sha256 is not text gives nothing, and nothing compares unequal to any computed
// digest. read_sealed_tip therefore reports such a row as not holding the bytes it sealed.
std::optional<std::string> sealed_digest(const RowValue& row) {
  const FieldView& sha = row[Field::sha256];
  if (!sha.is_text()) return std::nullopt;
  return sha.text();
}

// The name after TIP_FOLDER must be "tip-", twelve digits and ".json", such as
// tip-000000000042.json; the 12 and the 5 are those two lengths. The exact size is tested first so
// that the positions counted from the end below are in range. Only the form is judged here:
// read_sealed_tip later holds the digits against the seq inside the note.
bool named_as_tip(const std::string& path) {
  const std::string head = std::string(TIP_FOLDER) + "/tip-";
  if (path.size() != head.size() + 12 + 5 || path.rfind(head, 0) != 0) return false;
  if (path.compare(path.size() - 5, 5, ".json") != 0) return false;
  return std::all_of(path.begin() + static_cast<long>(head.size()), path.end() - 5,
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The note's bytes as the store reads a plain file: no link followed, nothing but a plain
// file with one name, never waiting on a pipe.
std::string note_bytes(const StoreCore& store, const std::string& path) {
  return read_plain_file(store.notes / std::filesystem::path(path));
}

std::string words_of(const std::exception& e) {
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) return error_text(s->code());
  return e.what();
}

// Stands in for the chain of a line that gives none, so the line still keeps its place in the list
// of row ends and the rows after it keep their numbers.
constexpr const char* NO_CHAIN = "no chain";

// The chain a line of the log gives. A line in the fixed form is read in place; any other goes
// to the general reader.
std::string chain_of_line(std::string_view line) {
  // A line read in the fixed form whose chain is not text ends at NO_CHAIN and is not tried again
  // with the general reader. The chain is taken as the line states it; nothing here recomputes it.
  if (const std::optional<RowView> fixed = read_fixed_row(line)) {
    if (const FieldView& c = (*fixed)[Field::chain]; c.is_text()) return c.text();
  } else if (const LineRead read = parse_line_body(line); !read.placeholder()) {
    if (auto c = read.row.find("chain"); c != read.row.end() && c->is_string()) return c->get<std::string>();
  }
  return NO_CHAIN;
}

// A sealed tip that passed every check in read_sealed_tip. The index is the ledger row that sealed
// it, counted from 0, and is what the problem messages name.
struct Tip {
  DecisionTip tip;
  std::int64_t index = 0;
  std::string path;
};

// The tip a path holds, from the last row that sealed it; the reason when it cannot be used.
std::variant<DecisionTip, std::string> read_sealed_tip(const StoreCore& store, const std::string& path,
                                                       const RowValue& row) {
  if (!named_as_tip(path)) return path + " is not named as the runner names a sealed tip";
  // Asked before the file is opened, so that a removed note is reported as removed and not as one
  // that cannot be read.
  if (row.kind() == RowKind::removed) return path + " was removed from the notes folder after it was sealed";
  std::string bytes;
  try {
    bytes = note_bytes(store, path);
  } catch (const std::exception& e) {
    return path + " cannot be read (" + words_of(e) + ")";
  }
  // The digest comes before the parse, so the checks that follow speak of the very bytes the
  // ledger row sealed.
  if (sealed_digest(row) != sha256_hex(bytes)) return path + " does not hold the bytes its row sealed";
  const std::string not_tip = path + " is not a sealed tip";
  const Json value = parse_outside(bytes);
  if (value.is_discarded() || !value.is_object() || value.size() != 3 || !value.contains("bytes") ||
      !value.contains("chain") || !value.contains("seq"))
    return not_tip;
  try {
    // The parsed value is written out again and must give the same bytes, so a note that means the
    // same but is spelled differently, with an extra space for example, is refused. A value that
    // cannot be written out is refused too.
    if (canonical(value) != bytes) return not_tip;
  } catch (const std::exception&) {
    return not_tip;
  }
  // Indexing a const JSON object by a key it lacks is undefined behaviour, so the contains tests
  // above have to stay ahead of these lines.
  const Json& b = value["bytes"];
  const Json& s = value["seq"];
  if (!whole(b) || !whole(s) || !value["chain"].is_string()) return not_tip;
  if ((b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0) ||
      (s.is_number_integer() && !s.is_number_unsigned() && s.get<std::int64_t>() < 0))
    return not_tip;
  DecisionTip tip{b.get<std::int64_t>(), value["chain"].get<std::string>(), s.get<std::int64_t>()};
  // An unsigned number above the signed 64-bit range turns negative when converted,
  // 9223372036854775808 for example, and is caught here. The seq must also lead back to this very
  // path, so a valid tip copied under another tip's name is refused.
  if (tip.seq < 0 || tip.bytes < 0 || tip_path(tip.seq) != path) return not_tip;
  return tip;
}

}  // namespace

// Works in two stages: the tip is read under the log's lock, which ends with the try block, and is
// then sealed under the store's lock. The row comes back empty when nothing was appended, because
// the store is paused or the same tip is already there; the text says which.
std::pair<std::optional<Row>, std::string> seal_tip(StoreCore& store, const std::filesystem::path& folder) {
  const std::string not_sealed = "so the decision log's tip was not sealed";
  std::error_code ec;
  // With the error code passed in, a folder that cannot be examined counts as no folder instead of
  // throwing a filesystem error.
  if (!std::filesystem::is_directory(folder, ec))
    throw Refused("there is no decisions folder at " + folder.string() + ", " + not_sealed);
  DecisionTip tip;
  try {
    // Only a lock file already there is taken: sealing the tip never makes a file in the folder.
    FileLock lock = if_present(folder / DECISIONS_LOCK_FILE, LockOptions{.timeout = DECISIONS_LOCK_SECONDS});
    tip = tip_of_log(folder);
  } catch (const LockTimeout&) {
    throw Refused(
        "the decision log was locked for more than 5 seconds, so its tip was not sealed; the next fold "
        "seals it");
  } catch (const std::system_error& e) {
    throw Refused("the decision log's lock cannot be taken (" + error_text(e.code()) + "), " + not_sealed);
  }
  // The path follows from the row count alone, so a log of a given length has one place for its
  // tip. A second fold over an unchanged log arrives at the same path and the same bytes.
  const std::string path = tip_path(tip.seq);
  const std::string bytes = tip_bytes(tip);
  // Held until the return, so the paused test, the look at the path and the append all belong to
  // one turn at the store.
  auto hold = store.locked();
  if (store.paused())
    return {std::nullopt,
            "decisions: the store is paused, so the decision log's tip was not sealed; the first fold after it is "
            "resumed seals it"};
  if (look(store.notes / std::filesystem::path(path))) {
    std::string there;
    try {
      there = note_bytes(store, path);
    } catch (const std::exception& e) {
      throw Refused(path + " cannot be read (" + words_of(e) + "), " + not_sealed + "; run verify");
    }
    // Equal bytes make a repeated call harmless. A log cut and grown back to 42 rows has another
    // chain, so it meets the old tip for row 42 with other bytes and is refused, never written
    // over.
    if (there == bytes)
      return {std::nullopt, "decisions: tip at row " + std::to_string(tip.seq) + " already sealed in " + path};
    throw Refused(path + " already seals the decision log's tip at row " + std::to_string(tip.seq) +
                  " with other bytes, so the log was rewritten; run decisions verify --against-ledger");
  }
  // What can refuse the tip comes before put, so an exception from one of these calls leaves
  // neither the note nor its ledger row written.
  store.case_usable(path);
  NewRow row = store.note_row(path, bytes, RowKind::write, Json{{"by", "runner"}});
  fits(row);
  store.appendable(hold);
  store.put(hold, path, bytes);
  store.append(hold, row);
  const std::string chain = row.extra("chain")->get<std::string>();
  return {row.json(), "decisions: tip at row " + std::to_string(tip.seq) + ", " + plural(tip.bytes, "byte") +
                          ", sealed at chain " + chain};
}

// Groups the ledger's tip rows by path, in the order each path first appears. If path A is sealed
// at ledger rows 4 and 9 and path B at row 6, the result is A with 4 and 9, then B with 6. The map
// holds each path's position in the result.
std::vector<std::pair<std::string, std::vector<std::pair<std::int64_t, RowValue>>>> sealed_tips(StoreCore& store) {
  std::vector<std::pair<std::string, std::vector<std::pair<std::int64_t, RowValue>>>> out;
  std::map<std::string, std::size_t> place;
  std::vector<LedgerLine> rows = store.rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A line that gave no row is passed over but still counts in i, so the indexes stay the
    // ledger's own.
    if (!rows[i].row) continue;
    const std::optional<std::string> path = sealed_path(*rows[i].row);
    if (!path) continue;
    auto [it, fresh] = place.emplace(*path, out.size());
    if (fresh) out.push_back({*path, {}});
    // The row is moved out of the list, which is why its path was copied into a string of its own
    // beforehand.
    out[it->second].second.emplace_back(static_cast<std::int64_t>(i), std::move(*rows[i].row));
  }
  return out;
}

// Reads the log once into a list of row ends and chains, keeps the sealed tips that can be used,
// then holds each against the log row it names. The chains are compared as the log states them;
// whether each fits its row is for verify_log.
Problems against_ledger(const std::filesystem::path& folder, StoreCore& store) {
  // Where each row of the log ends, with its chain, read a line at a time: a line longer than
  // any row is passed over without being kept, and has no chain.
  std::vector<std::pair<std::int64_t, std::string>> ends;
  std::int64_t log_bytes = 0;
  if (const UniqueFd fd = open_log(folder)) {
    LineReader lines(fd.get(), MAX_ROW_BYTES);
    while (const std::optional<LineReader::Line> line = lines.next()) {
      log_bytes = line->end;
      // Text after the last line feed counts in log_bytes but is not a row, so it never gets an
      // entry in ends.
      if (!line->ends_in_lf) break;
      ends.emplace_back(line->end, line->too_long ? std::string(NO_CHAIN) : chain_of_line(line->bytes));
    }
  }
  const auto log_rows = static_cast<std::int64_t>(ends.size());
  Problems problems;
  auto tips_by_path = sealed_tips(store);
  std::sort(tips_by_path.begin(), tips_by_path.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Tip> kept;
  for (const auto& [path, sealings] : tips_by_path) {
    // Sealing twice is a problem in itself, yet the path is still compared, through its last
    // sealing. Each list holds at least one row, so back() always has something to give.
    if (sealings.size() > 1) {
      std::string at;
      for (const auto& [index, _] : sealings) at += (at.empty() ? "" : ", ") + std::to_string(index);
      problems.push_back(Problem{path + " is sealed " + std::to_string(sealings.size()) + " times, at ledger rows " +
                                     at + "; the runner seals a tip once, so the decision log was rewritten",
                                 sealings.back().first, path, codes::DECISIONS_REWRITTEN});
    }
    const auto& [index, row] = sealings.back();
    auto read = read_sealed_tip(store, path, row);
    if (auto* reason = std::get_if<std::string>(&read)) {
      problems.push_back(Problem{"ledger row " + std::to_string(index) + ": " + *reason + ", so it was not compared",
                                 index, path, codes::DECISION_TIP_MISSING});
      continue;
    }
    kept.push_back(Tip{std::get<DecisionTip>(read), index, path});
  }
  // Without this problem, a ledger with no usable tip would return an empty list or only the
  // reasons above, and comparing with nothing could pass for agreement.
  if (kept.empty()) {
    problems.push_back(Problem{
        "the ledger seals no tip of the decision log that could be used, so the log was compared with nothing; the "
        "witness runner seals one at each fold when it is given --decisions",
        std::nullopt, std::nullopt, codes::DECISION_TIP_MISSING});
    return problems;
  }
  // Puts the tip of the shortest log first and that of the longest last, which the choice of
  // oldest and newest below relies on.
  std::sort(kept.begin(), kept.end(),
            [](const Tip& a, const Tip& b) { return std::tie(a.tip.seq, a.index) < std::tie(b.tip.seq, b.index); });
  std::vector<Problem> disagree;
  for (const Tip& t : kept) {
    const std::string said = "the tip sealed at ledger row " + std::to_string(t.index) + " says " +
                             plural(t.tip.seq, "row") + " and " + plural(t.tip.bytes, "byte") + ", chain " +
                             t.tip.chain;
    // This test also guards the index below: past it, seq is at most the number of entries in
    // ends. A tip of 10 rows against a log of 8 is reported as cut and goes no further.
    if (log_rows < t.tip.seq || log_bytes < t.tip.bytes) {
      disagree.push_back(Problem{said + ", but the log holds " + plural(log_rows, "row") + " and " +
                                     plural(log_bytes, "byte") + ", so rows were cut from it",
                                 t.index, t.path, codes::DECISIONS_CUT});
      continue;
    }
    std::int64_t end = 0;
    std::string chain = GENESIS;
    // Row 3 ends at ends[2]. A tip of 0 rows has no entry, so it is compared with end 0 and
    // GENESIS, the state of an empty log.
    if (t.tip.seq > 0) std::tie(end, chain) = ends[static_cast<std::size_t>(t.tip.seq - 1)];
    if (end != t.tip.bytes || chain != t.tip.chain)
      disagree.push_back(Problem{said + ", but the log's row " + std::to_string(t.tip.seq) + " ends at byte " +
                                     std::to_string(end) + " with chain " + chain + ", so the log was rewritten",
                                 t.index, t.path, codes::DECISIONS_REWRITTEN});
  }
  // Reports at most two disagreements, the newest tip first and then the oldest. With five that
  // disagree, the oldest one's message adds that 3 others between them do too.
  if (!disagree.empty()) {
    problems.push_back(disagree.back());
    if (disagree.size() > 1) {
      Problem oldest = disagree.front();
      if (disagree.size() > 2)
        oldest.message +=
            " (" + plural(static_cast<std::int64_t>(disagree.size() - 2), "other tip") + " between disagree too)";
      problems.push_back(oldest);
    }
  }
  return problems;
}

}  // namespace seal
