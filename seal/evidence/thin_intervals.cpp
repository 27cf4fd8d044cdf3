/*
 * Finds the stretches of ledger rows pinned by fewer witnesses than the sealed lists demanded, and
 * works out how long each stayed exposed. gather collects row times, witness lists and votes under
 * the store's lock; votes come from receipts and, when an export is given, from its cosignatures.
 * Once the lock is released, intervals turns them into stretches and report lines, with counted
 * deciding which votes matter at each head. A head n covers rows 0 to n - 1, and that offset runs
 * through the row arithmetic. Unknown times are carried along as empty optionals.
 */
#include "seal/evidence/thin_intervals.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <set>

#include "seal/contract/contract_fields.h"
#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/core/plural.h"
#include "seal/core/sha256.h"
#include "seal/evidence/cosigned_export.h"
#include "seal/evidence/export_replay.h"
#include "seal/evidence/receipts_check.h"
#include "seal/ledger/ledger_lines.h"
#include "seal/ledger/timestamp.h"
#include "seal/store/store.h"
#include "seal/store/witnesses_list.h"

namespace seal {
namespace {

using Keys = std::vector<std::pair<std::string, std::optional<std::int64_t>>>;

// The floor at row r: the highest k of any list sealed at row r or before; 1 when none was.
std::int64_t floor_at(const std::vector<Listed>& lists, std::int64_t r) {
  // Takes the highest k, not the latest, so a later list with a smaller k does not lower the
  // floor. With k 2 at row 0 and k 3 at row 10, r = 9 gives 2 and r = 10 gives 3.
  std::int64_t f = 0;
  for (const Listed& l : lists)
    if (l.row <= r) f = std::max(f, l.k);
  return f > 0 ? f : 1;
}

// The F-th smallest of the keys' times; none when fewer than F of them have a time.
std::optional<std::int64_t> time_of_floor(const Keys& keys, std::int64_t f) {
  std::vector<std::int64_t> times;
  for (const auto& [key, t] : keys)
    if (t) times.push_back(*t);
  if (static_cast<std::int64_t>(times.size()) < f) return std::nullopt;
  std::sort(times.begin(), times.end());
  // f must be at least 1, which floor_at ensures. Times 30, 10 and 20 with f = 2 give 20, the
  // moment the second witness had pinned.
  return times[static_cast<std::size_t>(f - 1)];
}

}  // namespace

// Each failure yields the same words instead of an error, so the result can go straight into a
// report sentence.
std::string stamp(const std::optional<std::int64_t>& seconds) {
  if (!seconds) return "an unknown time";
  const std::time_t t = static_cast<std::time_t>(*seconds);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return "an unknown time";
  char buffer[64];
  if (std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return "an unknown time";
  return buffer;
}

// Fractions of a second are floored away. Text in neither accepted form gives none, which callers
// keep as an unknown time.
std::optional<std::int64_t> seconds_of(const std::string& text) {
  using namespace std::chrono;
  if (valid_ts(std::string_view(text))) return floor<seconds>(parse_ts(text)).time_since_epoch().count();
  if (valid_time(text)) {
    // The store's timestamp form with a zero fraction reads the same moment.
    std::string as_ts = text.substr(0, 19) + ".000000Z";
    if (valid_ts(std::string_view(as_ts))) return floor<seconds>(parse_ts(as_ts)).time_since_epoch().count();
  }
  return std::nullopt;
}

std::vector<std::pair<std::int64_t, Keys>> counted(const std::vector<Listed>& lists, const std::vector<Vote>& votes,
                                                   const std::string& named) {
  // The ordered outer map yields heads by rising n, which intervals relies on. The inner map holds
  // one entry per key, so a witness with both a receipt and a cosignature for a head counts once.
  std::map<std::int64_t, std::map<std::string, std::optional<std::int64_t>>> by_head;
  for (const Vote& v : votes) {
    const Listed* in_force = nullptr;
    // The last match wins, so lists must come in row order, as lists_of yields them. A list at row
    // 4 is in force for head 5, which covers rows 0 to 4, but not for head 4.
    for (const Listed& l : lists)
      if (l.row < v.n) in_force = &l;
    // Before any list is in force only the named witness counts; afterwards it counts only if the
    // list holds its key.
    const bool counts = in_force
                            ? std::find(in_force->keys.begin(), in_force->keys.end(), v.key) != in_force->keys.end()
                            : v.key == named;
    if (!counts) continue;
    auto [at, fresh] = by_head[v.n].try_emplace(v.key, v.time);
    // Keeps the earliest known time, and lets a known time replace a missing one: none, then 50,
    // then 40 leaves 40.
    if (!fresh && v.time && (!at->second || *v.time < *at->second)) at->second = v.time;
  }
  std::vector<std::pair<std::int64_t, Keys>> out;
  for (auto& [n, keys] : by_head) out.emplace_back(n, Keys(keys.begin(), keys.end()));
  return out;
}

Found intervals(std::int64_t size, const std::function<std::optional<std::int64_t>(std::int64_t)>& row_time,
                const std::vector<Listed>& lists, const std::vector<Vote>& votes, const std::string& named,
                std::int64_t now) {
  Found found;
  struct Head {
    std::int64_t n, j, floor;
    bool full;
    // Can be empty even when full is true: enough witnesses pinned the head, but fewer than floor
    // of them have a known time.
    std::optional<std::int64_t> t_full;
  };
  std::vector<Head> heads;
  for (const auto& [n, keys] : counted(lists, votes, named)) {
    if (n < 1 || n > size || keys.empty()) continue;
    // n - 1 is the last row the head covers, so a list sealed in that row already sets the floor.
    const std::int64_t j = static_cast<std::int64_t>(keys.size()), f = floor_at(lists, n - 1);
    heads.push_back({n, j, f, j >= f, j >= f ? time_of_floor(keys, f) : std::nullopt});
  }
  // Heads rise by n, so overwriting leaves the full head with the largest n.
  for (const Head& h : heads)
    if (h.full) found.full = std::make_pair(h.n, h.floor);

  // The first row not covered by the previous counted head. Heads 5 and 9 answer for rows 0 to 4
  // and 5 to 8; rows past the last head get no interval.
  std::int64_t start = 0;
  for (const Head& h : heads) {
    if (h.j < h.floor) {
      const Head* healer = nullptr;
      for (const Head& c : heads) {
        // A full head past start is always later than h, since h itself is not full and no counted
        // head lies between them.
        if (!c.full || c.n <= start) continue;
        if (!healer) {
          healer = &c;
          continue;
        }
        // Orders by known time first, then earliest time, then smallest n, as false sorts before
        // true. A head 12 filled at time 200 loses to a head 20 filled at 150, and both beat a
        // head with no time.
        const auto key = [](const Head* x) { return std::make_tuple(!x->t_full, x->t_full.value_or(0), x->n); };
        if (key(&c) < key(healer)) healer = &c;
      }
      const std::optional<std::int64_t> by = healer ? std::optional(healer->n) : std::nullopt;
      Interval* previous = found.intervals.empty() ? nullptr : &found.intervals.back();
      // Adjoining stretches merge only when votes, floor and healer all agree. Heads 5 and 9 with
      // 1 of 2 votes, both healed by head 12, become one interval of rows 0 to 8.
      if (previous && previous->last == start - 1 && previous->votes == h.j && previous->floor == h.floor &&
          previous->healed_by == by) {
        previous->last = h.n - 1;
      } else {
        found.intervals.push_back(
            Interval{start, h.n - 1, h.j, h.floor, by, healer ? healer->t_full : std::nullopt, 0, std::nullopt});
      }
    }
    start = h.n;
  }

  for (Interval& i : found.intervals) {
    const std::optional<std::int64_t> first_time = row_time(i.first);
    std::string line = "thin: rows " + std::to_string(i.first) + " to " + std::to_string(i.last) +
                       " sealed while only " + std::to_string(i.votes) + " of " + std::to_string(i.floor) +
                       " witnesses pinned; ";
    if (i.healed_by) {
      // Counts up to the healing head, not just to last: rows 0 to 8 healed by head 12 give 12
      // rows exposed.
      i.rows = *i.healed_by - i.first;
      if (i.healed_at && first_time) i.seconds = *i.healed_at - *first_time;
      line += "healed by pin of head n " + std::to_string(*i.healed_by) + " at " + stamp(i.healed_at) + "; ";
      // A negative span means the first row is stamped later than the healing; it stays in
      // seconds, but the line gives the reason instead of a figure.
      if (i.seconds && *i.seconds >= 0)
        line += "exposed " + plural(*i.seconds, "second") + ", " + plural(i.rows, "row");
      else
        line += "exposure in seconds could not be computed: " +
                std::string(!i.healed_at  ? "the healing time is not known"
                            : !first_time ? "row " + std::to_string(i.first) + "'s time cannot be read"
                                          : "row " + std::to_string(i.first) + "'s time is after the healing time") +
                "; " + plural(i.rows, "row");
    } else {
      // With no healer the exposure is still running, so it is measured to the ledger's end and to
      // now.
      i.rows = size - i.first;
      if (first_time) i.seconds = now - *first_time;
      line += "not healed: no head past row " + std::to_string(i.last) + " has " + std::to_string(i.floor) +
              " of the witnesses yet; ";
      line += i.seconds && *i.seconds >= 0 ? "exposed " + plural(*i.seconds, "second") + " so far"
                                           : std::string("exposure in seconds could not be computed");
      line += ", " + plural(i.rows, "row");
    }
    found.lines.push_back(line);
  }
  // With no interval and no full head, nothing is added: lack of votes is not reported as
  // witnessed.
  if (found.intervals.empty() && found.full)
    found.lines.push_back("witnessed: every pinned row up to n " + std::to_string(found.full->first) +
                          " reached the floor of k " + std::to_string(found.full->second));
  return found;
}

std::vector<Listed> lists_of(const std::filesystem::path& ledger) {
  std::vector<Listed> out;
  std::optional<KFloor> floor;
  for_each_line(ledger, [&](std::int64_t i, std::string_view line) {
    // A cheap text test that spares parsing most lines; the word may sit elsewhere in a row, so
    // the parsed row is tested again below. Returning true goes on to the next line.
    if (line.find("witnesses") == std::string_view::npos) return true;
    LineRead read = parse_line_body(line);
    if (read.placeholder() || !read.row.is_object() || !read.row.contains("witnesses")) return true;
    try {
      WitnessesList list = witnesses_step(floor, i, read.row);
      Listed l{i, list.k, list.witness_ids, list.cosigners};
      // Keys are hashed in the same form as the cosignature votes made in gather, or counted could
      // not match them.
      for (const NoteKey& v : list.cosigners) l.keys.push_back(sha256_hex(v.public_key));
      out.push_back(std::move(l));
    } catch (const Refused&) {
      // Verify reports such a row on its own.
    }
    return true;
  });
  return out;
}

std::pair<Found, Problems> gather(StoreCore& store, const std::filesystem::path& receipts,
                                  const std::filesystem::path& statement, const std::string& witness_key_id,
                                  const std::string& ns, const std::optional<std::filesystem::path>& witness_export) {
  Problems problems;
  std::vector<std::string> lines;
  std::vector<Vote> votes;
  std::vector<Listed> lists;
  std::vector<std::optional<std::int64_t>> times;
  const auto now_moment = store.clock ? store.clock() : utc_now();
  const std::int64_t now = std::chrono::floor<std::chrono::seconds>(now_moment).time_since_epoch().count();
  {
    // Held across all the reads, so that receipts, row times, lists and export checks are judged
    // against the same ledger.
    auto hold = store.locked();
    // 1. The named witness's receipts.
    Witnessed w = check_receipts(store.ledger(), receipts, statement, witness_key_id, ns);
    problems = w.problems;
    lines = w.lines;
    // 2. The rows' times and the sealed lists.
    for (const LedgerLine& line : store.rows()) {
      // An unreadable line has no time.
      const FieldView* ts = line.row ? &(*line.row)[Field::ts] : nullptr;
      // Unreadable lines still get an entry, because the index is the row number and the length is
      // later taken as the ledger's size.
      times.push_back(ts && ts->is_text() ? seconds_of(ts->text()) : std::nullopt);
    }
    lists = lists_of(store.ledger());
    // 3. The named witness's votes.
    for (const auto& [head, received_at] : w.received)
      votes.push_back(Vote{witness_key_id, head_n(head), seconds_of(received_at)});
    // 4. The cosignatures in the export.
    if (witness_export) {
      std::optional<std::string> public_key;
      try {
        const Json s = read_statement(read_canonical_file(statement, STATEMENT_FILE));
        // A statement for another key leaves public_key empty, as an unreadable one does, and the
        // export then adds no votes.
        if (s["key_id"] == witness_key_id) public_key = from_hex(s["public_key"].get<std::string>());
      } catch (const ContractError&) {
      }
      if (public_key) {
        std::vector<NoteKey> cosigners;
        // The same cosigner usually recurs from list to list; name and key ID together pick out
        // one copy of each.
        std::set<std::pair<std::string, std::array<std::uint8_t, 4>>> seen;
        for (const Listed& l : lists)
          for (const NoteKey& v : l.cosigners)
            if (seen.insert({v.name, v.key_id}).second) cosigners.push_back(v);
        std::set<std::pair<std::int64_t, std::string>> heads;
        std::map<std::pair<std::int64_t, std::string>, Json> head_of;
        const auto add = [&](const Json& head) {
          // The chain is part of the key, so two heads with the same n but different chains are
          // both checked.
          const std::pair key{head_n(head), head["chain"].get<std::string>()};
          heads.insert(key);
          head_of.emplace(key, head);
        };
        for (const Json& head : w.heads) add(head);
        try {
          const Json index = read_export_index(read_export_file(*witness_export / "index.json", "index"));
          for (const auto& [seq, head] : rows_of(*witness_export, index, ns).heads)
            if (head_n(head) >= 1) add(head);
        } catch (const ContractError&) {
          // The export's own check says why it cannot be read.
        }
        // The first pass names no target head. Its problems and lines are kept, but its
        // confirmations are not, since a vote needs a head's n.
        std::vector<std::optional<Json>> targets{std::nullopt};
        for (const auto& key : heads) targets.push_back(head_of.at(key));
        std::set<std::string> held(lines.begin(), lines.end());
        for (const auto& target : targets) {
          Cosigned c =
              check_cosigned(*witness_export, ns, witness_key_id, *public_key, store.ledger(), cosigners, now, target);
          for (Problem& p : c.problems) problems.push_back(std::move(p));
          // Passes repeat many lines, so held lets each text through once, counting those already
          // there from the receipts.
          for (const std::string& line : c.lines)
            if (line.rfind("cosigned: the export holds no row", 0) != 0 && held.insert(line).second)
              lines.push_back(line);
          if (target)
            for (const Confirmation& k : c.confirmations)
              votes.push_back(Vote{sha256_hex(k.public_key), head_n(*target), static_cast<std::int64_t>(k.time)});
        }
      }
    }
  }
  // 5. Each problem once.
  Problems once;
  // Repeated passes can raise the same problem again; the first of each code and message pair
  // stays, in order.
  for (Problem& p : problems)
    if (std::none_of(once.begin(), once.end(),
                     [&](const Problem& q) { return q.code == p.code && q.message == p.message; }))
      once.push_back(std::move(p));
  // 6-7. The arithmetic, after the lock is let go.
  const auto size = static_cast<std::int64_t>(times.size());
  Found found = intervals(
      size, [&](std::int64_t r) { return r >= 0 && r < size ? times[static_cast<std::size_t>(r)] : std::nullopt; },
      lists, votes, witness_key_id, now);
  // Puts the check lines ahead of the interval lines, then hands the joined list back through
  // found.
  lines.insert(lines.end(), found.lines.begin(), found.lines.end());
  found.lines = std::move(lines);
  return {std::move(found), std::move(once)};
}

}  // namespace seal
