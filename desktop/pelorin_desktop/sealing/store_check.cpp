#include "desktop/pelorin_desktop/sealing/store_check.h"

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/sealing/engine_store.h"
#include "desktop/pelorin_desktop/sealing/ledger_link.h"
#include "desktop/pelorin_desktop/sealing/pending_finish.h"
#include "desktop/pelorin_desktop/sealing/process_locks.h"
#include "desktop/pelorin_desktop/sealing/process_waits.h"
#include "desktop/pelorin_desktop/sealing/record_start.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/seal_steps.h"
#include "desktop/pelorin_desktop/sealing/store_busy.h"
#include "desktop/pelorin_desktop/sealing/store_judgement.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"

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

 private:
  [[noreturn]] static void unwritten() { throw std::logic_error("the store check never writes"); }
  seal::Store& store_;
  const seal::Store::Hold& hold_;
};

HeadFacts head_facts(const seal::Head& head) { return {head.size(), head.root()}; }

}  // namespace

std::optional<std::string> store_problem(const std::filesystem::path& root, bool quick) {
  if (std::optional<std::string> link = ledger_link_problem(root)) return link;
  StoreSnapshot snapshot;
  std::optional<std::string> answer;
  // Warming reads the ledger before the lock so that the lock is held only for the rows added
  // since; under the lock every byte is hashed again. That pays in a process that asks again
  // (the watcher); a one-off check would read and hash the ledger twice. Only the store this
  // check reads is warmed: a seal after it warms its own in its write scope.
  if (keeps_verify_answers()) warm_for_check(root);
  {
    ProcessVerifyLock verifying;
    seal::Store& store = kept_verify_store(root);
    const double wait = lock_wait();
    try {
      const seal::Store::Hold hold = store.locked_if_present();
      try {
        if (const std::optional<seal::Head> saved = read_head(root)) snapshot.saved = head_facts(*saved);
      } catch (const Error& e) {
        answer = e.what();
      }
      if (!answer) {
        SnapshotLedger ledger(store, hold);
        if (marker_there(root)) {
          snapshot.pending = plan_for_marker(root, ledger);
        } else {
          snapshot.now = head_facts(ledger.head());
        }
      }
    } catch (const seal::LockTimeout& e) {
      throw StoreBusy::held(e, wait);
    }
  }
  if (answer) return answer;
  FolderAround folder;
  folder.config = std::filesystem::is_regular_file(root / CONFIG);
  folder.inside_setup = setup_state().depth > 0;
  folder.setup_has_ack = setup_state().ack.has_value();
  folder.wipe_seen = [&] { return wipe_seen(root); };
  if (std::optional<std::string> sentence = judge_snapshot(snapshot, folder)) return sentence;
  seal::Problems problems;
  try {
    problems = engine_verify(root, quick, {steady_clock_source(), system_clock()});
  } catch (const seal::LockTimeout& e) {
    throw StoreBusy::held(e, lock_wait());
  }
  std::vector<std::string> messages;
  for (const seal::Problem& problem : problems) messages.push_back(problem.message);
  if (std::optional<std::string> sentence = verify_sentence(messages)) return sentence;
  return moved_sentence(snapshot, [&] {
    return seal::consistent(seal::Head(snapshot.saved->size, snapshot.saved->root), store_folder(root));
  });
}

}  // namespace desktop
