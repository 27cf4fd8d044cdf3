// In a process that checks the engine store again and again (the watcher), a clean answer is
// given again without a verify only while nothing it was drawn from has changed; every change
// behind it, made right after a check that gave it again, gets the answer a fresh process's
// full check gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/locks/process_locks.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/sealing/pending_marker.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/store/sealed_watch.h"
#include "desktop/pelorin_desktop/store_check/clean_again.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "program_run.h"
#include "store_as_set_up.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

std::string again_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void again_write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A folder as setup leaves it, with a few more rows, checked as the watcher checks it.
class StoreCheckAgainTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(set_up_store(engine(), home.path())); }
  fs::path root() const { return folder.path() / "engine"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    // As the watcher's run does: it keeps each verify answer.
    if (!engine_) engine_.emplace(root(), EngineSettings{.keeps_answers = true});
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  fs::path sealed() const { return root() / "sealed"; }
  fs::path ledger() const { return sealed() / "ledger.jsonl"; }
  fs::path copy() const { return sealed() / "notes" / "notes.txt"; }
  // The files a case changes, as they were before it, and putting them back for the next case
  // (with what any case adds taken away).
  struct Before {
    std::string ledger, head, copy;
  };
  Before before() const { return {again_read(ledger()), again_read(root() / "seal_head.json"), again_read(copy())}; }
  void put_back(const Before& was) const {
    again_write(ledger(), was.ledger);
    again_write(root() / "seal_head.json", was.head);
    again_write(copy(), was.copy);
    for (const fs::path& added :
         {root() / "seal_pending.json", sealed() / "notes" / "x.txt", sealed() / "notes" / "stray.txt",
          sealed() / "notes" / "notes.txt.2", sealed() / "folds.jsonl"})
      fs::remove(added);
  }
  // The answer of a process that keeps nothing: the full check.
  std::string full_answer() {
    const ChildResult run = run_program(DESKTOP_TEST_HELPER, {"store-problem", root().string()}, home.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  }
  static std::string said(const std::optional<std::string>& problem) { return problem.value_or("none") + "\n"; }
  // One byte of the first row's digest, or the last row's, changed in place: the size kept.
  void flip_digest(bool last_row) const {
    std::string bytes = again_read(ledger());
    const std::size_t at = (last_row ? bytes.rfind("\"sha256\":\"") : bytes.find("\"sha256\":\"")) + 10;
    bytes[at] = bytes[at] == 'a' ? 'b' : 'a';
    again_write(ledger(), bytes);
  }
  // A well-formed row appended by a process that is not the app.
  void append_row_outside() {
    ASSERT_EQ(run_program("/usr/bin/python3", {"-c", ROW_APPENDED_OUTSIDE, root().string()}, home.path()).exit_code, 0);
  }
  // Whether this system reports changes under sealed/notes/; without reports nothing is given
  // again, and only the answers are compared.
  bool reported() {
    const ProcessVerifyLock verifying(engine());
    return watch_counts(engine()).full > 0;
  }
  TempFolder folder;
  TempFolder home;
};

TEST_F(StoreCheckAgainTest, AnUnchangedStoreIsAnsweredAgainAndASealOfItsOwnIsVerified) {
  ASSERT_EQ(store_problem(engine()), std::nullopt);
  const std::uint64_t given = clean_answers_given(engine());
  ASSERT_EQ(store_problem(engine()), std::nullopt);
  ASSERT_EQ(store_problem(engine(), true), std::nullopt);
  if (!reported()) GTEST_SKIP() << "this system reports no changes here";
  EXPECT_EQ(clean_answers_given(engine()), given + 2);

  // A row this process sealed (after a check of its own) is a new state: verified, then
  // answered again.
  seal_now(engine(), "notes.txt", "version 9\n", "watcher");
  const std::uint64_t sealed_after = clean_answers_given(engine());
  ASSERT_EQ(store_problem(engine()), std::nullopt);
  EXPECT_EQ(clean_answers_given(engine()), sealed_after);
  ASSERT_EQ(store_problem(engine()), std::nullopt);
  EXPECT_EQ(clean_answers_given(engine()), sealed_after + 1);
}

// Each change made right after a check that answered again: the next check, and every one
// after it, gives the full check's answer.
TEST_F(StoreCheckAgainTest, EveryChangeBehindAnAnswerGivenAgainGetsTheFullChecksAnswer) {
  const Before was = before();
  const std::string& clean = was.ledger;
  const fs::path copy = this->copy();
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Change> changes = {
      {"a sealed copy rewritten, its size kept", [&] { again_write(copy, "version X\n"); }},
      {"a sealed copy removed", [&] { fs::remove(copy); }},
      {"a file with no row put among the copies", [&] { again_write(sealed() / "notes" / "stray.txt", "s"); }},
      {"a sealed row's byte changed",
       [&] {
         std::string bytes = clean;
         const std::size_t at = bytes.find("\"sha256\":\"") + 10;
         bytes[at] = bytes[at] == 'a' ? 'b' : 'a';
         again_write(ledger(), bytes);
       }},
      {"a row appended outside the app", [&] { append_row_outside(); }},
      {"the last row cut off",
       [&] { again_write(ledger(), clean.substr(0, clean.rfind('\n', clean.size() - 2) + 1)); }},
      {"the saved head deleted", [&] { fs::remove(root() / "seal_head.json"); }},
      {"an unfinished seal's marker",
       [&] {
         write_pending(
             engine(),
             PendingMarker{
                 .by = "watcher", .kind = std::nullopt, .path = "notes.txt", .rows = 5, .sha256 = "", .size = 0});
       }},
      {"a line that is no fold put in folds.jsonl", [&] { again_write(sealed() / "folds.jsonl", "not a fold\n"); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ASSERT_EQ(store_problem(engine()), std::nullopt);
    const std::uint64_t given = clean_answers_given(engine());
    ASSERT_EQ(store_problem(engine()), std::nullopt);
    if (reported()) {
      EXPECT_EQ(clean_answers_given(engine()), given + 1);
    }
    change.make();
    const std::optional<std::string> answer = store_problem(engine());
    EXPECT_TRUE(answer.has_value());
    EXPECT_EQ(said(answer), full_answer());
    EXPECT_EQ(store_problem(engine()), answer);  // and so does every check after it
    put_back(was);
  }
}

// Where the store's lock file is there, the check verifies under the very hold its snapshot
// took; where it is not (no one took the lock yet), it lets that hold go and the verify takes
// the lock itself. Each store state gets the same answer either way, and the full check's.
TEST_F(StoreCheckAgainTest, TheCheckUnderItsSnapshotsHoldAnswersAsUnderAHoldOfItsOwn) {
  const Before was = before();
  const fs::path lock_file = seal::Store(sealed()).lock_file();
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Change> changes = {
      {"nothing changed", [] {}},
      {"a sealed copy rewritten, its size kept", [&] { again_write(copy(), "version X\n"); }},
      {"a file with no row put among the copies", [&] { again_write(sealed() / "notes" / "stray.txt", "s"); }},
      {"a sealed row's byte changed",
       [&] {
         std::string bytes = was.ledger;
         const std::size_t at = bytes.find("\"sha256\":\"") + 10;
         bytes[at] = bytes[at] == 'a' ? 'b' : 'a';
         again_write(ledger(), bytes);
       }},
      {"a line that is no fold put in folds.jsonl", [&] { again_write(sealed() / "folds.jsonl", "not a fold\n"); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    ASSERT_TRUE(fs::exists(lock_file));
    const std::optional<std::string> in_hold = store_problem(engine());
    fs::remove(lock_file);
    const std::optional<std::string> own_hold = store_problem(engine());
    EXPECT_EQ(own_hold, in_hold);
    EXPECT_EQ(said(in_hold), full_answer());
    put_back(was);
    seal::Store store(sealed());
    const seal::Store::Hold made_again = store.locked();
  }
}

// After a check that gave a clean answer, this process seals a change of its own (which
// moves the head the answer was given for), then the store is left as it is or changed
// behind it: each state gets the answer a fresh process's full check gives, and so does
// every check after it.
TEST_F(StoreCheckAgainTest, AfterASealOfItsOwnEveryStateGetsTheFullChecksAnswer) {
  const Before was = before();
  const fs::path copy = this->copy();
  struct State {
    const char* what;
    std::function<void()> make;
    bool clean;
  };
  const std::vector<State> states = {
      {"nothing more changed", [] {}, true},
      {"a row appended outside the app", [&] { append_row_outside(); }, false},
      {"the seal's own row rewritten, its size kept", [&] { flip_digest(/*last_row=*/true); }, false},
      {"an earlier row rewritten, its size kept", [&] { flip_digest(/*last_row=*/false); }, false},
      {"the copy just sealed rewritten, its size kept", [&] { again_write(copy, "version Y\n"); }, false},
      {"an unfinished seal's marker",
       [&] {
         const std::string bytes = again_read(ledger());
         write_pending(engine(),
                       PendingMarker{.by = "watcher",
                                     .kind = std::nullopt,
                                     .path = "notes.txt",
                                     .rows = static_cast<std::int64_t>(std::count(bytes.begin(), bytes.end(), '\n')),
                                     .sha256 = "",
                                     .size = 0});
       },
       false},
      {"a line that is no fold put in folds.jsonl", [&] { again_write(sealed() / "folds.jsonl", "not a fold\n"); },
       false},
      {"a file with no row put beside the copy just sealed",
       [&] { again_write(sealed() / "notes" / "notes.txt.2", "s"); }, false},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.what);
    ASSERT_EQ(store_problem(engine()), std::nullopt);
    ASSERT_EQ(store_problem(engine()), std::nullopt);
    seal_now(engine(), "notes.txt", "version 9\n", "watcher");
    state.make();
    const std::optional<std::string> answer = store_problem(engine());
    EXPECT_EQ(answer.has_value(), !state.clean);
    EXPECT_EQ(said(answer), full_answer());
    EXPECT_EQ(store_problem(engine()), answer);  // and so does every check after it
    put_back(was);                               // as it was before the seal
  }
}

// The watcher's pass seals right after its check, and a clean check before a seal lends what it read of the ledger
// to that seal, which then parses its own row alone; a row another process sealed between the
// two is read again, and the seal's row follows it. Each case starts with the write store a row
// behind (another process sealed just before the check), so what the seal read shows in the
// rows fed to that store.
TEST_F(StoreCheckAgainTest, ACleanCheckLendsItsReadToTheSealThatFollows) {
  struct Case {
    const char* what;
    bool sealed_between;
    std::int64_t rows_read;
  };
  for (const Case& one : {Case{"the ledger as checked", false, 1}, Case{"a row sealed between", true, 3}}) {
    SCOPED_TRACE(one.what);
    TempFolder own;
    const fs::path root = own.path() / "engine";
    Engine engine(root, EngineSettings{.keeps_answers = true});
    ASSERT_TRUE(set_up_store(engine, home.path()));
    const auto seal_elsewhere = [&](const std::string& bytes) {
      again_write(root / "notes.txt", bytes);
      ASSERT_EQ(run_program(DESKTOP_TEST_HELPER, {"seal", root.string(), "notes.txt", "--by", "watcher"}, home.path())
                    .exit_code,
                0);
    };
    const auto fed = [&] {
      const ProcessWriteLock writing(engine);
      return leaves_fed(kept_write_store(engine));
    };
    seal_now(engine, "notes.txt", std::string("version 7\n"), "watcher");
    seal_elsewhere("version 8\n");
    ASSERT_EQ(store_problem(engine), std::nullopt);
    EXPECT_FALSE(lent_for_write(engine));  // a check no seal follows lends nothing
    ASSERT_EQ(store_problem_before_seal(engine), std::nullopt);
    EXPECT_TRUE(lent_for_write(engine));
    if (one.sealed_between) seal_elsewhere("version 9\n");
    const LeavesFed before = fed();
    // The seal the pass makes after its check, which checks nothing itself.
    seal_file(engine, "notes.txt", "version 10\n", "watcher");
    EXPECT_FALSE(lent_for_write(engine));
    const LeavesFed after = fed();
    EXPECT_EQ(after.rebuilds, before.rebuilds);
    EXPECT_EQ(after.lines - before.lines, one.rows_read);
    EXPECT_EQ(store_problem(engine), std::nullopt);
  }
}

// A ledger changed outside the program between a clean check and the seal after it is never
// covered by that seal's saved head, whether the seal goes on from the check's read or reads
// the ledger again: the seal refuses, or its head is that of the rows the check read, and
// either way the next check, and a fresh process's full check, say what was done.
TEST_F(StoreCheckAgainTest, ALedgerChangedBetweenTheCheckAndItsSealIsNeverCovered) {
  const Before was = before();
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Change> changes = {
      {"a row appended outside the app", [&] { append_row_outside(); }},
      {"an earlier row rewritten, its size kept", [&] { flip_digest(/*last_row=*/false); }},
      {"the last row rewritten, its size kept", [&] { flip_digest(/*last_row=*/true); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    seal_now(engine(), "notes.txt", "version 8\n", "watcher");
    ASSERT_EQ(store_problem_before_seal(engine()), std::nullopt);
    change.make();
    try {
      seal_file(engine(), "notes.txt", "version 9\n", "watcher");
    } catch (const std::exception&) {
      // Refused: the ledger is not at the head saved outside it.
    }
    const std::optional<std::string> answer = store_problem(engine());
    EXPECT_TRUE(answer.has_value());
    EXPECT_EQ(said(answer), full_answer());
    put_back(was);
  }
}

}  // namespace
}  // namespace desktop::testing
