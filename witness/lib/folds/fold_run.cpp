/*
 * Checks the stored logs and the fold file against each other, then adds one signed fold for each
 * finished day. check_data reads and verifies the logs, reads the folds and compares them with the
 * rows grouped by day; fold_closed_days does this under the backend's fold gate before it appends
 * anything, so new folds build on data that agreed. FoldThread repeats the work from a background
 * thread and remembers the day it has dealt with. A disagreement is thrown as FoldRefused with a
 * field and a reason.
 */
#include "witness/lib/folds/fold_run.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <typeinfo>

#include "witness/lib/core/canonical_json.h"
#include "witness/lib/core/days.h"
#include "witness/lib/keys/did_key.h"
#include "witness/lib/rows/log_rows.h"

namespace witness::folds {

namespace {

// Marked noreturn, so callers can rely on the code after a refusal being reached only when the
// test passed.
[[noreturn]] void refuse_run(std::string field, std::string reason) {
  throw FoldRefused(std::move(field), std::move(reason));
}

// A value of a usage counter as plain text.
std::string plain(const Json& value) {
  // Text comes back without the quotes JSON would add. A value that cannot be written gives a
  // question mark, so building a refusal message does not itself fail.
  if (value.is_string()) return value.as_string();
  if (value.is_integer()) return value.integer_text();
  if (value.is_null()) return "null";
  try {
    return dumps(value);
  } catch (const std::exception&) {
    return "?";
  }
}

// The kind of an error, for the thread's log lines: its type's name.
std::string kind_of(const std::exception& e) {
  // Demangling gives the full type name, cut after the last double colon, so a type
  // log::StorageError is logged as StorageError. The name is allocated with malloc and must be
  // freed; freeing null after a failure does nothing.
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name != nullptr ? name : typeid(e).name();
  std::free(name);
  if (auto at = out.rfind("::"); at != std::string::npos) out = out.substr(at + 2);
  return out;
}

}  // namespace

// Reads and verifies each namespace's log and refuses the whole run at the first one that fails.
// With take_locks the hold spans the bytes and the state, so both describe the same moment.
// Freezes are looked at only after all logs are read, because the check of a lifted freeze needs
// the verified rows.
Logs read_logs(Backend& backend, bool take_locks) {
  Logs logs;
  for (const std::string& ns : backend.namespaces()) {
    const std::string words = "the log of namespace " + ns + " does not verify: ";
    HoldPtr held;
    if (take_locks) held = backend.locked(ns);
    std::string bytes;
    std::optional<log::NamespaceState> state;
    try {
      bytes = backend.log_bytes(ns);
      // The separate state is read only for a backend that does not check the whole log itself. It
      // is then compared with the newest line, or with none for an empty log.
      if (!backend.checks_whole_log()) state = backend.state(ns);
    } catch (const log::Broken& e) {
      refuse_run("namespace", words + e.what());
    }
    log::LogState whole = log::verify_log(bytes, ns);
    if (whole.broken) refuse_run("namespace", words + *whole.broken);
    if (state && !state->frozen) {
      std::optional<std::string> newest;
      if (!whole.rows.empty()) newest = whole.rows.back().line();
      if (auto problem = log::check_state(ns, &*state, newest)) refuse_run("namespace", words + *problem);
    }
    if (held) held->end();
    logs.emplace(ns, std::move(whole.rows));
  }
  const auto frozen = backend.frozen();
  if (!frozen.empty()) {
    const auto& [name, reason] = *frozen.begin();
    if (name == "*") refuse_run("namespace", "the record of frozen namespaces cannot be read: " + reason);
    refuse_run("namespace", "namespace " + name + " is frozen: " + reason);
  }
  // A namespace that was ever frozen needs a lift whose row is still in place. A lift naming seq 3
  // holds only if the log has at least three rows and rows[2] has the chain the lift recorded; a
  // seq that is not a usable number becomes 0 and fails.
  for (const auto& [ns, rows] : logs) {
    if (backend.freeze_count(ns) == 0) continue;
    const std::optional<Json> lift = backend.lift_of(ns);
    bool holds = false;
    if (lift) {
      const auto seq = lift->find("seq")->as_int64().value_or(0);
      holds = seq >= 1 && seq <= static_cast<std::int64_t>(rows.size()) &&
              rows[static_cast<std::size_t>(seq - 1)].chain() == lift->find("chain")->as_string();
    }
    if (!holds) {
      refuse_run("namespace", "namespace " + ns +
                                  " was frozen, and the row its lift names is no longer in its log as it was when the "
                                  "freeze was lifted");
    }
  }
  return logs;
}

// Days without rows get no entry, so a lookup that finds nothing means an empty day.
DayEntries rows_by_day(const Logs& logs) {
  DayEntries days;
  // The logs come in namespace order and each log in seq order, so every day's entries
  // come out sorted.
  for (const auto& [ns, rows] : logs) {
    for (const log::Row& row : rows) {
      days[std::string(row.day())].push_back(DayEntry{ns, row.seq(), std::string(row.chain())});
    }
  }
  return days;
}

// Returns the first difference, or nullopt if there is none. Names from both sides go into one
// sorted set, so a namespace missing from either side is found and the same data gives the same
// message.
std::optional<std::string> usage_mismatch(const Json& signed_usage, const usage::CountersByName& counted) {
  std::set<std::string> names;
  if (signed_usage.is_object()) {
    for (const auto& [name, value] : signed_usage.as_object()) names.insert(name);
  }
  for (const auto& [name, value] : counted) names.insert(name);
  for (const std::string& name : names) {
    const Json* given = signed_usage.is_object() ? signed_usage.find(name) : nullptr;
    const auto count = counted.find(name);
    if (count == counted.end()) return "namespace " + name + " is listed but has no rows that day";
    if (given == nullptr) return "namespace " + name + " has rows that day but is not listed";
    const Json logs = count->second.json();
    for (std::string_view key : usage::COUNTERS) {
      const Json* a = given->is_object() ? given->find(key) : nullptr;
      const Json* b = logs.find(key);
      const Json none;
      // An absent counter is compared as null, so it differs unless the logs give null too. The
      // message still tells a missing counter from one that is present with another value.
      if ((a == nullptr ? none : *a) != *b) {
        return "namespace " + name + ": " + std::string(key) + " is " + (a == nullptr ? "missing" : plain(*a)) +
               " but the logs give " + plain(*b);
      }
    }
  }
  return std::nullopt;
}

// Works out each fold's row count, namespace count and digest again from the rows and refuses at
// the first mismatch. The folds must already be well formed, since their members are dereferenced
// without a test. Rows on days after the last fold are not refused: those days may still be
// waiting to be folded. A null logs leaves out the usage comparison.
void check_against_rows(const std::vector<Json>& folds, const DayEntries& days, const Logs* logs) {
  if (folds.empty()) return;
  const std::string& first_day = folds.front().find("day")->as_string();
  if (!days.empty() && days.begin()->first < first_day) {
    refuse_run("received_at", "rows on " + days.begin()->first + " fall before the first fold, " + first_day);
  }
  std::optional<std::map<std::string, usage::CountersByName, std::less<>>> counted;
  const std::string witness = folds.front().find("by")->as_string();
  for (std::size_t i = 0; i < folds.size(); ++i) {
    const Json& fold = folds[i];
    const std::string& day = fold.find("day")->as_string();
    const std::string at = "line " + std::to_string(i + 1) + " of the fold file, for " + day + ",";
    static const std::vector<DayEntry> kNone;
    const auto found = days.find(day);
    const std::vector<DayEntry>& entries = found == days.end() ? kNone : found->second;
    const std::int64_t rows = *fold.find("rows")->as_int64();
    if (rows != static_cast<std::int64_t>(entries.size())) {
      refuse_run("rows",
                 at + " counts " + std::to_string(rows) + " rows but the logs hold " + std::to_string(entries.size()));
    }
    std::set<std::string_view> names;
    std::vector<std::string> chains;
    // The chains keep the order of the entries, by namespace and then seq, while the set counts a
    // namespace once however many rows it has that day.
    for (const DayEntry& entry : entries) {
      names.insert(entry.ns);
      chains.push_back(entry.chain);
    }
    if (*fold.find("namespaces")->as_int64() != static_cast<std::int64_t>(names.size())) {
      refuse_run("namespaces", at + " counts namespaces the logs do not agree with");
    }
    if (fold.find("digest")->as_string() != day_digest(chains)) {
      refuse_run("digest", at + " does not match the row chains in the logs");
    }
    const Json* signed_usage = fold.find("usage");
    if (logs != nullptr && signed_usage != nullptr) {
      // Usage is counted once, when the first fold with a usage member needs it, and reused for
      // later folds. It is counted for the witness named in the first fold.
      if (!counted) counted = usage::usage_by_day(*logs, std::string_view(witness));
      static const usage::CountersByName kEmpty;
      const auto day_counts = counted->find(day);
      if (auto difference = usage_mismatch(*signed_usage, day_counts == counted->end() ? kEmpty : day_counts->second)) {
        refuse_run("usage", at + " holds a usage row that does not match the logs: " + *difference);
      }
    }
  }
}

std::string read_fold_file(Backend& backend) { return backend.fold_bytes(); }

Checked check_data(Backend& backend, std::optional<std::string_view> witness, bool take_locks, bool compare_usage) {
  Checked out;
  out.logs = read_logs(backend, take_locks);
  const std::string bytes = read_fold_file(backend);
  // The byte length of the fold file as it was checked; fold_closed_days hands it to append_fold
  // as the size the file should still have.
  out.fold_size = bytes.size();
  out.folds = read_folds(bytes, witness);
  check_against_rows(out.folds, rows_by_day(out.logs), compare_usage ? &out.logs : nullptr);
  return out;
}

// Folds every day from the one after the last fold up to yesterday and returns the new rows. With
// no folds yet it starts at the earliest day that has rows, and with no rows either it makes none.
std::vector<Json> fold_closed_days(Backend& backend, const PrivateKey& key, std::chrono::sys_seconds now,
                                   const NoteSigned& note) {
  const std::string witness = did_from_public(public_bytes(key));
  const std::chrono::sys_days today = std::chrono::floor<std::chrono::days>(now);
  std::vector<Json> made;
  std::optional<Json> newest;
  {
    // The gate stays held from the check through the last append, so the size and chain taken from
    // the checked file still apply when lines are added.
    HoldPtr gate = backend.fold_gate(false, true);
    const Checked data = check_data(backend, witness);
    const DayEntries days = rows_by_day(data.logs);
    std::optional<std::chrono::sys_days> first;
    std::string prev(FIRST_PREV);
    if (!data.folds.empty()) {
      first = parse_day(data.folds.back().find("day")->as_string()) + std::chrono::days{1};
      prev = data.folds.back().find("chain")->as_string();
      // A copy, because data goes out of scope with the gate while the note step below still needs
      // this row.
      newest = data.folds.back();
    } else if (!days.empty()) {
      first = parse_day(days.begin()->first);
    }
    if (first) {
      const auto usage = usage::usage_by_day(data.logs, std::string_view(witness));
      std::uint64_t size = data.fold_size;
      // Today is left out because rows can still arrive. If the last fold is for the 1st and now
      // is on the 4th, this makes folds for the 2nd and the 3rd; a day without rows still gets
      // one, with an empty entry list.
      for (std::chrono::sys_days day = *first; day < today; day += std::chrono::days{1}) {
        const std::string name = day_text(day);
        const auto entries = days.find(name);
        JsonObject day_usage;
        if (auto counted = usage.find(name); counted != usage.end()) {
          for (const auto& [ns, counters] : counted->second) day_usage.emplace(ns, counters.json());
        }
        Json row = make_fold(key, name, entries == days.end() ? std::vector<DayEntry>{} : entries->second, prev,
                             Json(std::move(day_usage)));
        const std::string line = dumps(row);
        try {
          backend.append_fold(line, size);
        } catch (const log::StorageError&) {
          throw;
        } catch (const Refused&) {
          refuse_run("fold", "the fold file changed while it was locked");
        }
        // The extra byte is the newline after the line: after a 400-byte line the next append
        // expects the file to be 401 bytes longer.
        size += line.size() + 1;
        prev = row.find("chain")->as_string();
        made.push_back(std::move(row));
      }
    }
    gate->end();
  }
  // Runs after the gate is released, when the folds are already stored. If no fold was made, the
  // newest existing one is noted again, so note must cope with the same day more than once. Rows
  // signed by another witness are passed over.
  if (note) {
    const auto noted = [&](const Json& row) {
      const Json* by = row.find("by");
      const Json* day = row.find("day");
      const Json* chain = row.find("chain");
      if (by == nullptr || !by->is_string() || by->as_string() != witness || day == nullptr || !day->is_string() ||
          chain == nullptr || !chain->is_string()) {
        return;
      }
      note(witness, day->as_string(), chain->as_string());
    };
    if (!made.empty()) {
      for (const Json& row : made) noted(row);
    } else if (newest) {
      noted(*newest);
    }
  }
  return made;
}

// The fold thread.

FoldThread::FoldThread(std::shared_ptr<Backend> backend, PrivateKey key, Clock clock, LogLine log, int every,
                       NoteSigned note, std::function<void()> catch_up)
    : backend_(std::move(backend)),
      key_(std::move(key)),
      clock_(std::move(clock)),
      log_(std::move(log)),
      every_(every),
      note_(std::move(note)),
      catch_up_(std::move(catch_up)) {}

// The thread uses this object's members, so it has to be joined before they are destroyed.
FoldThread::~FoldThread() { stop(); }

// Calling this while a thread exists does nothing. After stop has joined the old thread, a new one
// can be started, which is why stop_ is cleared.
void FoldThread::start() {
  std::lock_guard<std::mutex> guard(lock_);
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { loop(); });
}

// The join happens outside the lock, because the loop needs lock_ to see stop_ and would otherwise
// wait forever. A tick in progress is finished first. It must not be called from the fold thread,
// since a thread cannot join itself.
void FoldThread::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The flag outlasts the notification, so a wake during a tick is seen at the next wait. Several
// wakes before that wait lead to a single extra tick.
void FoldThread::wake() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    woken_ = true;
  }
  changed_.notify_all();
}

// The first tick runs at once, without waiting. Ticks run without the lock, so wake and stop can
// set their flags meanwhile, and the predicate ignores notifications meant for wait_runs.
void FoldThread::loop() {
  for (;;) {
    tick();
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(every_), [this] { return stop_ || woken_; });
    woken_ = false;
    if (stop_) return;
  }
}

// One pass of the thread: catch up, then fold if today is not dealt with yet. The clock is read
// once, so the day remembered is the same day the fold run treats as still open, even if midnight
// passes meanwhile.
FoldThread::Result FoldThread::tick() {
  Result result;
  const std::chrono::sys_seconds now = clock_();
  const std::string today = day_text(std::chrono::floor<std::chrono::days>(now));
  if (catch_up_) {
    try {
      // A failure here is logged and does not keep the fold below from running.
      catch_up_();
    } catch (const std::exception& e) {
      log_("checkpoint catch up failed: " + kind_of(e));
    }
  }
  if (done_day_ != today) {
    try {
      std::vector<Json> made = fold_closed_days(*backend_, key_, now, note_);
      for (const Json& row : made) {
        log_("fold " + row.find("day")->as_string() + " rows " + row.find("rows")->integer_text() + " namespaces " +
             row.find("namespaces")->integer_text());
      }
      result.folds = std::move(made);
      done_day_ = today;
    } catch (const FoldRefused& e) {
      log_("fold refused field " + e.field() + ": " + e.reason());
      result.refused = FoldProblem{e.field(), e.reason()};
      // A refusal also closes the day, so the same refusal is not repeated on every tick. Other
      // errors leave done_day_ unchanged, and the next tick tries again.
      done_day_ = today;
    } catch (const std::exception& e) {
      log_("fold failed: " + kind_of(e));
    }
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Counted for failed and skipped passes too, since it tells waiters that a tick has ended, not
    // that a fold was made.
    ++runs_;
  }
  changed_.notify_all();
  return result;
}

// The target is the total number of ticks, not the number since this call: to wait for one more
// after 3, pass 4. It returns false if the time runs out first.
bool FoldThread::wait_runs(std::int64_t runs, double seconds) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return runs_ >= runs; });
}

}  // namespace witness::folds
