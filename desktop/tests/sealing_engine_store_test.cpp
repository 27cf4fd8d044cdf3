#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/store/config_namespace.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/store/ledger_access.h"
#include "engine_folder_fixture.h"

namespace desktop {
namespace {

using testing::EngineFolderTest;
namespace fs = std::filesystem;

class EngineStoreTest : public EngineFolderTest {
 protected:
  // One row written by another store object, as another process would.
  void write_row(const std::string& path, const std::string& text) {
    std::unique_ptr<seal::Store> other = fresh_store(engine());
    seal::write(path, text, seal::StoreRoot(*other));
  }
  // The seal's verify over the kept verify store, as engine_verify runs it, counted.
  seal::Problems verify_kept() {
    ++verifies;
    ProcessVerifyLock verifying(engine());
    seal::VerifyArgs args;
    args.against_pins = false;
    args.cadence = SEAL_CADENCE;
    return seal::verify(args, seal::StoreRoot(kept_verify_store(engine())));
  }
  int verifies = 0;
  seal::Head head_now() {
    std::unique_ptr<seal::Store> other = fresh_store(engine());
    return seal::head(seal::StoreRoot(*other));
  }
};

TEST_F(EngineStoreTest, ConfigNamespace) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {R"({"namespace": "pelorin-0123456789abcdef", "person": "x"})", "pelorin-0123456789abcdef"},
      {R"({"namespace": "a"})", "a"},
      {R"({"namespace": "Pelorin"})", std::nullopt},
      {R"({"namespace": "-pelorin"})", std::nullopt},
      {R"({"namespace": ")" + std::string(65, 'a') + R"("})", std::nullopt},
      {R"({"namespace": 3})", std::nullopt},
      {R"(["namespace"])", std::nullopt},
      {R"({"namespace": "a")", std::nullopt},
      {"\xff", std::nullopt},
  };
  EXPECT_EQ(config_namespace(engine()), std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    put("engine.json", c.text);
    EXPECT_EQ(config_namespace(engine()), c.name);
  }
  put("real.json", R"({"namespace": "a"})");
  fs::remove(root / "engine.json");
  fs::create_symlink(root / "real.json", root / "engine.json");
  EXPECT_EQ(config_namespace(engine()), std::nullopt);
}

TEST_F(EngineStoreTest, AfterOneRowASecondReadHashesOnlyThatRow) {
  put("engine.json", R"({"namespace": "pelorin-0123456789abcdef"})");
  for (int i = 0; i < 5; ++i) write_row("n" + std::to_string(i) + ".md", "x");
  warm(engine());
  LeavesFed before;
  {
    ProcessWriteLock writing(engine());
    before = leaves_fed(kept_write_store(engine()));
  }
  EXPECT_EQ(before.lines, 5);
  write_row("n5.md", "y");
  {
    WriteScope scope(engine());  // warms before the lock: only the new row
    const LeavesFed after = leaves_fed(scope.store());
    EXPECT_EQ(after.lines - before.lines, 1);
    EXPECT_EQ(after.rebuilds, before.rebuilds);
  }
  // The first row took engine.json's namespace.
  const std::string ledger = read_at(root / "sealed/ledger.jsonl");
  EXPECT_THAT(ledger.substr(0, ledger.find('\n')), ::testing::HasSubstr("\"pelorin-0123456789abcdef\""));
}

// A seal reads the ledger whole once, under the store's lock: its own row is added to what that
// read kept, so the head it saves is the head a fresh read gives, and the next seal, with
// nothing added between, builds nothing again and reads no row before its own.
TEST_F(EngineStoreTest, EachSealAddsOnlyItsOwnRowToWhatItRead) {
  seal_file(engine(), "first.txt", "one\n", "watcher");
  std::optional<LeavesFed> before;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    seal_file(engine(), i % 2 == 0 ? "notes.txt" : "other/more.txt", "note " + std::to_string(i) + "\n", "watcher");
    const std::optional<seal::Head> saved = read_head(engine());
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, head_now());
    EXPECT_EQ(saved->size(), i + 2);
    ProcessWriteLock writing(engine());
    const LeavesFed now = leaves_fed(kept_write_store(engine()));
    if (before) {
      EXPECT_EQ(now.rebuilds, before->rebuilds);
      EXPECT_EQ(now.lines - before->lines, 1);
    }
    before = now;
  }
}

// A process that checks once and ends, sealing twice: each head it takes, before its own row and
// after it, is the head a fresh read of every byte gives, also when other writers appended rows,
// or cut back their last row and wrote another, between two seals of the one process.
TEST_F(EngineStoreTest, AOneOffWritersHeadsAreThoseOfAFullRead) {
  ASSERT_FALSE(engine().settings().keeps_answers);
  for (int i = 0; i < 4; ++i) write_row("n" + std::to_string(i) + ".md", "x");
  const fs::path ledger = root / "sealed/ledger.jsonl";
  int written = 0;
  const auto seal_one = [&] {
    // The full reads are made outside the hold: they take the store's lock themselves.
    const seal::Head before = head_now();
    std::optional<seal::Head> at_start, after_row;
    with_writing(engine(), [&](LedgerAccess& access) {
      at_start = access.head();
      const std::string rel = "own" + std::to_string(written++) + ".md";
      access.append(access.note_row(rel, "mine", {{"by", "test"}}));
      after_row = access.head();
    });
    EXPECT_EQ(at_start, before);
    EXPECT_EQ(after_row, head_now());
  };
  struct Case {
    const char* what;
    std::function<void()> between;
  };
  const std::vector<Case> cases = {
      {"nothing between", [] {}},
      {"two rows appended by another writer",
       [&] {
         write_row("a.md", "1");
         write_row("b.md", "2");
       }},
      {"the last row cut back and another written",
       [&] {
         std::string bytes = read_at(ledger);
         bytes.resize(bytes.rfind('\n', bytes.size() - 2) + 1);
         put("sealed/ledger.jsonl", bytes);
         write_row("c.md", "3");
       }},
      {"a row left cut off at the end",
       [&] {
         std::string bytes = read_at(ledger);
         put("sealed/ledger.jsonl", bytes + "{\"ts\": \"cut");
       }},
  };
  seal_one();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.between();
    seal_one();
  }
}

TEST_F(EngineStoreTest, WarmingDecidesNothing) {
  write_row("a.md", "one");
  write_row("b.md", "two");
  warm(engine());
  // A byte changed behind the warm caches, the length kept.
  std::string ledger = read_at(root / "sealed/ledger.jsonl");
  ledger[ledger.find("b.md")] = 'c';
  put("sealed/ledger.jsonl", ledger);
  ProcessVerifyLock verifying(engine());
  seal::Store& kept = kept_verify_store(engine());
  EXPECT_EQ(seal::head(seal::StoreRoot(kept)), head_now());
}

TEST_F(EngineStoreTest, EachEngineKeepsItsOwnVerifyStoreWithTheProcessesWait) {
  std::vector<std::unique_ptr<Engine>> roots;
  for (int i = 0; i < 5; ++i) roots.push_back(std::make_unique<Engine>(root / ("e" + std::to_string(i))));
  ProcessVerifyLock verifying(*roots[0]);
  seal::Store* first = &kept_verify_store(*roots[0]);
  EXPECT_EQ(&kept_verify_store(*roots[0]), first);
  EXPECT_EQ(first->lock_timeout(), 30.0);
  for (const std::unique_ptr<Engine>& r : roots) kept_verify_store(*r);
  // The other engines' stores leave the first engine's kept one alone.
  seal::Store* again = &kept_verify_store(*roots[0]);
  EXPECT_EQ(again->root(), store_folder(*roots[0]));
  EXPECT_EQ(verify_stores_made(*roots[0]), 1u);
}

TEST_F(EngineStoreTest, TheVerifyOfTheEngineStoreThroughTheKeptAnswers) {
  write_row("a.md", "one");
  FixedClock wall(std::chrono::system_clock::now() + std::chrono::seconds(10));
  const seal::Problems clean = engine_verify(engine(), false, {steady_clock_source(), wall});
  EXPECT_TRUE(clean.empty()) << (clean.empty() ? "" : clean.front().line());
  put("sealed/notes/a.md", "changed behind the store");
  const seal::Problems found = engine_verify(engine(), false, {steady_clock_source(), wall});
  EXPECT_FALSE(found.empty());
}

// A check of a store that just grew verifies without a fingerprint, and what it keeps is never
// given again: each tampering after such a step is caught by the very next check.
TEST_F(EngineStoreTest, AfterACheckOfAGrownLedgerTheNextCheckCatchesEveryTampering) {
  const fs::path sealed = root / "sealed";
  struct Case {
    const char* what;
    std::function<void()> tamper;
  };
  const std::vector<Case> cases = {
      {"a sealed copy changed, its size kept", [&] { put_at(sealed / "notes/n1.md", "y"); }},
      {"a sealed copy removed", [&] { fs::remove(sealed / "notes/n1.md"); }},
      {"a byte of the ledger's first row changed, its length kept",
       [&] {
         std::string ledger = read_at(sealed / "ledger.jsonl");
         ledger[ledger.find("n0.md")] = 'm';
         put_at(sealed / "ledger.jsonl", ledger);
       }},
      {"the ledger's last row cut off",
       [&] {
         std::string ledger = read_at(sealed / "ledger.jsonl");
         ledger.resize(ledger.rfind('\n', ledger.size() - 2) + 1);
         put_at(sealed / "ledger.jsonl", ledger);
       }},
  };
  const VerifyCache::Clocks clocks{steady_clock_source(), system_clock()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(sealed);
    {
      ProcessVerifyLock verifying(engine());
      kept_verify_store(engine()).forget_kept();
    }
    for (int i = 0; i < 3; ++i) write_row("n" + std::to_string(i) + ".md", "x");
    VerifyCache cache;
    verifies = 0;
    const auto check = [&] {
      return cache.answer(
          sealed, false, [&] { return verify_kept(); }, clocks);
    };
    EXPECT_TRUE(check().empty());
    EXPECT_TRUE(check().empty());
    EXPECT_EQ(verifies, 1);  // the second from the fingerprint
    write_row("n3.md", "x");
    EXPECT_TRUE(check().empty());
    EXPECT_EQ(verifies, 2);
    c.tamper();
    EXPECT_FALSE(check().empty());
    EXPECT_EQ(verifies, 3);
  }
}

}  // namespace
}  // namespace desktop
