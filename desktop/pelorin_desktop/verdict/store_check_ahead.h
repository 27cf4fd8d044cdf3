#pragma once
// The one-off store check of a verdict made ahead, on a thread of its own, while the walk that
// verdict judges reads the engine files: the two read different things and neither waits for
// the other. The check is the one engine_status makes (the seal's verify, then under the
// store's lock the ledger found to be the bytes verified and the saved head theirs, the head
// noted, the rules read when asked). Its answer is taken only when it passed that way and the
// store still stands as it found it under the lock: the same ledger file with the same size and
// change times, the same saved head, no unfinished seal. Anything else, a failure included,
// gives no answer, and the verdict checks the store itself as it always does.
#include <filesystem>
#include <optional>
#include <thread>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/rules/rules_file.h"
#include "seal/platform/file_identity.h"
#include "seal/public/seal.h"

namespace desktop {

class StoreCheckAhead {
 public:
  struct Answer {
    // What the rules are judged from, read under the store's lock; none when not asked for or
    // when the read failed.
    std::optional<rules::SealedRules> rules;
  };

  // Starts the check; with_rules: the rules are read under the lock too; lend: a check that
  // passes lends the ledger's read to this process's next seal (check_store_once_lending).
  // Without a thread the check is not made and take gives no answer.
  StoreCheckAhead(Engine& engine, bool with_rules, bool lend = false);
  ~StoreCheckAhead();
  StoreCheckAhead(const StoreCheckAhead&) = delete;
  StoreCheckAhead& operator=(const StoreCheckAhead&) = delete;

  // Waits for the check; its answer when it passed and the store is still as it found it.
  std::optional<Answer> take();

 private:
  void check();
  Engine& engine_;
  bool with_rules_;
  bool lend_;
  bool passed_ = false;
  std::optional<seal::Head> head_;
  std::optional<seal::FileIdentity> ledger_;
  std::optional<rules::SealedRules> rules_;
  std::thread thread_;
};

}  // namespace desktop
