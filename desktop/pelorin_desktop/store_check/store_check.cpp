#include "desktop/pelorin_desktop/store_check/store_check.h"

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/locks/process_locks.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/sealing/pending_finish.h"
#include "desktop/pelorin_desktop/sealing/record_start.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/store/ledger_link.h"
#include "desktop/pelorin_desktop/store_check/clean_again.h"
#include "desktop/pelorin_desktop/store_check/store_judgement.h"
#include "seal/platform/file_identity.h"

namespace desktop {
namespace {

// The kept verify store read under a lock this check took itself: the head from its leaves,
// nothing written. The plan's write steps are never called here.
class SnapshotLedger : public LedgerAccess {
 public:
  SnapshotLedger(seal::Store& store, const seal::Store::Hold& hold) : store_(store), hold_(hold) {}
  seal::Head head() override { return store_.head(hold_); }
  void mend_tail() override {}
  std::optional<nlohmann::json> tip() override { return store_.tip(); }
  std::vector<nlohmann::json> rows() override { return store_.rows(); }
  void put(const std::string&, std::string_view) override { unwritten(); }
  void keep_version_of(const std::string&) override { unwritten(); }
  nlohmann::json note_row(const std::string&, std::string_view, const nlohmann::json&) override { unwritten(); }
  nlohmann::json append(const nlohmann::json&) override { unwritten(); }
  std::string now_ts() override { return store_.now_ts(); }
  void forget_kept() override {}
  std::string set_aside_first_row(const seal::FirstRowCut&) override { unwritten(); }
  void set_aside_leftover(const std::string&) override { unwritten(); }

 private:
  [[noreturn]] static void unwritten() { throw std::logic_error("the store check never writes"); }
  seal::Store& store_;
  const seal::Store::Hold& hold_;
};

HeadFacts head_facts(const seal::Head& head) { return {head.size(), head.root()}; }

// Warming parses ahead of the store's lock the rows added since the kept store last read the
// ledger; every byte read before is hashed again under the lock whether or not it was warmed.
// A ledger that grew by less than this since the last check is read once, under the lock,
// instead of twice: the few rows it parses there cost less than a second read.
constexpr std::int64_t WARM_PAYS_FROM = 64 * 1024;

std::optional<std::int64_t> ledger_bytes_for_warm(Engine& engine) {
  std::error_code ec;
  const std::optional<EntryLook> look = look_at(engine.root() / std::filesystem::path(LEDGER), ec);
  if (ec || !look || look->kind != EntryLook::Kind::plain) return std::nullopt;
  return look->size;
}

}  // namespace

// The ledger's size as the engine's last check found it; touched only under the process verify
// lock.
struct CheckedLedgerSize {
  std::optional<std::int64_t> bytes;
};

namespace {

bool warm_pays(Engine& engine, const std::optional<std::int64_t>& size) {
  if (!size) return true;
  ProcessVerifyLock verifying(engine);
  const std::optional<std::int64_t>& last = engine.kept().checked_ledger_size.get().bytes;
  return !last || *size < *last || *size - *last >= WARM_PAYS_FROM;
}

std::optional<std::string> checked(Engine& engine, bool quick, bool lend) {
  if (std::optional<std::string> link = ledger_link_problem(engine)) return link;
  StoreSnapshot snapshot;
  std::optional<std::string> answer;
  // Warming reads the ledger before the lock so that the lock is held only for the rows added
  // since; under the lock every byte is hashed again. That pays in a process that asks again
  // (the watcher); a one-off check would read and hash the ledger twice. Only the store this
  // check reads is warmed: a seal after it warms its own in its write scope.
  const bool again_and_again = engine.settings().keeps_answers;
  const std::optional<std::int64_t> size = again_and_again ? ledger_bytes_for_warm(engine) : std::nullopt;
  if (again_and_again && warm_pays(engine, size)) warm_for_check(engine);
  const MonotonicClock& monotonic = steady_clock_source();
  LedgerRead read;
  // A store at its saved head with no unfinished seal, whose lock file the snapshot holds, is
  // verified under that same hold: no writer comes between the snapshot and the verify, the
  // lock is taken once, and the verify goes on from the bytes the snapshot hashed.
  std::optional<seal::Problems> verified_in_hold;
  std::optional<std::string> folds;
  MonotonicTime verified_at{};
  bool clean = false;
  // A store at its saved head with no unfinished seal (judge_snapshot has nothing to say of
  // it) may be given its last clean answer again (see clean_again.h); otherwise, and for any
  // answer that is not clean, nothing is kept. Under the process verify lock.
  bool keeping = false;
  // Asked for by a pass about to seal: a clean answer given under the store's hold lends what
  // the check read of the ledger to the seal, which goes on from it while the ledger keeps the
  // identity it had from before the check read it until after, and so reads only what was
  // added since instead of hashing the whole ledger a second time.
  std::optional<seal::LentRead> lent;
  std::optional<seal::FileIdentity> lent_ledger;
  const auto clean_again_or_forget = [&] {
    if (keeping) {
      if (clean_again(engine, read, monotonic.now())) return true;
      forget_clean(engine);
      folds = folds_state(engine);
    } else if (again_and_again) {
      forget_clean(engine);
    }
    return false;
  };
  {
    ProcessVerifyLock verifying(engine);
    seal::Store& store = kept_verify_store(engine);
    const double wait = engine.settings().lock_wait;
    try {
      const std::optional<seal::FileIdentity> before =
          lend && again_and_again ? seal::identity_at(engine.root() / std::filesystem::path(LEDGER)) : std::nullopt;
      const seal::Store::Hold hold = store.locked_if_present();
      try {
        if (const std::optional<seal::Head> saved = read_head(engine)) snapshot.saved = head_facts(*saved);
      } catch (const Error& e) {
        answer = e.what();
      }
      if (!answer) {
        SnapshotLedger ledger(store, hold);
        if (marker_there(engine)) {
          snapshot.pending = plan_for_marker(engine, ledger);
        } else {
          snapshot.now = head_facts(ledger.head());
          read = {snapshot.now, verify_stores_made(engine), leaves_fed(store)};
        }
      }
      const bool at_saved_head = !answer && !snapshot.pending && snapshot.saved && *snapshot.saved == snapshot.now;
      keeping = again_and_again && at_saved_head;
      if (at_saved_head && hold.holds_lock_file()) {
        clean = clean_again_or_forget();
        if (!clean) {
          verified_at = monotonic.now();
          verified_in_hold = engine_verify_held(engine, store, hold, quick, {monotonic, system_clock()});
        }
        if (before && (clean || (verified_in_hold && verified_in_hold->empty()))) {
          const std::optional<seal::FileIdentity> after =
              seal::identity_at(engine.root() / std::filesystem::path(LEDGER));
          if (after && *after == *before) {
            lent = seal::StoreReads(store).lend_read(hold);
            if (lent) lent_ledger = after;
          }
        }
      }
    } catch (const seal::LockTimeout& e) {
      throw StoreBusy::held(e, wait);
    }
    if (size) engine.kept().checked_ledger_size.get().bytes = *size;
  }
  // Handed over once the process verify lock is let go: the write lock is never taken with it.
  const auto lend_if_clean = [&] {
    if (lent && lent_ledger) lend_to_write(engine, std::move(*lent), *lent_ledger);
  };
  if (clean) {
    lend_if_clean();
    return std::nullopt;
  }
  if (answer) return answer;
  seal::Problems problems;
  if (verified_in_hold) {
    problems = std::move(*verified_in_hold);
  } else {
    FolderAround folder;
    folder.config = std::filesystem::is_regular_file(engine.root() / CONFIG);
    const SetupState setup = setup_state(engine);
    folder.inside_setup = setup.depth > 0;
    folder.setup_has_ack = setup.ack.has_value();
    folder.wipe_seen = [&] { return wipe_seen(engine); };
    if (std::optional<std::string> sentence = judge_snapshot(snapshot, folder)) return sentence;
    if (again_and_again) {
      ProcessVerifyLock verifying(engine);
      if (clean_again_or_forget()) return std::nullopt;
    }
    verified_at = monotonic.now();
    try {
      problems = engine_verify(engine, quick, {monotonic, system_clock()});
    } catch (const seal::LockTimeout& e) {
      throw StoreBusy::held(e, engine.settings().lock_wait);
    }
  }
  std::vector<std::string> messages;
  for (const seal::Problem& problem : problems) messages.push_back(problem.message);
  if (std::optional<std::string> sentence = verify_sentence(messages)) return sentence;
  std::optional<std::string> moved = moved_sentence(snapshot, [&] {
    return seal::consistent(seal::Head(snapshot.saved->size, snapshot.saved->root), store_folder(engine));
  });
  if (keeping && !moved && folds) {
    ProcessVerifyLock verifying(engine);
    // What the verify read of the ledger, taken after it: its next check must find the same.
    read.fed = leaves_fed(kept_verify_store(engine));
    read.stores_made = verify_stores_made(engine);
    keep_clean(engine, {read, *folds}, verified_at, monotonic.now());
  }
  if (!moved && verified_in_hold) lend_if_clean();
  return moved;
}

}  // namespace

std::optional<std::string> store_problem(Engine& engine, bool quick) { return checked(engine, quick, false); }

std::optional<std::string> store_problem_before_seal(Engine& engine) { return checked(engine, false, true); }

}  // namespace desktop
