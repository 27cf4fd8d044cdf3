#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/store/store_fingerprint.h"
#include "desktop/pelorin_desktop/store/verify_cache.h"
#include "engine_folder_fixture.h"

namespace desktop {
namespace {

using testing::EngineFolderTest;
namespace fs = std::filesystem;
using std::chrono::seconds;

class StepClock : public MonotonicClock {
 public:
  MonotonicTime now() const override { return at; }
  MonotonicTime at{};
};

class VerifyCacheTest : public EngineFolderTest {
 protected:
  void SetUp() override {
    EngineFolderTest::SetUp();
    sealed = root / "sealed";
    put("sealed/ledger.jsonl", "{\"seq\": 0}\n");
    put("sealed/notes/a.md", "a");
  }
  // The wall clock well past every file just written, so looks are trusted.
  FixedClock wall_later{std::chrono::system_clock::now() + seconds(10)};
  StepClock mono;
  fs::path sealed;
  int verifies = 0;
  seal::Problems found;
  seal::Problems ask(VerifyCache& cache, bool quick, const Clock* wall = nullptr) {
    return cache.answer(sealed, quick,
                        [&] {
                          ++verifies;
                          return found;
                        },
                        {mono, wall != nullptr ? *wall : wall_later});
  }
};

TEST_F(VerifyCacheTest, AnAnswerIsGivenAgainOnlyWhileEveryByteIsTheSameAndUnder300Seconds) {
  found = {seal::Problem{"a problem", 3, std::nullopt, "X"}};
  VerifyCache cache;
  EXPECT_EQ(ask(cache, false), found);
  EXPECT_EQ(verifies, 1);
  mono.at += seconds(299);
  EXPECT_EQ(ask(cache, false), found);
  EXPECT_EQ(verifies, 1);
  mono.at += seconds(1);  // 300 seconds: verified again
  ask(cache, false);
  EXPECT_EQ(verifies, 2);
  // One byte changed, same size and times: the fingerprint reads it.
  const fs::file_time_type t = fs::last_write_time(sealed / "notes/a.md");
  put("sealed/notes/a.md", "b");
  fs::last_write_time(sealed / "notes/a.md", t);
  ask(cache, false);
  EXPECT_EQ(verifies, 3);
  // A new folder is a change too.
  fs::create_directories(sealed / "versions");
  ask(cache, false);
  EXPECT_EQ(verifies, 4);
}

TEST_F(VerifyCacheTest, AQuickAnswerReadsNothingOnlyWithin60SecondsOfAFullRead) {
  VerifyCache cache;
  ask(cache, false);
  const std::uint64_t verified = verifies;
  // Within 60 seconds a quick look takes the look digest: a byte changed behind an unchanged
  // look goes unseen until the next full read.
  const fs::file_time_type t = fs::last_write_time(sealed / "notes/a.md");
  mono.at += seconds(30);
  EXPECT_EQ(ask(cache, true), found);
  EXPECT_EQ(verifies, static_cast<int>(verified));
  // Past 60 seconds the quick look reads the fingerprint: the same bytes give the kept answer.
  mono.at += seconds(31);
  ask(cache, true);
  EXPECT_EQ(verifies, static_cast<int>(verified));
  // That read renewed the read time: a changed look within 60 seconds reads again, and a
  // changed byte is verified.
  put("sealed/notes/a.md", "c");
  fs::last_write_time(sealed / "notes/a.md", t);
  mono.at += seconds(10);
  ask(cache, true);
  EXPECT_EQ(verifies, static_cast<int>(verified) + 1);
}

TEST_F(VerifyCacheTest, AFileWrittenInTheLastTwoSecondsForcesTheFingerprint) {
  VerifyCache cache;
  FixedClock just_after{std::chrono::system_clock::now() + seconds(1)};
  ask(cache, false, &just_after);  // kept, but with no look digest
  EXPECT_EQ(
      store_look_digest(
          sealed, std::chrono::duration_cast<std::chrono::nanoseconds>(just_after.now().time_since_epoch()).count()),
      std::nullopt);
  // A byte changed behind an unchanged size and time: with no look kept, the quick look must
  // take the fingerprint and verify.
  const fs::file_time_type t = fs::last_write_time(sealed / "notes/a.md");
  put("sealed/notes/a.md", "z");
  fs::last_write_time(sealed / "notes/a.md", t);
  mono.at += seconds(5);
  ask(cache, true, &just_after);
  EXPECT_EQ(verifies, 2);
}

TEST_F(VerifyCacheTest, AVerifyDuringWhichAFileChangesKeepsNothing) {
  VerifyCache cache;
  cache.answer(sealed, false,
               [&] {
                 ++verifies;
                 put("sealed/notes/a.md", "written during the verify");
                 return seal::Problems{};
               },
               {mono, wall_later});
  EXPECT_EQ(cache.kept(), 0u);
  ask(cache, false);
  EXPECT_EQ(verifies, 2);
  EXPECT_EQ(cache.kept(), 1u);
}

TEST_F(VerifyCacheTest, WhileTheLedgerGrowsEachCheckVerifiesAndGivesNothingAgain) {
  VerifyCache cache;
  ask(cache, false);
  EXPECT_EQ(verifies, 1);
  // The ledger's size moved: no kept answer can hold, so the verify runs, and what it keeps is
  // not given again, not even to a quick look.
  put("sealed/ledger.jsonl", "{\"seq\": 0}\n{\"seq\": 1}\n");
  ask(cache, false);
  EXPECT_EQ(verifies, 2);
  EXPECT_EQ(cache.kept(), 1u);
  ask(cache, true);
  EXPECT_EQ(verifies, 3);
  // Once it holds still, the fingerprint is taken again and its answer given again.
  ask(cache, false);
  EXPECT_EQ(verifies, 3);
  // A byte changed behind the ledger's kept size is read.
  put("sealed/ledger.jsonl", "{\"seq\": 0}\n{\"seq\": 2}\n");
  ask(cache, false);
  EXPECT_EQ(verifies, 4);
}

TEST_F(VerifyCacheTest, NoStoreFolderGivesNoProblemsAndKeepsNothing) {
  fs::remove_all(sealed);
  VerifyCache cache;
  EXPECT_TRUE(ask(cache, false).empty());
  EXPECT_EQ(verifies, 0);
  EXPECT_EQ(cache.kept(), 0u);
}

TEST_F(VerifyCacheTest, AtMostFourAnswersTheEarliestMadeDroppedFirst) {
  VerifyCache cache;
  std::vector<fs::path> folders;
  for (int i = 0; i < 5; ++i) {
    folders.push_back(root / ("store" + std::to_string(i)));
    put_at(folders.back() / "ledger.jsonl", "x");
    cache.answer(folders.back(), false, [] { return seal::Problems{}; }, {mono, wall_later});
  }
  EXPECT_EQ(cache.kept(), 4u);
  int again = 0;
  cache.answer(folders[0], false, [&] { return ++again, seal::Problems{}; }, {mono, wall_later});
  EXPECT_EQ(again, 1);  // the first was dropped
  cache.answer(folders[4], false, [&] { return ++again, seal::Problems{}; }, {mono, wall_later});
  EXPECT_EQ(again, 1);
}

class FingerprintTest : public EngineFolderTest {};

TEST_F(FingerprintTest, NoTwoDifferentFoldersGiveTheSameFingerprint) {
  // Each pair would run together in a careless encoding: a name that holds what a separator
  // or the next entry would be, a file against a folder, empty against missing.
  const std::vector<std::vector<std::pair<std::string, std::string>>> folders = {
      {{"ab", "c"}},  {{"a", "bc"}}, {{"a/b", "c"}},           {{"a/bc", ""}},
      {{"ab/c", ""}}, {{"a", ""}},   {{"a/.keep-folder", ""}}, {},
  };
  std::set<std::string> seen;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const fs::path store = root / ("s" + std::to_string(i));
    fs::create_directories(store);
    for (const auto& [rel, bytes] : folders[i]) {
      if (rel.ends_with("/.keep-folder")) {
        fs::create_directories(store / rel.substr(0, rel.find('/')));
      } else {
        put_at(store / rel, bytes);
      }
    }
    const std::optional<std::string> print = store_fingerprint(store);
    ASSERT_TRUE(print) << i;
    EXPECT_TRUE(seen.insert(*print).second) << i;
  }
}

TEST_F(FingerprintTest, ALinkOrAPipeOrNoFolderGivesNone) {
  const fs::path store = root / "sealed";
  EXPECT_EQ(store_fingerprint(store), std::nullopt);
  put("sealed/notes/a.md", "a");
  EXPECT_TRUE(store_fingerprint(store));
  EXPECT_EQ(store_fingerprint(store), store_fingerprint(store, 4));
  fs::create_symlink(root / "elsewhere", store / "notes/link.md");
  EXPECT_EQ(store_fingerprint(store), std::nullopt);
  EXPECT_EQ(store_look_digest(store, now_ns() + 10'000'000'000), std::nullopt);
  fs::remove(store / "notes/link.md");
  pipe_at("sealed/pipe");
  EXPECT_EQ(store_fingerprint(store), std::nullopt);
  fs::remove(store / "pipe");
  fs::create_directory_symlink(store, root / "linked");
  EXPECT_EQ(store_fingerprint(root / "linked"), std::nullopt);
}

TEST_F(FingerprintTest, ManyFilesOverThreadsGiveTheSameFingerprintAsOne) {
  const fs::path store = root / "sealed";
  for (int i = 0; i < 40; ++i)
    put_at(store / "notes" / ("f" + std::to_string(i)), std::string(300000, char('a' + i % 26)));
  EXPECT_EQ(store_fingerprint(store, 1), store_fingerprint(store, 8));
}

}  // namespace
}  // namespace desktop
