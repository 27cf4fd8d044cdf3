#include "desktop/pelorin_desktop/store_check/store_check_once.h"

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/locks/process_locks.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/store/ledger_link.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "seal/platform/file_identity.h"

namespace desktop {
namespace {

bool same_reads(const LeavesFed& a, const LeavesFed& b) { return a.rebuilds == b.rebuilds && a.lines == b.lines; }

// Whether the store is plainly whole and settled, while_held run under its lock; false when it
// must be judged in full. A busy lock is raised as the store check raises it, so the wait is
// never had twice.
// The verify's read, lent under the lock, and the ledger's identity it stands for.
struct Lent {
  seal::LentRead read;
  seal::FileIdentity ledger;
};

bool whole_and_settled(Engine& engine, const WhileHeldMarked& while_held, std::optional<Lent>* lent = nullptr) {
  if (marker_there(engine)) return false;
  // One hold of the process verify lock over the verify and the look after it, so no other
  // check of this process reads the kept store between them.
  ProcessVerifyLock verifying(engine);
  seal::Store& store = kept_verify_store(engine);
  const double wait = engine.settings().lock_wait;
  try {
    if (engine.kept().quick_check_fault) engine.kept().quick_check_fault();
    // The seal's verify as engine_verify runs it: no pins, the engine's heartbeat cadence.
    seal::VerifyArgs args;
    args.against_pins = false;
    args.cadence = SEAL_CADENCE;
    // The ledger's identity (which file, its size, its change times) before the verify reads
    // it: the same identity under the lock after means nothing wrote to it since, whoever the
    // writer and whether or not it took the lock.
    const std::optional<seal::FileIdentity> before = seal::identity_at(engine.root() / LEDGER);
    if (!seal::verify(args, seal::StoreRoot(store)).empty()) return false;
    const LeavesFed verified = leaves_fed(store);
    const seal::Store::Hold hold = store.locked_if_present();
    const std::optional<seal::Head> saved = read_head(engine);
    if (!saved || marker_there(engine)) return false;
    // Untouched since: the head is that of the very bytes verified, taken without reading them
    // a second time. Otherwise, or where the system gives no identity, the seal reads the
    // ledger again and finds every byte it verified unchanged (their digest compared) and
    // nothing after them; any other read parses lines or builds again, and the counts show it.
    const std::optional<seal::FileIdentity> after = seal::identity_at(engine.root() / LEDGER);
    const std::optional<seal::Head> now = before && after && *before == *after
                                              ? seal::StoreReads(store).head_as_read(hold)
                                              : std::optional(store.head(hold));
    if (!now || !same_reads(leaves_fed(store), verified) || !(*now == *saved)) return false;
    const bool untouched = before && after && *before == *after;
    if (while_held) while_held(seal::StoreReads(store).digest_as_read(hold), untouched ? after : std::nullopt);
    if (lent != nullptr && untouched) {
      if (std::optional<seal::LentRead> read = seal::StoreReads(store).lend_read(hold))
        lent->emplace(Lent{std::move(*read), *after});
    }
    return true;
  } catch (const seal::LockTimeout& e) {
    throw StoreBusy::held(e, wait);
  } catch (...) {
    caught_expected();
    // Whatever went wrong here is found again, and said, by the full check.
    return false;
  }
}

}  // namespace

StoreChecked check_store_once(Engine& engine, const std::function<void()>& while_held) {
  if (!while_held) return check_store_once_with_digest(engine, {});
  return check_store_once_with_digest(engine, [&](const std::optional<std::string>&) { while_held(); });
}

StoreChecked check_store_once_with_digest(Engine& engine, const WhileHeldDigest& while_held) {
  if (!while_held) return check_store_once_marked(engine, {});
  return check_store_once_marked(engine, [&](const std::optional<std::string>& verified,
                                             const std::optional<seal::FileIdentity>&) { while_held(verified); });
}

namespace {

StoreChecked checked_once(Engine& engine, const WhileHeldMarked& while_held, std::optional<Lent>* lent) {
  if (engine.settings().keeps_answers) return {store_problem(engine), false};
  if (std::optional<std::string> link = ledger_link_problem(engine)) return {std::move(link), false};
  bool settled = false;
  try {
    settled = whole_and_settled(engine, while_held, lent);
  } catch (const StoreBusy&) {
    throw;
  } catch (...) {
    caught_expected();
    settled = false;
  }
  if (!settled) {
    if (lent != nullptr) lent->reset();
    return {store_problem(engine), false};
  }
  return {std::nullopt, static_cast<bool>(while_held)};
}

}  // namespace

StoreChecked check_store_once_marked(Engine& engine, const WhileHeldMarked& while_held) {
  return checked_once(engine, while_held, nullptr);
}

StoreChecked check_store_once_lending(Engine& engine, const std::function<void()>& while_held) {
  std::optional<Lent> lent;
  const WhileHeldMarked marked = [&](const std::optional<std::string>&, const std::optional<seal::FileIdentity>&) {
    if (while_held) while_held();
  };
  const StoreChecked checked = checked_once(engine, marked, &lent);
  // Handed over once the process verify lock is let go: the write lock is never taken with it.
  if (lent && !checked.problem && checked.read_held) lend_to_write(engine, std::move(lent->read), lent->ledger);
  return checked;
}

bool mark_proves(const LedgerMark& mark) {
  // A write within one tick of the file system's clock after the last change may leave both
  // times as they were; only a ledger last changed well before the mark is proven by them.
  const std::int64_t settled_before = mark.looked_from_ns - RACY_NS;
  return mark.identity.modified_ns < settled_before && mark.identity.changed_ns < settled_before;
}

bool ledger_as_marked(Engine& engine, const LedgerMark& mark) {
  if (!mark_proves(mark)) return false;
  const std::optional<seal::FileIdentity> now = seal::identity_at(engine.root() / LEDGER);
  return now && *now == mark.identity;
}

}  // namespace desktop
