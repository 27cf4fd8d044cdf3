/*
 * Checks how a busy sealed store is put into words, and how the write and verify locks shut each
 * other out within one thread. A holder record becomes a phrase through holder_named, and
 * StoreBusy::held sets that phrase and the wait into its sentence. The holders are made-up
 * records; only the last test takes locks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/locks/process_locks.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"

namespace desktop {
namespace {

seal::HolderRecord holder(std::int64_t pid, std::optional<std::string> role) {
  seal::HolderRecord record;
  record.pid = pid;
  record.role = std::move(role);
  return record;
}

TEST(HolderNamed, RoleWordsOfTheTableOthersAndNoRecord) {
  struct Case {
    std::optional<seal::HolderRecord> holder;
    std::string words;
  };
  // A role outside the table, such as nightly, is put into the phrase as it stands. A record
  // without a role still gives its process number; no record at all gives none.
  const std::vector<Case> cases = {
      {holder(4121, "watcher"), "the Pelorin watcher (process 4121)"},
      {holder(99, "hook"), "a Pelorin hook (process 99)"},
      {holder(5, "setup"), "Pelorin setup (process 5)"},
      {holder(6, "door"), "the Pelorin door (process 6)"},
      {holder(7, "app"), "the Pelorin app (process 7)"},
      {holder(8, "command"), "a Pelorin command (process 8)"},
      {holder(9, "nightly"), "a nightly program (process 9)"},
      {holder(10, std::nullopt), "another program (process 10)"},
      {std::nullopt, "another program"},
  };
  for (const Case& c : cases) EXPECT_EQ(holder_named(c.holder), c.words);
}

TEST(StoreBusyTest, ItsSentenceNamesTheHolderAndTheWaitInItsShortestForm) {
  const seal::LockTimeout timeout("could not lock x within 1.5 seconds", holder(4121, "watcher"));
  // The wait in the sentence comes from the second argument, and the timeout's own message does
  // not appear in it.
  const StoreBusy busy = StoreBusy::held(timeout, 1.5);
  EXPECT_EQ(std::string(busy.what()),
            "the sealed store right now: the Pelorin watcher (process 4121) held its lock for more than 1.5 seconds; "
            "it is checked again on the next look");
  EXPECT_EQ(busy.kind(), ErrorKind::timed_out);
  EXPECT_EQ(busy.who(), "the Pelorin watcher (process 4121)");
  EXPECT_EQ(std::string(StoreBusy::held(seal::LockTimeout("x", std::nullopt), 30.0).what()),
            "the sealed store right now: another program held its lock for more than 30 seconds; it is checked again "
            "on the next look");
  EXPECT_EQ(std::string(StoreBusy().what()),
            "the sealed store right now: another program held its lock; it is checked again on the next look");
  EXPECT_EQ(shortest_seconds(0.25), "0.25");
}

TEST(ProcessLocks, TheWriteAndVerifyLocksAreNeverHeldTogether) {
  Engine engine("/engine");
  {
    ProcessWriteLock write(engine);
    // Taking it again on the same thread must neither wait nor throw.
    ProcessWriteLock again(engine);  // re-entrant
    EXPECT_TRUE(holds_write_lock(engine));
    // The refusal is a throw from the constructor, not a wait: a thread waiting here for its own
    // lock would never go on.
    EXPECT_THROW(ProcessVerifyLock verify(engine), std::logic_error);
  }
  EXPECT_FALSE(holds_write_lock(engine));
  {
    ProcessVerifyLock verify(engine);
    EXPECT_TRUE(holds_verify_lock(engine));
    EXPECT_THROW(ProcessWriteLock write(engine), std::logic_error);
    // Another thread is not this one: it waits for the verify lock, and may write meanwhile.
    bool wrote = false;
    // This thread keeps the verify lock until join returns, so a write lock that waited for it
    // would hang the test.
    std::thread other([&] {
      ProcessWriteLock write(engine);
      wrote = true;
    });
    other.join();
    EXPECT_TRUE(wrote);
  }
  EXPECT_FALSE(holds_verify_lock(engine));
  // One after the other is the order warming uses.
  { ProcessVerifyLock verify(engine); }
  { ProcessWriteLock write(engine); }
}

}  // namespace
}  // namespace desktop
