#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/sealing/config_namespace.h"
#include "desktop/pelorin_desktop/sealing/engine_store.h"
#include "engine_folder_fixture.h"

namespace desktop {
namespace {

using testing::EngineFolderTest;
namespace fs = std::filesystem;

class EngineStoreTest : public EngineFolderTest {
 protected:
  // One row written by another store object, as another process would.
  void write_row(const std::string& path, const std::string& text) {
    std::unique_ptr<seal::Store> other = fresh_store(root);
    seal::write(path, text, seal::StoreRoot(*other));
  }
  seal::Head head_now() {
    std::unique_ptr<seal::Store> other = fresh_store(root);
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
  EXPECT_EQ(config_namespace(root), std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    put("engine.json", c.text);
    EXPECT_EQ(config_namespace(root), c.name);
  }
  put("real.json", R"({"namespace": "a"})");
  fs::remove(root / "engine.json");
  fs::create_symlink(root / "real.json", root / "engine.json");
  EXPECT_EQ(config_namespace(root), std::nullopt);
}

TEST_F(EngineStoreTest, AfterOneRowASecondReadHashesOnlyThatRow) {
  put("engine.json", R"({"namespace": "pelorin-0123456789abcdef"})");
  for (int i = 0; i < 5; ++i) write_row("n" + std::to_string(i) + ".md", "x");
  warm(root);
  LeavesFed before;
  {
    ProcessWriteLock writing;
    before = leaves_fed(kept_write_store(root));
  }
  EXPECT_EQ(before.lines, 5);
  write_row("n5.md", "y");
  {
    WriteScope scope(root);  // warms before the lock: only the new row
    const LeavesFed after = leaves_fed(scope.store());
    EXPECT_EQ(after.lines - before.lines, 1);
    EXPECT_EQ(after.rebuilds, before.rebuilds);
  }
  // The first row took engine.json's namespace.
  const std::string ledger = read_at(root / "sealed/ledger.jsonl");
  EXPECT_THAT(ledger.substr(0, ledger.find('\n')), ::testing::HasSubstr("\"pelorin-0123456789abcdef\""));
}

TEST_F(EngineStoreTest, WarmingDecidesNothing) {
  write_row("a.md", "one");
  write_row("b.md", "two");
  warm(root);
  // A byte changed behind the warm caches, the length kept.
  std::string ledger = read_at(root / "sealed/ledger.jsonl");
  ledger[ledger.find("b.md")] = 'c';
  put("sealed/ledger.jsonl", ledger);
  ProcessVerifyLock verifying;
  seal::Store& kept = kept_verify_store(root);
  EXPECT_EQ(seal::head(seal::StoreRoot(kept)), head_now());
}

TEST_F(EngineStoreTest, KeptStoresAreFourPerPurposeWithTheProcessesWait) {
  std::vector<fs::path> roots;
  for (int i = 0; i < 5; ++i) roots.push_back(root / ("e" + std::to_string(i)));
  ProcessVerifyLock verifying;
  seal::Store* first = &kept_verify_store(roots[0]);
  EXPECT_EQ(&kept_verify_store(roots[0]), first);
  EXPECT_EQ(first->lock_timeout(), 30.0);
  for (const fs::path& r : roots) kept_verify_store(r);
  // The first was the least recently used of five: made again.
  seal::Store* again = &kept_verify_store(roots[0]);
  EXPECT_EQ(again->root(), store_folder(roots[0]));
}

TEST_F(EngineStoreTest, TheVerifyOfTheEngineStoreThroughTheKeptAnswers) {
  write_row("a.md", "one");
  FixedClock wall(std::chrono::system_clock::now() + std::chrono::seconds(10));
  const seal::Problems clean = engine_verify(root, false, {steady_clock_source(), wall});
  EXPECT_TRUE(clean.empty()) << (clean.empty() ? "" : clean.front().line());
  put("sealed/notes/a.md", "changed behind the store");
  const seal::Problems found = engine_verify(root, false, {steady_clock_source(), wall});
  EXPECT_FALSE(found.empty());
}

}  // namespace
}  // namespace desktop
