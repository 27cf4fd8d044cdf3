/*
 * Decides whether a store passes its checks and writes the decision in the decision log before
 * giving it back. gate() settles the log's folder and the action name, decide() runs check()
 * directly or, under a deadline, on a thread of its own, and record_fields() turns the verdict
 * into the row to append. check() goes through the settings, the ledger's tip, the pins, the
 * verification and the receipts, and a single problem from any of them refuses. Errors that leave
 * no verdict become an unusable row where the folder is known. still() later holds an allowed
 * verdict against its logged row and the ledger's present tip.
 */
#include "seal/gate/gate.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <typeinfo>

#include "seal/core/plural.h"
#include "seal/core/problem_codes.h"
#include "seal/core/sha256.h"
#include "seal/evidence/checkpoint_file.h"
#include "seal/evidence/pins_folder.h"
#include "seal/evidence/receipts_check.h"
#include "seal/evidence/witness_settings.h"
#include "seal/gate/gate_verify.h"
#include "seal/gate/gate_witnessing.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/plain_file.h"
#include "seal/platform/thread_name.h"
#include "seal/store/namespace_rows.h"
#include "seal/store/store.h"
#include "seal/store/store_layout.h"
#include "seal/store/witnesses_list.h"

namespace seal {
namespace {

using Abandon = std::shared_ptr<std::atomic<bool>>;

// The store as the gate reads it: its locks are taken only where their lock files already
// exist, each waited for up to 30 seconds, and the wait gives up once the caller has left.
class ReadOnlyStore : public StoreCore {
 public:
  ReadOnlyStore(const std::filesystem::path& root, Abandon abandon) : StoreCore(root), abandon_(std::move(abandon)) {}

 protected:
  // The lambda holds its own share of the flag, so the flag outlives a caller that has already
  // returned. With no flag, as when no deadline was set, the wait is never abandoned and only the
  // timeout ends it.
  StoreLock take_lock() override {
    AbandonOptions options{.abandoned = [a = abandon_] { return a && a->load(); }, .timeout = DEFAULT_LOCK_TIMEOUT};
    FileLock lock = if_present_unless_abandoned(lockfile(), options);
    FileLock old_lock = if_present_unless_abandoned(old_lock_path(root), options);
    return StoreLock(std::move(lock), std::move(old_lock));
  }

 private:
  Abandon abandon_;
};

// A number as people read it back: a whole number with ".0", else its shortest form.
std::string number_text(double value) {
  // The two special cases are named by hand so that a message about a bad setting reads the same
  // everywhere.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, end);
  // to_chars gives 5 for 5.0, so ".0" is added. Text that already has a point or an exponent, such
  // as 2.5 or 1e+20, is left alone.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// The general format with at most six significant digits: 2.5, 10, 1e+06.
std::string shortest(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", value);
  return buf;
}

std::string ms_text(double ms) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", ms);
  return buf;
}

std::vector<std::string> codes_of(const Problems& problems) {
  // The set makes the codes sorted and distinct, which is the form codes_form asks of a row in the
  // decision log.
  std::set<std::string> codes;
  for (const Problem& p : problems) codes.insert(p.code);
  return {codes.begin(), codes.end()};
}

// For findings about the request or the store as a whole, which have no ledger row and no note
// path to point at.
Problem gate_problem(const char* code, std::string message) {
  return Problem{std::move(message), std::nullopt, std::nullopt, code};
}

std::filesystem::path ledger_of(const std::filesystem::path& root) { return StoreLayout{root}.ledger(); }

std::string absolute_text(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  // When the absolute path cannot be found, the path is kept as it was given. Normalizing works on
  // the text alone: it drops "." and ".." parts and does not resolve links.
  return (ec ? path : p).lexically_normal().string();
}

void check_deadline(const std::optional<double>& deadline) {
  if (!deadline) return;
  // Finiteness is asked first because a comparison with NaN is false, so NaN would pass the test
  // for 0 or less.
  if (!std::isfinite(*deadline) || *deadline <= 0)
    throw Unusable("the deadline must be a positive number of seconds, not " + number_text(*deadline));
  if (*deadline > LONGEST_DEADLINE)
    throw Unusable("the deadline must be at most " + shortest(LONGEST_DEADLINE) + " seconds, not " +
                   number_text(*deadline));
}

void check_root_named(const GateRequest& r) {
  if (!r.root) throw Unusable("the gate needs the store root named; it never reads one from the environment");
  if (r.root->empty()) throw Unusable("the store root is an empty path; name the folder");
}

// The check itself: every setting first, then the reads.
Verdict check(const GateRequest& r, const Abandon& abandon) {
  const auto started = std::chrono::steady_clock::now();
  check_root_named(r);
  ReadOnlyStore store(*r.root, abandon);
  // A wrong setting throws here, before any lock is waited for.
  const std::int64_t cadence = settings(r);
  // The scans for the namespace and witnesses rows and for the rows receipts name, each at its
  // point in the order, share one read of the ledger, read again only where it changed.
  LedgerCopy copy(store.ledger(), {"\"namespace\"", "\"witnesses\""});
  const std::string ns = gate_witness_settings(r, &copy);

  bool lock_there = false;
  {
    std::error_code ec;
    // Looked up before the lock is taken and used only after the verification, when the number of
    // rows is known. Either lock file is enough.
    lock_there = std::filesystem::exists(store.lockfile(), ec) || look(old_lock_path(store.root)).has_value();
  }
  LedgerTip tip;
  std::optional<WitnessesList> list;
  {
    // The tip and the witnesses list are read under one hold, so they describe the same state of
    // the ledger. The hold ends with this block, and the verification below starts without it.
    auto hold = store.locked();
    tip = ledger_tip(store.ledger());
    try {
      list = sealed_witnesses(store.ledger(), &copy);
    } catch (const Refused& e) {
      // A witnesses list that is refused ends the check with an error, not with a REFUSE verdict,
      // and gate() records it as unusable.
      throw Unusable(e.what());
    }
  }
  Problems own;
  std::optional<PinsRead> pointed;
  std::optional<PinRelied> pin;
  if (r.pins) {
    auto [read, problem] = newest_pin(*r.pins);
    if (problem) own.push_back(*problem);
    if (read) {
      pointed = std::move(read);
      // The pin read here is also passed to the verification through pins_read, so both work from
      // the same read.
      pin = relied_on(*pointed, std::nullopt);
    } else if (auto name = newest_by_name(*r.pins)) {
      // With no pin read, the newest file by name is hashed instead, so the verdict can still say
      // which pin it met. The verification is then given no read of the pins.
      pin = relied_on(read_pins_hashed(*r.pins, *name), *name);
    }
  }
  VerifyOptions options{.cadence = cadence};
  if (r.pins) {
    options.against_pins = *r.pins;
    options.max_pin_age = r.max_pin_age;
    options.pins_read = pointed;
  } else {
    // Leaving the pins out is itself a problem, so a request without them is refused; it does not
    // merely lower what the check covers. The same holds below for the receipts folder.
    own.push_back(gate_problem(
        codes::NO_PINS,
        "no pins folder was named, so the store was compared to no pin; name the pins folder the witness keeps"));
  }
  GateVerify verified = gate_verify(store, options, r.checkpoint, abandon);
  const VerifyOutcome& outcome = verified.outcome;
  // An empty store is refused unless the request says it may be empty, since otherwise a store
  // that lost all its rows would have nothing left to find fault with.
  if (outcome.size == 0 && !r.allow_empty)
    own.push_back(gate_problem(codes::EMPTY_STORE,
                               "the store has no rows, as a wiped store has none; only a caller that knows this store "
                               "was never written may allow it empty"));
  if (outcome.size > 0 && !lock_there)
    own.push_back(gate_problem(
        codes::LOCK_MISSING,
        "the store has " + plural(outcome.size, "row") + " but no lock file, neither " + store.lockfile().string() +
            " nor ledger.lock inside it; every write this code makes leaves one, so something else wrote these rows, "
            "or the store was moved or copied here, or is checked by another user account"));
  std::vector<CosignedEntry> counted;
  if (!r.receipts) {
    own.push_back(gate_problem(codes::NOT_WITNESSED,
                               "no receipts folder was named, so no head of this ledger is witnessed; a pin is the "
                               "seal's own note and never proof: name the receipts, the witness's statement and its "
                               "key_id"));
  } else {
    Witnessing w = witnessing(store, r, ns, list, pin, copy);
    // The three lists are joined in this order, after the problems about pins, the empty store and
    // the lock.
    for (Problems* part : {&w.receipts, &w.cosigned, &w.k_of_n}) own.insert(own.end(), part->begin(), part->end());
    counted = std::move(w.counted);
  }
  Verdict v;
  v.problems = std::move(own);
  // The gate's own problems come first and the verification's after them. The codes and the answer
  // are worked out only once both are in, so the store is allowed only when neither found
  // anything.
  v.problems.insert(v.problems.end(), outcome.problems.begin(), outcome.problems.end());
  v.codes = codes_of(v.problems);
  v.allowed = v.problems.empty();
  v.rows = outcome.size;
  v.took_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  v.mode = FULL;
  v.windows = static_cast<std::int64_t>(outcome.windows.size());
  // This is the tip read under the lock near the start. If the ledger has moved since, still()
  // sees the difference and answers no.
  v.tip_chain = tip.chain;
  v.ledger_bytes = tip.bytes;
  v.ledger = absolute_text(store.ledger());
  v.pin = pin;
  v.cosigned = std::move(counted);
  if (list) v.witnesses = WitnessesInForce{list->k, list->n, list->row};
  v.source = RULE;
  return v;
}

// The verdict given when the deadline passed first.
Verdict deadline_verdict(const GateRequest& r, double deadline, const std::string& action,
                         std::chrono::steady_clock::time_point started) {
  Verdict v;
  v.allowed = false;
  // Built without anything from the check still running, which may be half done. Zero rows and
  // zero windows therefore mean none were vouched for, not that the store is empty.
  v.problems = {gate_problem(codes::DEADLINE_PASSED, "the check did not finish within " + shortest(deadline) +
                                                         " seconds, so no row was checked and nothing it found can "
                                                         "be trusted yet")};
  v.codes = {codes::DEADLINE_PASSED};
  v.rows = 0;
  v.mode = UNFINISHED;
  v.windows = 0;
  v.source = DEADLINE;
  v.action = action;
  if (r.root && !r.root->empty()) {
    try {
      // The ledger's tip is read afresh so that the row still says which ledger was asked about. A
      // ledger that cannot be read is put down as "unreadable" and does not replace the deadline
      // answer with an error.
      const LedgerTip tip = ledger_tip(ledger_of(*r.root));
      v.tip_chain = tip.chain;
      v.ledger_bytes = tip.bytes;
      v.ledger = absolute_text(ledger_of(*r.root));
    } catch (const std::exception&) {
      v.tip_chain = "unreadable";
    }
  }
  v.took_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return v;
}

// What the check's thread hands back.
struct Handoff {
  // Held by whoever reads or sets the fields below. The hand-off has shared ownership, so it lasts
  // until both the call and the thread have let go of it, whichever is later.
  std::mutex guard;
  std::condition_variable done_signal;
  // Tells a finished check from a wake-up without cause, and lets a wait that starts after the
  // check has ended return at once.
  bool done = false;
  std::optional<Verdict> verdict;
  std::exception_ptr error;
};

struct Decided {
  Verdict verdict;
  // True only when the deadline passed with the thread still at work; gate() then sets the abandon
  // flag.
  bool late = false;
};

Decided decide(const GateRequest& r, const std::string& action, const Abandon& abandon) {
  check_deadline(r.deadline);
  // Without a deadline the check runs on the caller's own thread and its exceptions reach gate()
  // directly. No flag is passed, as there is nobody who could leave early.
  if (!r.deadline) {
    Verdict v = check(r, nullptr);
    v.action = action;
    return {std::move(v), false};
  }
  auto handoff = std::make_shared<Handoff>();
  const auto started = std::chrono::steady_clock::now();
  // The thread owns its copy of the request and its own store; it shares only the abandon
  // event and the hand-off with this call, and ends by itself when the call has gone.
  std::thread([request = r, abandon, handoff] {
    name_this_thread("seal-gate");
    std::optional<Verdict> verdict;
    std::exception_ptr error;
    try {
      verdict = check(request, abandon);
    } catch (...) {
      // An exception that left the thread's function would end the whole program, so it is kept
      // and thrown again on the caller's side.
      error = std::current_exception();
    }
    // Result, error and done are set under one hold, so the waiting call sees all of them or none.
    std::lock_guard<std::mutex> hold(handoff->guard);
    handoff->verdict = std::move(verdict);
    handoff->error = error;
    handoff->done = true;
    handoff->done_signal.notify_all();
  }).detach();
  std::unique_lock<std::mutex> hold(handoff->guard);
  // Gives the value of done when the wait ends, so a check that finishes just as the time runs out
  // is still used.
  const bool finished = handoff->done_signal.wait_for(hold, std::chrono::duration<double>(*r.deadline),
                                                      [&handoff] { return handoff->done; });
  if (finished) {
    if (handoff->error) std::rethrow_exception(handoff->error);
    Verdict v = std::move(*handoff->verdict);
    v.action = action;
    return {std::move(v), false};
  }
  // Let go before the tip is read, so that a check ending now can leave its result without waiting
  // for this call.
  hold.unlock();
  return {deadline_verdict(r, *r.deadline, action, started), true};
}

// The rows written here have to meet the rules in field_problems. Optional parts are left out when
// absent, never written empty: cosigned_form, for one, refuses an empty list.
Json record_fields(const Verdict& v) {
  Json fields = {{"action", v.action},          {"codes", v.codes},   {"ledger_bytes", v.ledger_bytes},
                 {"ledger_chain", v.tip_chain}, {"source", v.source}, {"verdict", v.allowed ? ALLOW : REFUSE}};
  if (v.pin) fields["pin"] = {{"n", v.pin->n}, {"name", v.pin->name}, {"sha256", v.pin->sha256}};
  if (!v.cosigned.empty()) {
    Json list = Json::array();
    for (const CosignedEntry& c : v.cosigned)
      list.push_back({{"index", c.index},
                      {"key_id", c.key_id},
                      {"name", c.name},
                      {"tree_size", c.tree_size},
                      {"witness_seq", c.witness_seq}});
    fields["cosigned"] = std::move(list);
  }
  if (v.witnesses) fields["witnesses"] = {{"k", v.witnesses->k}, {"n", v.witnesses->n}, {"row", v.witnesses->row}};
  return fields;
}

// The text typeid gives depends on the compiler, so it serves only as a reason when the error has
// no words of its own.
std::string kind_name(const std::exception& e) { return typeid(e).name(); }

// An unusable row for an error the gate had; a row that cannot be written is let be.
void record_unusable(const std::filesystem::path& folder, const GateRequest& r, const std::string& action,
                     const std::exception& error) {
  // With no root named, the row has an empty chain and 0 bytes; with a ledger that cannot be read,
  // it has "unreadable" and 0.
  std::string chain;
  std::int64_t bytes = 0;
  if (r.root && !r.root->empty()) {
    try {
      const LedgerTip tip = ledger_tip(ledger_of(*r.root));
      chain = tip.chain;
      bytes = tip.bytes;
    } catch (const std::exception&) {
      chain = "unreadable";
      bytes = 0;
    }
  }
  std::string what = error.what();
  // Only the first line of the message is kept. A message without a line feed is kept whole,
  // because substr stops at the end of the text.
  std::string reason = what.substr(0, what.find('\n'));
  if (reason.empty()) reason = kind_name(error);
  // At most 500 characters, cut where a character starts.
  std::size_t i = 0;
  // Counts characters and not bytes, so 500 two-byte letters are kept as 1000 bytes. A shorter
  // reason is left as it is.
  for (int n = 0; n < 500 && i < reason.size(); ++n) {
    ++i;
    while (i < reason.size() && (static_cast<unsigned char>(reason[i]) & 0xC0) == 0x80) ++i;
  }
  reason.resize(i);
  if (!valid_utf8(reason)) reason = utf8_replacing(reason);
  // Only NotWritten is dropped. The caller throws the error it came with straight afterwards, so a
  // row that failed does not hide the real cause.
  try {
    append(folder, Json{{"action", action},
                        {"codes", Json::array({codes::GATE_UNUSABLE})},
                        {"ledger_bytes", bytes},
                        {"ledger_chain", chain},
                        {"reason", reason},
                        {"source", UNUSABLE},
                        {"verdict", REFUSE}});
  } catch (const NotWritten&) {
  }
}

}  // namespace

// An allowed answer goes straight from the word to the row count. A refused one has its codes in
// between, joined by commas without spaces, so they stay a single field when the line is split at
// blanks.
std::string Verdict::line() const {
  std::string head = allowed ? std::string(ALLOW) : std::string(REFUSE);
  if (!allowed) {
    std::string joined;
    for (const std::string& c : codes) joined += (joined.empty() ? "" : ",") + c;
    head += " " + joined;
  }
  return head + " rows=" + std::to_string(rows) + " mode=" + mode + " ms=" + ms_text(took_ms) +
         " windows=" + std::to_string(windows);
}

std::vector<std::string> Verdict::lines() const {
  std::vector<std::string> out{line()};
  for (const Problem& p : problems) out.push_back(p.line());
  for (const CosignedEntry& c : cosigned)
    out.push_back("cosigned: " + c.name + " key ID " + c.key_id + ", checkpoint size " + std::to_string(c.tree_size) +
                  ", row index " + std::to_string(c.index));
  return out;
}

// Two runs over the same unchanged store can compare equal, because what differs between runs is
// left out: the time taken, the nonce and the place in the decision log. The problem texts, the
// ledger path and the pin are not compared either, though the codes are.
bool Verdict::operator==(const Verdict& o) const {
  return allowed == o.allowed && codes == o.codes && rows == o.rows && mode == o.mode && windows == o.windows &&
         action == o.action && source == o.source && tip_chain == o.tip_chain && ledger_bytes == o.ledger_bytes &&
         cosigned == o.cosigned && witnesses == o.witnesses;
}

// Checks the request against the disk without writing, throws Unusable at the first setting that
// is wrong, and gives the cadence to use. gate() also calls it just for its errors when no
// decisions folder was named.
std::int64_t settings(const GateRequest& r) {
  if (r.pins && r.pins->empty()) throw Unusable("the pins folder is an empty path; name the folder");
  check_root_named(r);
  std::error_code ec;
  const auto status = std::filesystem::status(*r.root, ec);
  if (!std::filesystem::exists(status)) throw Unusable("there is no store at " + r.root->string());
  if (!std::filesystem::is_directory(status)) throw Unusable(r.root->string() + " is not a folder");
  std::int64_t cadence = GATE_CADENCE_SECONDS;
  if (r.cadence) {
    if (*r.cadence <= 0)
      throw Unusable("the cadence must be a positive whole number of seconds, not " + std::to_string(*r.cadence));
    // A request for 600 seconds is used as it is and 3600 is accepted, but 7200 is refused: a
    // caller may ask for more frequent seals than the gate does, never for fewer.
    if (*r.cadence > GATE_CADENCE_SECONDS)
      throw Unusable("the cadence may only tighten the gate's 3600 seconds, not loosen it to " +
                     std::to_string(*r.cadence));
    cadence = *r.cadence;
  }
  if (r.max_pin_age) {
    if (!r.pins) throw Unusable("max_pin_age needs pins to compare against");
    // Finiteness comes first here too, as NaN is not caught by the comparison with 0.
    if (!std::isfinite(*r.max_pin_age) || *r.max_pin_age <= 0)
      throw Unusable("max_pin_age must be a positive number of seconds, not " + number_text(*r.max_pin_age));
  }
  if (r.checkpoint) {
    const std::filesystem::path& c = *r.checkpoint;
    if (r.pins && inside(c, *r.pins))
      throw Unusable("the checkpoint " + c.string() + " is inside the pins folder " + r.pins->string() +
                     ", where seal never puts a file");
    // The check goes by what the path leads to, since status follows links, so a link to a regular
    // file is accepted.
    const auto cs = std::filesystem::status(c, ec);
    if (!std::filesystem::exists(cs))
      throw Unusable("there is no checkpoint file at " + c.string() +
                     "; verify --since writes one, the gate never does");
    if (!std::filesystem::is_regular_file(cs)) throw Unusable("the checkpoint " + c.string() + " is not a file");
  }
  return cadence;
}

std::string gate_witness_settings(const GateRequest& r, LedgerCopy* copy) {
  check_root_named(r);
  auto text = [](const std::optional<std::filesystem::path>& p) -> std::optional<std::string> {
    if (!p) return std::nullopt;
    return p->string();
  };
  WitnessSettings s{text(r.receipts), text(r.statement), r.witness_key_id, r.ns, text(r.witness_export)};
  try {
    // Unusable is passed on untouched and any other Refused is turned into Unusable, so callers
    // have one type to expect for a setting that is wrong. Without a copy, as when gate() calls
    // this, the pointer handed on is the default.
    return witness_settings(*r.root, ledger_of(*r.root), s, copy);
  } catch (const Unusable&) {
    throw;
  } catch (const Refused& e) {
    throw Unusable(e.what());
  }
}

// Gives a verdict only once its row is in the decision log. An action name that is refused, or an
// exception from deciding, leaves an unusable row first and is then thrown on, so a caller gets
// either a recorded answer or an exception.
Verdict gate(const GateRequest& r) {
  std::filesystem::path folder;
  try {
    folder = usable_folder(r.decisions, r.root, r.pins, r.receipts);
  } catch (const Refused& e) {
    if (!r.decisions) {
      // Nothing can be written; a wrong setting is still named before the missing folder.
      check_deadline(r.deadline);
      check_root_named(r);
      settings(r);
      gate_witness_settings(r);
    }
    throw Unusable(e.what());
  }
  std::string action;
  try {
    action = normal_action(r.action);
  } catch (const Refused& e) {
    // The action is recorded as empty because the name given has no normal form, and action_form
    // accepts an empty one.
    record_unusable(folder, r, "", e);
    throw Unusable(e.what());
  }
  const Abandon abandon = std::make_shared<std::atomic<bool>>(false);
  Decided decided;
  try {
    decided = decide(r, action, abandon);
  } catch (const std::exception& e) {
    record_unusable(folder, r, action, e);
    throw;
  }
  // Once the answer is written (or failed to be), a check left running gives up its waits.
  struct LetGo {
    const Abandon& abandon;
    bool late;
    // Runs on the normal return and on the NotRecorded throw alike, so a late check is told to
    // stop waiting either way. A check that finished in time has no waits left to give up.
    ~LetGo() {
      if (late) abandon->store(true);
    }
  } let_go{abandon, decided.late};
  Verdict& v = decided.verdict;
  try {
    Appended written = append_at(folder, record_fields(v));
    // The nonce, the log's path and the row's offset come from the append, and together they let
    // still() find this very row again.
    v.nonce = written.row["nonce"].get<std::string>();
    v.decisions = absolute_text(folder / LOG_FILE);
    v.decision_at = written.offset;
  } catch (const NotWritten& e) {
    // The copy of the verdict inside the exception says refused even if the check allowed, so a
    // caller that reads it there does not act on an answer the log does not hold.
    v.allowed = false;
    throw NotRecorded(std::string(e.what()) +
                          "; the answer is refuse, since a decision that is not written down is "
                          "not given",
                      v);
  }
  return v;
}

// Says whether an allowed verdict can still be acted on: the log must hold its row unchanged, and
// the ledger must end where it did. One more ledger row is enough for a no. Verdicts that were
// refused or never recorded get a no at once.
bool still(const Verdict& v, const std::optional<std::string>& action) {
  if (!v.allowed || v.ledger.empty() || v.nonce.empty()) return false;
  if (action) {
    try {
      // The name is normalized before it is compared, so another spelling of the same action
      // matches. A name that cannot be normalized is answered with no, and no name at all skips
      // this test.
      if (normal_action(action) != v.action) return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  const std::optional<Row> row = row_at(v.decisions, v.decision_at);
  if (!row) return false;
  const Json& r = *row;
  // The row is found by its offset, so the nonce shows whether it is this decision's row or
  // another now standing in that place. A missing key reads as null and compares unequal instead
  // of throwing.
  if (r.value("nonce", Json()) != v.nonce || r.value("verdict", Json()) != ALLOW || r.value("source", Json()) != RULE ||
      r.value("action", Json()) != v.action || r.value("ledger_chain", Json()) != v.tip_chain ||
      r.value("ledger_bytes", Json()) != v.ledger_bytes)
    return false;
  try {
    const LedgerTip tip = ledger_tip(v.ledger);
    // Both the chain and the size must match the recorded tip. A ledger that cannot be read counts
    // as changed.
    return tip.chain == v.tip_chain && tip.bytes == v.ledger_bytes;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace seal
