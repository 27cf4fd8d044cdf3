/*
 * Keeps one hash-chained, append-only log of pins per namespace over a storage backend, and checks
 * stored rows again whenever it relies on them. An append judges the pin, passes the fold gate,
 * takes the namespace's lock, loads the state, compares the pin with the newest row and only then
 * writes a row chained to the last one. Reads take the same lock, load the state the same way and
 * walk the wanted rows through a window that links each line to the one before. Failed checks on
 * stored data generally freeze the namespace in the backend, and the next load refuses on that
 * stored mark. The append path answers with verdicts, while the read path throws LogRefused.
 */
#include "witness/lib/log/log.h"

#include <algorithm>
#include <set>

#include "witness/lib/contract/pins.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/json_read.h"
#include "witness/lib/core/sha256.h"
#include "witness/lib/log/files_backend.h"

namespace witness {

namespace {

// Whole tries of an append. Only a Conflict from the backend leads to another one.
constexpr int kAttempts = 3;
// Times the state is loaded within one try, for when the backend says the first load is no longer
// current.
constexpr int kLoads = 2;

const std::string kDoesNotVerify = "the stored log for this namespace does not verify: ";

Verdict refuse(std::string field, std::string reason) { return Verdict::refuse(std::move(field), std::move(reason)); }

// Takes the leading ten characters, so "2024-05-01T10:00:00Z" gives "2024-05-01". Days in this
// form sort correctly as plain text, which the folded-day test in attempt depends on.
std::string day_of(std::string_view received_at) { return std::string(received_at.substr(0, 10)); }

// The member of an object, or nullptr.
const Json* member(const Json& obj, std::string_view key) { return obj.find(key); }

// Absent from both counts as equal, absent from one as different, so a pin without a root never
// matches a pin with one.
bool same_member(const Json& a, const Json& b, std::string_view key) {
  const Json* x = member(a, key);
  const Json* y = member(b, key);
  if (x == nullptr && y == nullptr) return true;
  return x != nullptr && y != nullptr && *x == *y;
}

// Dereferences without looking, so it is only for a pin already known to have a head with a text
// chain.
const std::string& head_chain(const Json& pin) { return member(*member(pin, "head"), "chain")->as_string(); }

// Upper case fails, because chains are compared as text. Empty text passes, so the caller must fix
// the length itself.
bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The chain a stored line names, or nothing when it cannot be read.
std::optional<std::string> chain_of_line(std::string_view line) {
  // A parse error becomes an empty result, which load then finds unequal to the lifted chain and
  // treats as a changed row.
  try {
    Json row = read_json(line);
    const Json* chain = row.is_object() ? row.find("chain") : nullptr;
    if (chain == nullptr || !chain->is_string()) return std::nullopt;
    return chain->as_string();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Log::Log(std::shared_ptr<Backend> backend, LogOptions options)
    : backend_(std::move(backend)), options_(std::move(options)) {
  if (options_.plans && !options_.witness) {
    throw Refused("plan limits count only pins bound to this witness, so the store needs its identifier");
  }
  // Comes after the options are accepted, so a refused store never prepares its backend.
  backend_->prepare();
}

// Only builds the verdict. Marking the namespace frozen is a separate call to the backend.
Verdict Log::frozen_refusal(std::string_view, const std::string& problem) {
  return refuse("namespace", kDoesNotVerify + problem);
}

// Never returns. The mark is stored before the throw, so the next load finds it even if the caller
// drops the exception. Its callers already hold the namespace's lock.
void Log::freeze_and_refuse(std::string_view ns, const std::string& problem) {
  backend_->freeze(ns, problem);
  throw LogRefused(frozen_refusal(ns, problem));
}

// Appending.

std::variant<Json, Verdict> Log::append(const Json& pin, std::string_view received_at, const Json& public_key,
                                        std::optional<std::string_view> raw) {
  // Drops the place and the flag for a new row, so a repeated pin looks the same to this caller as
  // one just written.
  auto answer = append_placed(pin, received_at, public_key, raw);
  if (auto* placed = std::get_if<Placed>(&answer)) return std::move(placed->row);
  return std::get<Verdict>(std::move(answer));
}

// Runs the checks that need no lock first, then hands over to attempt. A Conflict is tried again,
// a storage error is answered as unavailable, a Broken log is frozen, and other exceptions pass
// through to the caller.
std::variant<Placed, Verdict> Log::append_placed(const Json& pin, std::string_view received_at, const Json& public_key,
                                                 std::optional<std::string_view> raw) {
  try {
    // Measured on the canonical form, not on the raw bytes, and before the full pin check, so an
    // oversized pin never gets that far.
    if (dumps(pin).size() > MAX_PIN_BYTES) {
      return refuse("pin", "the pin is larger than " + std::to_string(MAX_PIN_BYTES) + " bytes of canonical JSON");
    }
  } catch (const CanonError&) {
    // No canonical form: the pin check below refuses it.
  }
  Verdict judged = check_contract_pin(pin, public_key, raw);
  if (!judged.accepted()) return judged;
  const std::string ns = pin.find("namespace")->as_string();
  const std::string key = public_key.as_string();

  // Asked only of a backend that has a folder. Whether the namespace already has a log is passed
  // on too, since a new log may need different room from one more row.
  if (options_.room) {
    if (auto folder = backend_->folder()) {
      log::Room room;
      try {
        room = options_.room(*folder);
      } catch (const std::system_error& e) {
        // Room that cannot be measured refuses the pin as unavailable instead of letting the write
        // go ahead.
        return Verdict::refuse("storage", e.what(), VerdictKind::unavailable);
      }
      if (auto refusal = log::room_refusal(room, !backend_->has_log(ns))) return *refusal;
    }
  }

  for (int attempt_no = 0; attempt_no < kAttempts; ++attempt_no) {
    std::string broken;
    try {
      Answer answer = attempt(pin, ns, received_at, key);
      // Reached only when attempt returned without throwing, so for a kept row both holds have
      // already ended. The storage, broken and unforeseen error paths call forget instead.
      if (options_.feed != nullptr) options_.feed->settle();
      return answer;
    } catch (const log::Conflict&) {
      continue;
    } catch (const log::StorageError& e) {
      if (options_.feed != nullptr) options_.feed->forget();
      return Verdict::refuse(e.field(), e.reason(), VerdictKind::unavailable);
    } catch (const log::Broken& e) {
      if (options_.feed != nullptr) options_.feed->forget();
      broken = e.what();
    } catch (...) {
      if (options_.feed != nullptr) options_.feed->forget();
      throw;
    }
    // The gate is given up by now: freeze under the namespace's lock alone.
    HoldPtr held = backend_->locked(ns);
    backend_->freeze(ns, broken);
    return frozen_refusal(ns, broken);
  }
  return refuse("namespace", "other writers keep adding to this namespace at the same moment; try again");
}

// One try at the append. The gate is taken before the last fold is read and is given up after the
// namespace's lock, so the day is judged and the row written under the same gate. Every path that
// takes both must keep this order, gate first.
Log::Answer Log::attempt(const Json& pin, std::string_view ns, std::string_view received_at, const std::string& key) {
  HoldPtr gate = backend_->fold_gate(true, true);
  std::optional<std::string> sealed;
  try {
    const std::optional<Json> fold = backend_->last_fold();
    sealed = log::sealed_day_of(fold ? &*fold : nullptr);
  } catch (const log::StorageError&) {
    // Passed on so that append_placed answers unavailable. Other errors become a refusal below,
    // because an unreadable fold must not be taken for no fold.
    throw;
  } catch (const std::exception& e) {
    return refuse(
        "received_at",
        std::string("the fold file cannot be read, so the witness cannot tell which days are already folded: ") +
            e.what());
  }
  // The sealed day itself is closed too. With "2024-05-01" sealed, a pin received at
  // "2024-05-01T23:59:59Z" is refused and one received on "2024-05-02" goes on.
  if (sealed && day_of(received_at) <= *sealed) {
    return refuse("received_at", "the witness clock reads " + std::string(received_at) + ", which falls on or before " +
                                     *sealed + ", a day that is already folded; try again later");
  }
  // A newcomer is measured against the plan limits with a trial row of seq 1, before its lock is
  // taken, so a refused one never reaches locked. The trial row is not stored, and namespace_rules
  // checks the limits again with the real row.
  if (!backend_->known(ns)) {
    const auto first = log::Row::read(log::row_line(log::make_row(1, received_at, pin, log::ZERO_CHAIN, key)));
    if (auto refusal = usage::check_limits(options_.plans.get(), ns, {}, *first, options_.witness)) return *refusal;
  }
  HoldPtr held = backend_->locked(ns);
  Answer answer = namespace_rules(pin, ns, received_at, key);
  // A row is reported kept only once it is durable.
  held->end();
  gate->end();
  return answer;
}

// Needs the holds that attempt took. The order matters: frozen state and owner first, then the
// comparison with the newest row, then the proof of the stored log, then the limits, and the write
// last, so every refusal leaves the log's rows as they were.
Log::Answer Log::namespace_rules(const Json& pin, std::string_view ns, std::string_view received_at,
                                 const std::string& key) {
  const std::string& key_id = pin.find("key_id")->as_string();
  const Json& head = *pin.find("head");
  const std::int64_t n = pin_n(pin);
  for (int loads = 0; loads < kLoads; ++loads) {
    const log::NamespaceState state = load(ns);
    if (state.frozen) {
      return refuse("namespace", "the stored log for this namespace does not verify, so nothing more is added to it: " +
                                     state.frozen_reason.value_or(""));
    }
    // next_seq is the seq the next row will get, so 1 means an empty log with no owner or newest
    // row to compare against.
    if (state.next_seq > 1) {
      const auto owner = log::owner_id(state.owner);
      // An owner that cannot be told from the state counts as another key, never as a match.
      if (!owner || *owner != key_id) return refuse("key_id", "this namespace belongs to another pinner's key");
      const std::optional<std::string> newest_line = backend_->last(ns);
      // Not frozen here: the throw unwinds attempt's holds, and append_placed then freezes under a
      // fresh lock.
      if (!newest_line) throw log::Broken("the namespace state counts rows that are not there");
      const Json newest = read_json(*newest_line);
      const Json& held = *newest.find("pin");
      const std::int64_t held_n = pin_n(held);
      // A held pin that is not a contract pin skips the repeat and fork rules, but the new n must
      // still be greater than its n.
      if (is_contract(held)) {
        // These five members decide what a repeat is. Anything else in the pin may differ, and the
        // answer is still the stored row, with nothing written.
        if (same_member(held, pin, "head") && same_member(held, pin, "key_id") && same_member(held, pin, "namespace") &&
            same_member(held, pin, "root") && same_member(held, pin, "root_n")) {
          const auto newest_row = log::Row::read(*newest_line);
          std::vector<log::Row> day;
          try {
            // Uses the day of the stored row, not of this request, so a pin repeated a day later
            // still gets its place in the day it was first kept.
            day = day_rows(ns, newest_row->day(), state);
          } catch (const log::Broken& e) {
            backend_->freeze(ns, e.what());
            return frozen_refusal(ns, e.what());
          }
          const std::int64_t place = usage::place_in_day(day, *newest_row, options_.witness);
          feed_add(ns);
          return Placed{newest, place, false};
        }
        // Two chains for one n make a fork: with n 12 held, another pin for n 12 with a different
        // chain is recorded and refused. The state and the held row stay as they are.
        if (n == held_n && head_chain(held) != head_chain(pin)) {
          try {
            backend_->add_fork(log::fork_record(ns, held_n, head_chain(pin), "head.chain", received_at));
          } catch (...) {
            // Best effort: the refusal stands whether or not the record was kept.
          }
          return refuse("head.chain", "this witness already holds a pin for n " + std::to_string(held_n) +
                                          " with another chain; a pin is never replaced");
        }
        // The heads are equal here although the pin is not a repeat, so the root or root_n is what
        // sets them apart. Two pins that both carry a root are recorded as a fork; if only one
        // does, the pin is refused without a record.
        if (*held.find("head") == head) {
          const bool held_root = held.contains("root");
          const bool new_root = pin.contains("root");
          if (held_root && new_root) {
            try {
              backend_->add_fork(log::fork_record(ns, held_n, head_chain(pin), "root", received_at));
            } catch (...) {
            }
            return refuse("root", "this witness already holds a pin for this head, n " + std::to_string(held_n) +
                                      ", with another root; a pin is never replaced");
          }
          return refuse("root", "this witness already holds a pin for this head, n " + std::to_string(held_n) + ", " +
                                    (held_root ? "with" : "without") + " a root; a pin is never replaced");
        }
      }
      // Gaps are allowed but going back or standing still is not: with 12 held, 11 and 12 are
      // refused while 13 and 20 pass.
      if (n <= held_n)
        return refuse("head.n", "must be greater than the n of the last pin held, " + std::to_string(held_n));
    }
    // The rules above judged a state that may have moved in storage. It is forgotten and loaded
    // again, and every rule runs anew on the fresh copy.
    if (!backend_->current(ns, state)) {
      backend_->forget(ns);
      continue;
    }
    std::optional<std::string> problem;
    try {
      // Nothing is chained onto a log that has not just been proved. A backend that does not check
      // its whole log has every row read again from the first, so the cost of an append grows with
      // the log; an empty log has nothing to prove.
      if (backend_->checks_whole_log()) {
        problem = backend_->unchanged(ns);
      } else if (state.next_seq > 1) {
        problem = chain_problem(ns, state);
      }
    } catch (const log::Broken& e) {
      problem = e.what();
    }
    if (problem) {
      backend_->freeze(ns, *problem);
      return frozen_refusal(ns, *problem);
    }
    Json row = log::make_row(state.next_seq, received_at, pin, state.last_chain, key);
    std::vector<log::Row> day;
    try {
      day = day_rows(ns, day_of(received_at), state);
    } catch (const log::Broken& e) {
      backend_->freeze(ns, e.what());
      return frozen_refusal(ns, e.what());
    }
    // Read back from its own stored form, so the limits and the place judge the same kind of row
    // that day_rows returns.
    const auto new_row = log::Row::read(log::row_line(row));
    // Must come before the write, as a row once appended is not taken back.
    if (auto refusal = usage::check_limits(options_.plans.get(), ns, day, *new_row, options_.witness)) return *refusal;
    backend_->append(ns, row);
    feed_add(ns);
    // The day was read before the write, so the new row has to be added by hand before its place
    // can be counted.
    day.push_back(*new_row);
    const std::int64_t place = usage::place_in_day(day, *new_row, options_.witness);
    return Placed{std::move(row), place, true};
  }
  return refuse("namespace",
                "the stored log for this namespace keeps changing while it is locked, so nothing is added to it");
}

// Reads the state and checks it against the newest lines, not the whole log. Problems come back as
// a frozen state rather than an exception, already stored as a freeze, so callers must look at
// frozen before using anything else.
log::NamespaceState Log::load(std::string_view ns) {
  std::optional<std::string> problem;
  log::NamespaceState state;
  state.ns = std::string(ns);
  try {
    std::optional<log::NamespaceState> stored = backend_->state(ns);
    if (stored && stored->frozen) return *stored;
    std::optional<std::string> before;
    // Offsets count from 0 and seqs from 1. With next_seq 5 the newest row is seq 4, and offset 2
    // holds seq 3, the row before it. With next_seq 2 there is no such row.
    if (stored && !backend_->checks_whole_log() && stored->next_seq > 2) {
      auto lines = backend_->rows(ns, stored->next_seq - 3, 1);
      // A line that can never be read stands in for one that did not come back.
      before = lines.size() == 1 ? lines.front() : std::string("\xff");
    }
    const std::optional<std::string> newest = backend_->last(ns);
    problem = log::check_state(ns, stored ? &*stored : nullptr, newest, before);
    // A namespace that was ever frozen needs a lift record, and the row named there must still
    // exist with the same chain. A lift at seq 7 fails if the log now holds 6 rows, or if row 7
    // was rewritten.
    if (!problem && stored && stored->freezes > 0) {
      const std::optional<Json> lift = backend_->lift_of(ns);
      if (!lift) {
        problem = "the namespace is frozen and its freeze is not lifted";
      } else {
        // A seq that is not an integer becomes 0 and fails the range test below.
        const std::int64_t seq = lift->find("seq")->as_int64().value_or(0);
        if (seq < 1 || seq > stored->next_seq - 1) {
          problem =
              "the log no longer holds row " + std::to_string(seq) + ", the newest row when its freeze was lifted";
        } else {
          auto lines = backend_->rows(ns, seq - 1, 1);
          if (lines.size() != 1 || chain_of_line(lines.front()) != lift->find("chain")->as_string()) {
            problem = "row " + std::to_string(seq) + ", the newest row when its freeze was lifted, has changed since";
          }
        }
      }
    }
    if (stored) state = *stored;
  } catch (const log::Broken& e) {
    problem = e.what();
  }
  if (problem) {
    backend_->freeze(ns, *problem);
    // Built afresh, so counts and chains that failed their check do not travel on with the
    // refusal.
    log::NamespaceState frozen;
    frozen.ns = std::string(ns);
    frozen.frozen = true;
    frozen.frozen_reason = *problem;
    return frozen;
  }
  return state;
}

// Recomputes the chain from the first line to the last and returns the first problem found, or
// nothing. It works on the text of the lines without parsing them, so a row that differs from its
// canonical form by a single blank also fails.
std::optional<std::string> Log::chain_problem(std::string_view ns, const log::NamespaceState& state) {
  const std::vector<std::string> lines = backend_->rows(ns);
  const std::int64_t counted = state.next_seq - 1;
  if (static_cast<std::int64_t>(lines.size()) != counted) {
    return "the log holds " + std::to_string(lines.size()) + " rows, but its state counts " + std::to_string(counted);
  }
  // A row opens with these 10 characters, then 32 hex digits, then a quote and a comma, so the
  // rest of the row starts at offset 44.
  static constexpr std::string_view kChainOpening = "{\"chain\":\"";
  static constexpr std::string_view kPrevOpening = ",\"prev\":\"";
  std::string prev(log::ZERO_CHAIN);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string number = "line " + std::to_string(i + 1) + " of the log ";
    const std::string closing = ",\"seq\":" + std::to_string(i + 1) + "}";
    // Searched from the end, so text of the same form earlier in the line, inside the pin for
    // instance, is passed over.
    const std::size_t prev_at = line.rfind(kPrevOpening);
    // The 33 stands for the 32 digits of prev and their closing quote. Without this length test
    // the reads at prev_start below could run past the line.
    if (!line.starts_with(kChainOpening) || line.size() < 44 || !is_lower_hex(line.substr(10, 32)) ||
        line.substr(42, 2) != "\"," || prev_at == std::string_view::npos || !line.ends_with(closing) ||
        line.size() < prev_at + kPrevOpening.size() + 33) {
      return number + "is not a canonical row";
    }
    const std::size_t prev_start = prev_at + kPrevOpening.size();
    if (line.substr(prev_start, 32) != prev || line[prev_start + 32] != '"') {
      return number + "does not follow the chain of the line before it";
    }
    // The hash covers the previous chain followed by the row without its own chain member. A line
    // {"chain":"<32 digits>","key":1} is hashed as prev and then {"key":1}, and the first 32 hex
    // digits must equal the chain it names.
    std::string hashed = prev;
    hashed.push_back('{');
    hashed.append(line.substr(44));
    const std::string chain = sha256_hex(as_bytes(hashed)).substr(0, 32);
    if (chain != line.substr(10, 32)) return number + "has a chain that does not match its contents";
    prev = chain;
  }
  // The next row will be chained to state.last_chain, so the recomputed end of the log has to
  // match it.
  if (prev != state.last_chain) return "the namespace state does not agree with its newest row";
  return std::nullopt;
}

// Takes the backend's list of a day's rows and proves it against the log itself. The rows returned
// are those read from the log, in seq order. Problems are thrown as Broken, and the caller decides
// how to freeze.
std::vector<log::Row> Log::day_rows(std::string_view ns, std::string_view day, const log::NamespaceState& state) {
  std::vector<log::Row> rows = backend_->day_rows(ns, day);
  std::set<std::int64_t> seqs;
  for (const log::Row& row : rows) {
    if (row.seq() < 1 || row.seq() > state.next_seq - 1) {
      throw log::Broken("a row with seq " + std::to_string(row.seq()) + " is outside the log");
    }
    if (!seqs.insert(row.seq()).second) throw log::Broken("the day's rows hold one seq twice");
  }
  if (rows.empty() || backend_->checks_whole_log()) return rows;

  // Read the run from the row before the day's first to the row after its last, as one
  // run of the chain: an edit across either border of the day shows there.
  const std::int64_t lo = std::max<std::int64_t>(1, *seqs.begin() - 1);
  // With seqs 5 to 7 of a ten-row log, lo is 4 and hi is 8, so five rows are read from offset 3. A
  // day that starts at seq 1 or ends at the newest row has no neighbour on that side.
  const std::int64_t hi = std::min<std::int64_t>(state.next_seq - 1, *seqs.rbegin() + 1);
  const std::vector<std::string> lines = backend_->rows(ns, lo - 1, hi - lo + 1);
  if (static_cast<std::int64_t>(lines.size()) < hi - lo + 1)
    throw log::Broken("the log holds fewer rows than its state counts");
  // The row before the run is not read, so the first line's own prev is the starting link for the
  // checks that follow.
  std::optional<std::string> prev;
  try {
    const Json first = read_json(lines.front());
    const Json* p = first.is_object() ? first.find("prev") : nullptr;
    if (p != nullptr && p->is_string()) prev = p->as_string();
  } catch (const std::exception&) {
  }
  if (!prev) throw log::Broken("line " + std::to_string(lo) + " of the log cannot be read");
  const auto owner = log::owner_id(state.owner);
  std::vector<log::Row> counted;
  Json first_row, last_row;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::int64_t seq = lo + static_cast<std::int64_t>(i);
    log::Before before;
    if (i > 0) before = log::Before{&first_row, &last_row};
    auto problem = log::check_line(lines[i], seq, *prev, before, ns);
    auto row = log::Row::read(lines[i]);
    if (!problem && owner && row && row->owner() != *owner) problem = "holds a pin from another owner or namespace";
    if (problem) throw log::Broken("line " + std::to_string(seq) + " of the log " + *problem);
    // Updated only after the line has passed, because before points at these two variables while
    // check_line runs.
    last_row = read_json(lines[i]);
    if (i == 0) first_row = last_row;
    prev = std::string(row->chain());
    if (row->day() == day) counted.push_back(*row);
  }
  // Only a run that reaches the newest row can be compared with the state's last chain.
  if (hi == state.next_seq - 1 && *prev != state.last_chain) {
    throw log::Broken("the namespace state does not agree with its newest row");
  }
  std::vector<std::int64_t> want(seqs.begin(), seqs.end());
  std::vector<std::int64_t> got;
  for (const log::Row& row : counted) got.push_back(row.seq());
  // Catches rows missing from the backend's list as well as extra ones: if it names 5 and 7 while
  // row 6 in the log has the same day, the lists differ.
  if (got != want) throw log::Broken("the day's rows are not the rows of that day in the log");
  return counted;
}

// A fingerprint of what a place within the day depends on, cheaper than proving the rows.
// seq_in_day uses it as part of its cache key and to notice a change while it was reading. A day
// without rows gives "none".
std::optional<std::string> Log::day_mark(std::string_view ns, std::string_view day, const log::NamespaceState& state) {
  // A backend that checks its whole log reloads it whenever it moved: no mark is needed.
  if (backend_->checks_whole_log()) return std::string();
  const std::vector<std::int64_t> seqs_given = backend_->day_seqs(ns, day);
  std::set<std::int64_t> seqs;
  for (std::int64_t seq : seqs_given) {
    if (seq < 1 || seq > state.next_seq - 1)
      throw log::Broken("a row with seq " + std::to_string(seq) + " is outside the log");
    if (!seqs.insert(seq).second) throw log::Broken("the day's rows hold one seq twice");
  }
  if (seqs.empty()) return std::string("none");
  const std::int64_t lo = std::max<std::int64_t>(1, *seqs.begin() - 1);
  const std::int64_t hi = std::min<std::int64_t>(state.next_seq - 1, *seqs.rbegin() + 1);
  const std::vector<std::string> lines = backend_->rows(ns, lo - 1, hi - lo + 1);
  JsonArray listed;
  for (std::int64_t seq : seqs) listed.emplace_back(seq);
  Sha256 hash;
  hash.update(dumps(Json(JsonObject{{"hi", hi}, {"lo", lo}, {"seqs", Json(std::move(listed))}})));
  for (const std::string& line : lines) {
    // The length prefix keeps line borders apart: "ab","c" is hashed as 2:ab1:c, while "a","bc" is
    // hashed as 1:a2:bc.
    hash.update(std::to_string(line.size()));
    hash.update(":");
    hash.update(line);
  }
  // The newest chain is included only if the span reaches it, so rows added later leave the mark
  // of an older day unchanged.
  return "span " + std::to_string(lines.size()) + " " + (hi == state.next_seq - 1 ? state.last_chain : std::string()) +
         " " + hash.hexdigest();
}

// Checked reads.

log::NamespaceState Log::open_read(std::string_view ns) {
  // The caller must already hold the namespace's lock, since load may write a freeze.
  log::NamespaceState state = load(ns);
  if (state.frozen) throw LogRefused(frozen_refusal(ns, state.frozen_reason.value_or("")));
  return state;
}

// Checks count rows following seq after and hands each one to visit once it has passed. carried
// keeps the first and the latest row between calls, which links one batch to the next. If a later
// line fails, earlier rows have already been visited, so their results must be dropped when this
// throws.
void Log::window(std::string_view ns, const log::NamespaceState& state, std::int64_t after, std::int64_t count,
                 Window& carried, const std::function<void(const Json&)>& visit) {
  if (count <= 0) return;
  std::vector<std::string> lines;
  try {
    lines = backend_->rows(ns, after, count);
    // A start in the middle needs the row before it for its chain: for after 40, seq 40 is read
    // from offset 39 and serves as both first and latest row.
    if (after > 0 && !carried.last) {
      const auto one = backend_->rows(ns, after - 1, 1);
      std::optional<Json> row;
      if (one.size() == 1) {
        try {
          row = read_json(one.front());
        } catch (const std::exception&) {
        }
      }
      if (!row || !row->is_object() || row->find("chain") == nullptr || !row->find("chain")->is_string()) {
        freeze_and_refuse(ns, "line " + std::to_string(after) + " of the log is not valid JSON");
      }
      carried.first = *row;
      carried.last = std::move(row);
    }
  } catch (const log::Broken& e) {
    freeze_and_refuse(ns, e.what());
  }
  if (static_cast<std::int64_t>(lines.size()) < count)
    freeze_and_refuse(ns, "the log holds fewer rows than its state counts");
  const auto owner = log::owner_id(state.owner);
  for (std::size_t i = 0; i < lines.size() && static_cast<std::int64_t>(i) < count; ++i) {
    const std::int64_t seq = after + 1 + static_cast<std::int64_t>(i);
    // Only the first line of the log has no row before it, and it must follow the zero chain.
    const std::string prev = carried.last ? carried.last->find("chain")->as_string() : std::string(log::ZERO_CHAIN);
    log::Before before;
    if (carried.last) before = log::Before{&*carried.first, &*carried.last};
    auto problem = log::check_line(lines[i], seq, prev, before, ns);
    Json row;
    if (!problem) {
      row = read_json(lines[i]);
      if (owner && owner_key(*row.find("pin")) != *owner) problem = "holds a pin from another owner or namespace";
    }
    if (problem) freeze_and_refuse(ns, "line " + std::to_string(seq) + " of the log " + *problem);
    visit(row);
    // Copied before the next line moves the row away.
    if (!carried.first) carried.first = row;
    carried.last = std::move(row);
  }
}

// Returns nothing for an invalid or unknown namespace, and otherwise the number of rows, which may
// be 0. The lock is held for the whole scan, visit included, so every batch sees the same log.
std::optional<std::int64_t> Log::scan(std::string_view ns, const std::function<void(const Json&)>& visit,
                                      std::int64_t batch) {
  if (!log::is_namespace(ns) || !backend_->known(ns)) return std::nullopt;
  if (batch <= 0) batch = SCAN_BATCH;
  HoldPtr held = backend_->locked(ns);
  const log::NamespaceState state = open_read(ns);
  const std::int64_t total = state.next_seq - 1;
  Window carried;
  // With 2500 rows and a batch of 1000 the windows take 1000, 1000 and 500 rows, all linked
  // through carried.
  for (std::int64_t after = 0; after < total; after += batch) {
    window(ns, state, after, std::min(batch, total - after), carried, visit);
  }
  return total;
}

std::optional<std::vector<Json>> Log::rows(std::string_view ns, std::optional<std::int64_t> limit) {
  if (!log::is_namespace(ns) || !backend_->known(ns)) return std::nullopt;
  HoldPtr held = backend_->locked(ns);
  const log::NamespaceState state = open_read(ns);
  const std::int64_t total = state.next_seq - 1;
  // A limit takes the newest rows but keeps them oldest first: 3 of 10 gives seqs 8, 9 and 10. A
  // negative limit gives none, and one beyond the total gives all.
  const std::int64_t count = limit ? std::clamp<std::int64_t>(*limit, 0, total) : total;
  std::vector<Json> out;
  Window carried;
  window(ns, state, total - count, count, carried, [&](const Json& row) { out.push_back(row); });
  return out;
}

std::optional<Log::Page> Log::page(std::string_view ns, std::int64_t after, std::int64_t limit) {
  if (!log::is_namespace(ns) || !backend_->known(ns)) return std::nullopt;
  HoldPtr held = backend_->locked(ns);
  const log::NamespaceState state = open_read(ns);
  Page page;
  page.total = state.next_seq - 1;
  // With 10 rows, after 8 and limit 5 give seqs 9 and 10. An after of 50 becomes 10 and gives an
  // empty page that still carries the total.
  after = std::clamp<std::int64_t>(after, 0, page.total);
  Window carried;
  window(ns, state, after, std::min(limit, page.total - after), carried,
         [&](const Json& row) { page.rows.push_back(row); });
  return page;
}

// Finds a row's place among its day's rows, from the cache when the day's mark is unchanged. The
// key also holds the row's chain, so a row with other contents cannot hit an old entry.
std::int64_t Log::seq_in_day(std::string_view ns, std::int64_t seq) {
  if (!log::is_namespace(ns)) throw Refused("not a valid namespace");
  HoldPtr held = backend_->locked(ns);
  const log::NamespaceState state = open_read(ns);
  // A seq outside the log is refused without freezing the namespace, as the caller's number alone
  // says nothing about the stored rows.
  if (seq < 1 || seq > state.next_seq - 1) throw LogRefused(frozen_refusal(ns, "the row is not there"));
  std::optional<Json> row;
  Window carried;
  window(ns, state, seq - 1, 1, carried, [&](const Json& r) { row = r; });
  const auto stored = log::Row::read(log::row_line(*row));
  const std::string day(stored->day());
  std::optional<std::string> mark;
  std::vector<log::Row> rows;
  try {
    mark = day_mark(ns, day, state);
    PlaceKey key{std::string(ns), seq, std::string(stored->chain()), *mark};
    {
      // Guards the cache alone and is not held during backend reads. Two threads may therefore
      // work out the same place, which is why the key is looked up again before it is added.
      std::lock_guard<std::mutex> guard(places_lock_);
      if (auto hit = places_.find(key); hit != places_.end()) {
        // Moves the entry to the back, so the front is the one unused for longest. A splice keeps
        // the iterator stored in the map valid.
        places_order_.splice(places_order_.end(), places_order_, hit->second);
        return hit->second->second;
      }
    }
    rows = day_rows(ns, day, state);
    const std::optional<std::string> again = day_mark(ns, day, state);
    const std::int64_t place = usage::place_in_day(rows, *stored, options_.witness);
    // Kept only if the mark is the same before and after the rows were read, so a place is never
    // filed under a mark it was not counted from. A cap of 0 turns the cache off.
    if (again == mark && options_.places_cap > 0) {
      std::lock_guard<std::mutex> guard(places_lock_);
      if (places_.find(key) == places_.end()) {
        places_order_.emplace_back(key, place);
        places_.emplace(key, std::prev(places_order_.end()));
        while (places_order_.size() > options_.places_cap) {
          // The map entry goes first, because its key is read from the list entry that is removed
          // next.
          places_.erase(places_order_.front().first);
          places_order_.pop_front();
        }
      }
    }
    return place;
  } catch (const log::Broken& e) {
    freeze_and_refuse(ns, e.what());
  }
}

// Checks less than load does: the state against the newest row, without the row before it or the
// lift record. An unknown or empty namespace has no owner and gives nothing; a frozen one throws.
std::optional<std::string> Log::owner(std::string_view ns) {
  if (!log::is_namespace(ns) || !backend_->known(ns)) return std::nullopt;
  HoldPtr held = backend_->locked(ns);
  if (backend_->checks_whole_log()) {
    try {
      return backend_->owner(ns);
    } catch (const log::Broken& e) {
      throw LogRefused(frozen_refusal(ns, e.what()));
    }
  }
  std::optional<std::string> problem;
  std::optional<log::NamespaceState> state;
  try {
    state = backend_->state(ns);
    if (state && state->frozen) throw LogRefused(frozen_refusal(ns, state->frozen_reason.value_or("")));
    problem = log::check_state(ns, state ? &*state : nullptr, backend_->last(ns));
  } catch (const log::Broken& e) {
    problem = e.what();
  }
  if (problem) freeze_and_refuse(ns, *problem);
  if (!state || state->next_seq == 1) return std::nullopt;
  return log::owner_id(state->owner);
}

std::vector<std::string> Log::namespaces() { return backend_->namespaces(); }

// Throws Refused, by way of the constructor, when the options carry plans but no witness.
std::unique_ptr<Log> make_store(const std::filesystem::path& folder, LogOptions options) {
  return std::make_unique<Log>(backend_for(folder), std::move(options));
}

}  // namespace witness
