// The seal pass over a real engine store: a file sealed only once its bytes held still for a
// pass, a burst's ready files held back while another file still changes (never longer than
// 30 seconds), instruction files left to the person except in setup's own pass, memory files
// written behind the memory commands set aside, nothing sealed over a store that does not
// check out, no store check when nothing changed, and the seal log's failure said after
// every ready file was sealed. Then the burst's rule alone, and the watcher thread.
#include "desktop/pelorin_desktop/watch/seal_pass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/watch/burst.h"
#include "desktop/pelorin_desktop/watch/watcher.h"
#include "program_run.h"
#include "seal/public/locks.h"
#include "seal/public/seal.h"
#include "tests/support/store_locks.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

std::string pass_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<nlohmann::json> pass_rows(Engine& engine) {
  std::vector<nlohmann::json> rows;
  std::stringstream in(pass_read(engine.root() / "sealed/ledger.jsonl"));
  for (std::string line; std::getline(in, line);) rows.push_back(nlohmann::json::parse(line));
  return rows;
}

using Paths = std::vector<std::string>;

// A folder as setup leaves it: engine.json and the memory index sealed, the head saved.
class SealPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "sealed");
    put("engine.json", R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
    put("seal_setup.pending", "");
    ASSERT_EQ(helper({"seal", root().string(), "engine.json", "--by", "setup", "--setup"}).exit_code, 0);
    fs::remove(root() / "seal_setup.pending");
    const memory::MemoryLock lock(engine());
    memory::seal_memory(engine(), {{"memory/INDEX.md", "# Memory\n\n## Facts\n\n(none yet)\n"}}, "setup",
                        {.note = "the engine folder set up"});
  }
  fs::path root() const { return folder.path() / "engine"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary | std::ios::trunc) << bytes;
  }
  ChildResult helper(const std::vector<std::string>& words) {
    return run_program(DESKTOP_TEST_HELPER, words, home.path());
  }
  // The watcher's pass: its settled map, its looks and its burst on the test's clock.
  SealPass watch_pass() {
    return seal_changes(engine(), {.settled = &settled, .seen = &seen, .quick = true, .burst = &burst});
  }
  TempFolder folder;
  TempFolder home;
  Settled settled;
  SeenMap seen;
  double now = 1000;
  Burst burst{[this] { return now; }};
};

TEST_F(SealPassTest, AFileWrittenInTwoStepsWaitsAndIsSealedOnce) {
  const std::size_t before = pass_rows(engine()).size();
  put("notes.txt", "half");
  SealPass first = watch_pass();
  EXPECT_EQ(first.waiting, Paths{"notes.txt"});
  EXPECT_TRUE(first.sealed.empty());
  put("notes.txt", "half and the rest\n");
  now += 3;
  SealPass second = watch_pass();
  EXPECT_EQ(second.waiting, Paths{"notes.txt"});
  EXPECT_TRUE(second.sealed.empty());
  EXPECT_EQ(pass_rows(engine()).size(), before);
  now += 3;
  SealPass third = watch_pass();
  EXPECT_EQ(third.sealed, Paths{"notes.txt"});
  EXPECT_TRUE(third.waiting.empty());
  EXPECT_EQ(third.blocked, std::nullopt);
  const std::vector<nlohmann::json> rows = pass_rows(engine());
  ASSERT_EQ(rows.size(), before + 1);
  EXPECT_EQ(rows.back()["path"], "notes.txt");
  EXPECT_EQ(rows.back()["by"], "watcher");
  EXPECT_EQ(rows.back()["size"], 18);
  // Quiet since: nothing more is sealed, and the passes look alike.
  now += 3;
  SealPass fourth = watch_pass();
  EXPECT_TRUE(fourth.sealed.empty());
  EXPECT_EQ(fourth.key(), watch_pass().key());
  EXPECT_EQ(pass_rows(engine()).size(), before + 1);
}

TEST_F(SealPassTest, AReadyFileWaitsForTheBurstAtMostThirtySeconds) {
  // b settles within the burst: a and b are sealed in one pass.
  put("a.txt", "a\n");
  put("b.txt", "b0\n");
  EXPECT_EQ(watch_pass().waiting, (Paths{"a.txt", "b.txt"}));
  for (int i = 1; i <= 3; ++i) {
    now += 3;
    put("b.txt", "b" + std::to_string(i) + "\n");
    const SealPass held = watch_pass();
    EXPECT_TRUE(held.sealed.empty());
    EXPECT_EQ(held.waiting, (Paths{"b.txt", "a.txt"}));
  }
  now += 3;
  const SealPass both = watch_pass();
  EXPECT_EQ(both.sealed, (Paths{"a.txt", "b.txt"}));
  EXPECT_TRUE(both.waiting.empty());
  EXPECT_EQ(burst.since(), std::nullopt);

  // b keeps changing: a is held no longer than 30 seconds after it was first held back.
  put("a.txt", "a again\n");
  put("b.txt", "b again\n");
  watch_pass();
  const double first_held = now + 3;
  for (double at = first_held; at < first_held + 30; at += 3) {
    now = at;
    put("b.txt", "b at " + std::to_string(at) + "\n");
    const SealPass held = watch_pass();
    EXPECT_TRUE(held.sealed.empty()) << at - first_held;
  }
  now = first_held + 30;
  put("b.txt", "b at the end\n");
  const SealPass let_go = watch_pass();
  EXPECT_EQ(let_go.sealed, Paths{"a.txt"});
  EXPECT_EQ(let_go.waiting, Paths{"b.txt"});
  now += 3;
  EXPECT_EQ(watch_pass().sealed, Paths{"b.txt"});
}

TEST_F(SealPassTest, InstructionFilesWaitForThePersonButSetupSealsItsOwn) {
  put("INSTRUCTIONS.md", "Be careful.\n");
  put("AGENTS.md", "Read INSTRUCTIONS.md.\n");
  const SealPass setup = seal_changes(engine(), {.by = "setup"});
  EXPECT_EQ(setup.sealed, (Paths{"AGENTS.md", "INSTRUCTIONS.md"}));
  EXPECT_EQ(pass_rows(engine()).back()["by"], "setup");

  const std::size_t before = pass_rows(engine()).size();
  put("INSTRUCTIONS.md", "Be careless.\n");
  EXPECT_TRUE(seal_changes(engine()).sealed.empty());
  std::optional<PassKey> last;
  for (int i = 0; i < 4; ++i) {
    now += 3;
    const SealPass pass = watch_pass();
    EXPECT_TRUE(pass.sealed.empty());
    // Once it held still it stays off waiting: the passes look alike.
    if (i >= 2) {
      EXPECT_EQ(pass.key(), *last);
    }
    last = pass.key();
  }
  EXPECT_EQ(pass_rows(engine()).size(), before);
}

TEST_F(SealPassTest, HeldFilesMemoryAndQuarantineAreLeftAlone) {
  put("rules.md", "held\n");
  put("free.txt", "free\n");
  put("quarantine/x/y.txt", "left there by hand\n");
  const SealPass pass = seal_changes(engine(), {.hold = {"rules.md"}});
  EXPECT_EQ(pass.sealed, Paths{"free.txt"});
  EXPECT_TRUE(pass.waiting.empty());
  EXPECT_TRUE(held_memory("memory/INDEX.md"));
  EXPECT_FALSE(held_memory("memoryx"));
  EXPECT_TRUE(held_quarantine("quarantine/x/y.txt"));
  EXPECT_FALSE(held_quarantine("quarantined.txt"));
  // A sealed file taken away is reported, not sealed.
  fs::remove(root() / "free.txt");
  EXPECT_EQ(seal_changes(engine(), {.hold = {"rules.md"}}).removed, Paths{"free.txt"});
}

TEST_F(SealPassTest, AMemoryFileWrittenBehindTheCommandsIsSetAside) {
  const std::string index = pass_read(root() / "memory/INDEX.md");
  put("memory/INDEX.md", "# Memory\n\nwritten by hand\n");
  const SealPass pass = watch_pass();
  ASSERT_EQ(pass.set_aside.size(), 1u);
  const std::string& aside = pass.set_aside[0];
  EXPECT_TRUE(std::regex_match(aside, std::regex("quarantine/[0-9]{8}-[0-9]{6}-[0-9a-f]{6}/memory/INDEX\\.md")))
      << aside;
  EXPECT_EQ(pass.sealed, Paths{aside});
  EXPECT_EQ(pass_read(root() / "memory/INDEX.md"), index);
  EXPECT_EQ(pass_read(root() / aside), "# Memory\n\nwritten by hand\n");
  const nlohmann::json row = pass_rows(engine()).back();
  EXPECT_EQ(row["path"], aside);
  EXPECT_EQ(row["by"], "watcher");
  EXPECT_EQ(row["set_aside_from"], "memory/INDEX.md");
  // The quarantined file is never sealed again by a pass, nor waits.
  now += 3;
  const SealPass next = watch_pass();
  EXPECT_TRUE(next.sealed.empty());
  EXPECT_TRUE(next.waiting.empty());
}

// python3 appends one row whose chain follows the tip, as a writer outside the program could.
const char* const OUTSIDE_ROW = R"(
import hashlib, json, sys
path = sys.argv[1] + "/sealed/ledger.jsonl"
tip = json.loads(open(path, "rb").read().splitlines()[-1])
open(sys.argv[1] + "/sealed/notes/x.txt", "wb").close()
row = {"by": "stranger", "path": "x.txt", "prev": tip["chain"], "seq": tip["seq"] + 1,
       "sha256": hashlib.sha256(b"").hexdigest(), "size": 0, "ts": "2030-01-01T00:00:00.000000Z"}
text = json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
row["chain"] = hashlib.sha256((row["prev"] + text).encode()).hexdigest()[:32]
open(path, "ab").write((json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False) + "\n").encode())
)";

TEST_F(SealPassTest, NothingIsSealedOverARowAddedOutsideTheProgram) {
  ASSERT_EQ(run_program("/usr/bin/python3", {"-c", OUTSIDE_ROW, root().string()}, home.path()).exit_code, 0);
  put("x.txt", "");
  put("notes.txt", "changed\n");
  const std::size_t before = pass_rows(engine()).size();
  const std::optional<std::string> problem = store_problem(engine());
  ASSERT_TRUE(problem.has_value());
  const SealPass pass = seal_changes(engine());
  EXPECT_TRUE(pass.sealed.empty());
  EXPECT_EQ(pass.blocked, problem);
  EXPECT_EQ(pass_rows(engine()).size(), before);
  // The watcher's ready file stays ready while the pass is blocked: the passes look alike.
  watch_pass();
  EXPECT_EQ(watch_pass().key(), watch_pass().key());
}

TEST_F(SealPassTest, APassWithNothingToSealChecksNoStore) {
  int checks = 0;
  const StoreCheck counted = [&](Engine& engine) {
    ++checks;
    return store_problem(engine);
  };
  const SealPass quiet = seal_changes(engine(), {.store_check = counted});
  EXPECT_TRUE(quiet.sealed.empty());
  EXPECT_EQ(quiet.blocked, std::nullopt);
  EXPECT_EQ(checks, 0);
  // A change seen for the first time only waits: still no check.
  put("notes.txt", "new\n");
  EXPECT_EQ(seal_changes(engine(), {.settled = &settled, .store_check = counted}).waiting, Paths{"notes.txt"});
  EXPECT_EQ(checks, 0);
  // Ready: one check for the pass, however many files it seals.
  put("more.txt", "more\n");
  EXPECT_EQ(seal_changes(engine(), {.store_check = counted}).sealed, (Paths{"more.txt", "notes.txt"}));
  EXPECT_EQ(checks, 1);
}

TEST_F(SealPassTest, ASealLogThatIsAFolderIsSaidAfterEveryReadyFileIsSealed) {
  fs::remove(root() / "seal_log.txt");
  fs::create_directories(root() / "seal_log.txt");
  put("a.txt", "a\n");
  put("b.txt", "b\n");
  const SealPass pass = seal_changes(engine());
  EXPECT_EQ(pass.sealed, (Paths{"a.txt", "b.txt"}));
  EXPECT_EQ(pass.blocked,
            "the seal log could not be appended: seal_log.txt is in the way: it is not a plain file; move it aside "
            "by hand");
  EXPECT_EQ(pass_rows(engine()).back()["path"], "b.txt");
}

TEST_F(SealPassTest, AnUnfinishedSealIsFinishedFirst) {
  // sealed/ is moved away below and its name locked again: its lock goes with the test.
  const pelorin_testing::StoreLockRemoved sealed_lock(engine().root() / "sealed");
  put("notes.txt", "cut off\n");
  ASSERT_NE(helper({"seal", root().string(), "notes.txt", "--by", "watcher", "--kill-at", "copy"}).exit_code, 0);
  ASSERT_TRUE(fs::exists(root() / "seal_pending.json"));
  put("later.txt", "later\n");
  const SealPass pass = seal_changes(engine());
  EXPECT_EQ(pass.sealed, (Paths{"notes.txt", "later.txt"}));
  EXPECT_FALSE(pass.restarted);
  EXPECT_FALSE(fs::exists(root() / "seal_pending.json"));
  const std::vector<nlohmann::json> rows = pass_rows(engine());
  EXPECT_EQ(rows[rows.size() - 2]["finished"], "seal_pending.json");
  EXPECT_NE(pass_read(root() / "seal_log.txt").find(" sealed notes.txt, row "), std::string::npos);

  // A marker that cannot be read stops every pass with the reader's sentence.
  put("seal_pending.json", "not json");
  put("other.txt", "other\n");
  const SealPass stuck = seal_changes(engine());
  EXPECT_TRUE(stuck.sealed.empty());
  ASSERT_TRUE(stuck.blocked.has_value());
  EXPECT_TRUE(stuck.blocked->starts_with("seal_pending.json is not readable JSON")) << *stuck.blocked;
  EXPECT_EQ(settle_pending(engine()).blocked, stuck.blocked);
  // Without sealed/ a marker cannot be finished.
  fs::rename(root() / "sealed", root() / "sealed.away");
  EXPECT_EQ(seal_changes(engine()).blocked, "sealed/ is missing");
  fs::remove(root() / "seal_pending.json");
  EXPECT_EQ(seal_changes(engine()).blocked, "sealed/ is missing");
}

// The start of every pass mends a cut-off ledger tail under the store's lock. A tail that is
// whole as it stands needs no mend, and the pass does not wait for the lock to find that out.
TEST_F(SealPassTest, TheStartOfAPassMendsOnlyACutOffTail) {
  const fs::path ledger = root() / "sealed/ledger.jsonl";
  const std::string whole = pass_read(ledger);
  ASSERT_TRUE(whole.ends_with('\n'));
  {
    const seal::Lock held = seal::Lock::exclusive(seal::store_lock_path(root() / "sealed"), 1.0);
    EXPECT_EQ(settle_pending(engine()).blocked, std::nullopt);
    EXPECT_EQ(pass_read(ledger), whole);
  }
  const std::string cut = "{\"ts\": \"2026-";
  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& tail : {Case{"a last row without its line feed", whole.substr(0, whole.size() - 1)},
                           Case{"a cut-off line", whole + cut}}) {
    SCOPED_TRACE(tail.name);
    std::ofstream(ledger, std::ios::binary | std::ios::trunc) << tail.bytes;
    EXPECT_EQ(settle_pending(engine()).blocked, std::nullopt);
    EXPECT_EQ(pass_read(ledger), whole);
    EXPECT_EQ(store_problem(engine()), std::nullopt);
  }
  // The cut-off line is kept aside, not lost.
  bool kept = false;
  for (const auto& entry : fs::recursive_directory_iterator(root() / "sealed/quarantine"))
    kept = kept || (entry.is_regular_file() && pass_read(entry.path()) == cut);
  EXPECT_TRUE(kept);
  // A ledger that is not a plain file is the mend's to refuse; no ledger at all needs none.
  fs::rename(ledger, root() / "ledger.away");
  fs::create_directories(ledger);
  const std::optional<std::string> blocked = settle_pending(engine()).blocked;
  ASSERT_TRUE(blocked.has_value());
  EXPECT_TRUE(blocked->starts_with(MEND_FAILED)) << *blocked;
  fs::remove(ledger);
  EXPECT_EQ(settle_pending(engine()).blocked, std::nullopt);
}

TEST_F(SealPassTest, SetupsOwnMemoryFilesAreSealedAsOneWrite) {
  const OwnFiles own = {{"memory/INDEX.md", "# Memory\n\n## Facts\n\n(none yet)\n"},
                        {"memory/facts/first.md", "first fact\n"},
                        {"memory/notes.md", "notes\n"}};
  for (const auto& [path, bytes] : own) put(path, bytes);
  const std::size_t before = pass_rows(engine()).size();
  // Not the watcher's: the two new files are set aside.
  const SealPass watcher = seal_changes(engine(), {.own = &own});
  EXPECT_EQ(watcher.set_aside.size(), 2u);
  for (const auto& [path, bytes] : own) put(path, bytes);
  const std::size_t middle = pass_rows(engine()).size();
  const SealPass setup = seal_changes(engine(), {.by = "setup", .own = &own});
  EXPECT_TRUE(setup.set_aside.empty());
  // The index already holds setup's bytes: only the two others are sealed, as one write.
  EXPECT_EQ(setup.sealed, (Paths{"memory/facts/first.md", "memory/notes.md"}));
  const std::vector<nlohmann::json> rows = pass_rows(engine());
  ASSERT_EQ(rows.size(), middle + 2);
  EXPECT_EQ(rows[middle]["part"], "1 of 2");
  EXPECT_EQ(rows[middle + 1]["part"], "2 of 2");
  EXPECT_EQ(rows[middle]["write"], rows[middle + 1]["write"]);
  EXPECT_EQ(rows[middle]["by"], "setup");
  EXPECT_EQ(rows[middle]["note"], "the engine folder set up");
  EXPECT_GT(middle, before);
}

TEST_F(SealPassTest, FromOutsideAPassSetsAsideAStrayAndSealsTheRest) {
  put("memory/facts/stray.md", "written by hand\n");
  put("notes.txt", "notes\n");
  const std::size_t before = pass_rows(engine()).size();
  const ChildResult run = helper({"pass", root().string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::smatch found;
  ASSERT_TRUE(std::regex_match(run.out, found,
                               std::regex("sealed (quarantine/[0-9]{8}-[0-9]{6}-[0-9a-f]{6}/memory/facts/stray\\.md)\n"
                                          "sealed notes\\.txt\n"
                                          "set aside memory/facts/stray\\.md\n")))
      << run.out;
  const std::string aside = found[1];
  EXPECT_FALSE(fs::exists(root() / "memory/facts/stray.md"));
  EXPECT_EQ(pass_read(root() / aside), "written by hand\n");
  const std::vector<nlohmann::json> rows = pass_rows(engine());
  ASSERT_EQ(rows.size(), before + 2);
  EXPECT_EQ(rows[before]["path"], aside);
  EXPECT_EQ(rows[before]["by"], "watcher");
  EXPECT_EQ(rows[before]["set_aside_from"], "memory/facts/stray.md");
  // Stopped: the reason on the last line, exit 1.
  fs::remove(root() / "seal_log.txt");
  fs::create_directories(root() / "seal_log.txt");
  put("notes.txt", "more notes\n");
  const ChildResult blocked = helper({"pass", root().string()});
  EXPECT_EQ(blocked.exit_code, 1);
  EXPECT_EQ(blocked.out,
            "sealed notes.txt\nblocked: the seal log could not be appended: seal_log.txt is in the way: it is not a "
            "plain file; move it aside by hand\n");
}

TEST(BurstRule, HoldsReadyFilesWhileAnotherSettlesForThirtySecondsAtMost) {
  double now = 0;
  Burst burst([&] { return now; });
  const struct {
    double at;
    bool ready;
    bool settling;
    bool held;
    std::optional<double> since;
  } steps[] = {
      {0, false, true, false, std::nullopt},  // only settling: nothing to hold
      {3, true, true, true, 3},               // first held back
      {6, false, true, false, 3},             // nothing ready: the burst goes on
      {20, true, true, true, 3},
      {32.9, true, true, true, 3},
      {33, true, true, false, std::nullopt},   // 30 seconds: let go, and forgotten
      {36, true, true, true, 36},              // a new burst
      {37, true, false, false, std::nullopt},  // quiet: forgotten
      {40, false, false, false, std::nullopt},
  };
  for (const auto& step : steps) {
    now = step.at;
    EXPECT_EQ(burst.hold(step.ready, step.settling), step.held) << step.at;
    EXPECT_EQ(burst.since(), step.since) << step.at;
  }
}

// The watcher's turns as they came, and a wait for a condition on them.
struct Turns {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<char> seen;  // 'r' refresh, 'p' poll
  void add(char turn) {
    {
      const std::lock_guard<std::mutex> held(lock);
      seen.push_back(turn);
    }
    changed.notify_all();
  }
  bool wait_for(const std::function<bool(const std::vector<char>&)>& until) {
    std::unique_lock<std::mutex> held(lock);
    return changed.wait_for(held, std::chrono::seconds(20), [&] { return until(seen); });
  }
  std::vector<char> copy() {
    const std::lock_guard<std::mutex> held(lock);
    return seen;
  }
};

long refreshes(const std::vector<char>& turns) { return std::count(turns.begin(), turns.end(), 'r'); }

TEST(WatcherThread, RefreshesAtOnceThenEverySixtySecondsAndPollsBetween) {
  std::atomic<double> clock{500};
  Turns turns;
  Watcher watcher([&] { turns.add('p'); }, [&] { turns.add('r'); },
                  {.poll_seconds = 0.001, .clock = [&] { return clock.load(); }});
  EXPECT_FALSE(watcher.running());
  watcher.start();
  EXPECT_TRUE(watcher.running());
  ASSERT_TRUE(turns.wait_for([](const std::vector<char>& t) { return t.size() >= 5; }));
  std::vector<char> seen = turns.copy();
  EXPECT_EQ(seen[0], 'r');
  EXPECT_EQ(refreshes(seen), 1);
  // 59.9 seconds after the refresh began: still polls.
  clock = 559.9;
  const std::size_t upto = turns.copy().size();
  ASSERT_TRUE(turns.wait_for([&](const std::vector<char>& t) { return t.size() >= upto + 5; }));
  EXPECT_EQ(refreshes(turns.copy()), 1);
  clock = 560;
  ASSERT_TRUE(turns.wait_for([](const std::vector<char>& t) { return refreshes(t) == 2; }));
  const std::size_t after = turns.copy().size();
  ASSERT_TRUE(turns.wait_for([&](const std::vector<char>& t) { return t.size() >= after + 5; }));
  EXPECT_EQ(refreshes(turns.copy()), 2);
  watcher.stop();
  EXPECT_FALSE(watcher.running());
  const std::size_t stopped = turns.copy().size();
  std::this_thread::yield();
  EXPECT_EQ(turns.copy().size(), stopped);
}

TEST(WatcherThread, AFailingTurnNeverEndsTheThreadWhichIsNamed) {
  Turns turns;
  Watcher watcher(
      [&] {
        turns.add('p');
        throw std::runtime_error("poll failed");
      },
      [&] {
        turns.add('r');
        throw std::runtime_error("refresh failed");
      },
      {.poll_seconds = 0.001});
  watcher.start();
  ASSERT_TRUE(turns.wait_for([](const std::vector<char>& t) { return t.size() >= 4; }));
  EXPECT_TRUE(watcher.running());
  bool named = false;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
    if (pass_read(task.path() / "comm") == std::string(WATCHER_THREAD) + "\n") named = true;
  }
  EXPECT_TRUE(named);
  watcher.stop();
  EXPECT_FALSE(watcher.running());
}

TEST(WatcherThread, StopFromInsideARefreshDoesNotWaitForItself) {
  Turns turns;
  Watcher* self = nullptr;
  std::atomic<double> waited{-1};
  Watcher watcher([&] { turns.add('p'); },
                  [&] {
                    const auto began = std::chrono::steady_clock::now();
                    self->stop(30);
                    waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                    turns.add('r');
                  },
                  {.poll_seconds = 0.001});
  self = &watcher;
  watcher.start();
  ASSERT_TRUE(turns.wait_for([](const std::vector<char>& t) { return !t.empty(); }));
  EXPECT_LT(waited.load(), 10.0);
  EXPECT_FALSE(watcher.running());
  watcher.stop();
  // The refresh that stopped it was its last turn.
  EXPECT_EQ(turns.copy(), std::vector<char>{'r'});
}

}  // namespace
}  // namespace desktop::testing
