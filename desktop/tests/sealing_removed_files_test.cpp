/*
 * Checks how sealed copies, live files and ledger rows together decide that a file is gone.
 * removed_files reports sealed copies with no live file, except own top names, copies under a
 * refused folder and the removals that removed_by_person finds in the ledger. Parsed rows are kept
 * between calls, so several tests rewrite the ledger to show that a kept answer does not outlive
 * the bytes it came from.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/changes/removed_files.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "engine_folder_fixture.h"

namespace desktop {
namespace {

using ::testing::ElementsAre;
using testing::EngineFolderTest;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

class RemovedFilesTest : public EngineFolderTest {
 protected:
  // Replaces the whole ledger, so a test that adds a row passes the earlier ones again. The lines
  // are written as given, not sealed, which lets a test put in malformed rows.
  void ledger(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    put("sealed/ledger.jsonl", text);
  }
};

TEST_F(RemovedFilesTest, ASealedFileWithNoLiveFileIsRemovedUnlessItIsAnOwnTopName) {
  seal_copy("self-test.txt", "old report");
  seal_copy("jobs/tick.json", "{}");
  seal_copy("seal_head.json", "x");
  seal_copy("gone.md", "x");
  seal_copy("x.sealtmp", "x");
  sealed_file("kept.md", "x");
  EXPECT_THAT(sealed_files(engine()),
              ElementsAre("gone.md", "jobs/tick.json", "kept.md", "seal_head.json", "self-test.txt"));
  EXPECT_THAT(removed_files(engine()), ElementsAre("gone.md", "jobs/tick.json"));
}

TEST_F(RemovedFilesTest, CopiesUnderALinkedOrRefusedFolderAreNotRemoved) {
  seal_copy("memory/INDEX.md", "i");
  seal_copy("memory/facts/a.md", "a");
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "memory");
  // The linked memory/ is refused and not entered, so the files' absence from the walk does not
  // prove that they are gone.
  EXPECT_THAT(removed_files(engine()), IsEmpty());
  // A copy that is itself a link is no sealed file.
  fs::create_symlink(root / "elsewhere", root / "sealed/notes/link.md");
  EXPECT_THAT(sealed_files(engine()), ElementsAre("memory/INDEX.md", "memory/facts/a.md"));
}

TEST_F(RemovedFilesTest, TheWalkOfThisPassIsUsedWhenGiven) {
  seal_copy("a.md", "a");
  // Claims a live a.md that is not on disk, so an empty answer can only come from using this walk.
  LiveFiles walked{{"a.md"}, {}};
  EXPECT_THAT(removed_files(engine(), &walked), IsEmpty());
  EXPECT_THAT(removed_files(engine()), ElementsAre("a.md"));
}

TEST_F(RemovedFilesTest, APersonsRemovalIsNotRemovedButIsChangedWhenTheFileComesBack) {
  seal_copy("facts/a.md", "fact");
  put("index.md", "i");
  seal_copy("index.md", "i");
  // The second row does two things: it seals index.md and says that a person removed facts/a.md.
  ledger(
      {R"({"path": "facts/a.md", "by": "agent"})", R"({"path": "index.md", "by": "person", "removes": "facts/a.md"})"});
  EXPECT_EQ(removed_by_person(engine()), (std::set<std::string>{"facts/a.md"}));
  // The sealed copy is still there with no live file, yet it is not reported, because the person's
  // row accounts for it.
  EXPECT_THAT(removed_files(engine()), IsEmpty());
  // The file comes back with its last sealed bytes: the record says it is gone.
  put("facts/a.md", "fact");
  EXPECT_THAT(changed_files(engine()).changed, ElementsAre(ChangedFile{"facts/a.md", "fact"}));
  // Sealed again after the removal: no longer removed.
  ledger({R"({"path": "facts/a.md", "by": "agent"})",
          R"({"path": "index.md", "by": "person", "removes": "facts/a.md"})",
          R"({"path": "facts/a.md", "by": "agent"})"});
  EXPECT_THAT(removed_by_person(engine()), IsEmpty());
  EXPECT_THAT(changed_files(engine()).changed, IsEmpty());
}

TEST_F(RemovedFilesTest, RemovalsCountedFromTheRows) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::set<std::string> removed;
  };
  // Rows apply in order. A removal is undone when the next row of the path that carried it has
  // finished set: i.md removes a.md, then a finished i.md row gives an empty set. With an ordinary
  // i.md row between them, a.md stays. If j.md removes a.md again, that newer removal survives a
  // finished i.md row.
  const std::vector<Case> cases = {
      {"only a person's row counts",
       {R"({"path": "i.md", "by": "agent", "removes": "a.md"})",
        R"({"path": "i.md", "by": "watcher", "removes": "b.md"})"},
       {}},
      {"a removes that is not text", {R"({"path": "i.md", "by": "person", "removes": 3})"}, {}},
      {"unreadable lines are counted and passed over",
       {"not json", R"({"path": "i.md", "by": "person", "removes": "a.md"})", "[1]"},
       {"a.md"}},
      {"a removal whose own seal was finished from the marker no longer counts",
       {R"({"path": "i.md", "by": "person", "removes": "a.md"})",
        R"({"path": "i.md", "by": "watcher", "finished": "seal_pending.json", "claimed_by": "person"})"},
       {}},
      {"a later row of the removal's own path that was not finished ends the wait",
       {R"({"path": "i.md", "by": "person", "removes": "a.md"})", R"({"path": "i.md", "by": "agent"})",
        R"({"path": "i.md", "by": "watcher", "finished": "seal_pending.json"})"},
       {"a.md"}},
      {"a finished row after a newer removal of the same file leaves that removal",
       {R"({"path": "i.md", "by": "person", "removes": "a.md"})",
        R"({"path": "j.md", "by": "person", "removes": "a.md"})",
        R"({"path": "i.md", "by": "watcher", "finished": "seal_pending.json"})"},
       {"a.md"}},
      {"a removal row without a path of its own", {R"({"by": "person", "removes": "a.md"})"}, {"a.md"}},
      {"no row removes anything",
       {R"({"path": "a.md", "by": "person"})", R"({"path": "i.md", "by": "watcher", "finished": "seal_pending.json"})",
        R"({"_unreadable": "x", "removes": "a.md"})"},
       {}},
      {"an escaped field name still removes",
       {R"({"path": "i.md", "by": "person", "remov\u0065s": "a.md"})"},
       {"a.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ledger(c.rows);
    // Each case a different ledger size, so the cache's key moves.
    EXPECT_EQ(removed_by_person(engine()), c.removed);
  }
}

// Rows pinned for one verdict give their own removals, and never stand in for the ledger as it
// is after the pin, nor the ledger's for them.
TEST_F(RemovedFilesTest, PinnedRowsGiveTheirOwnRemovalsAndTheLedgerItsOwn) {
  ledger({R"({"path": "a.md", "by": "agent"})"});
  const LedgerRows before = sealed_rows(engine());
  ledger({R"({"path": "a.md", "by": "agent"})", R"({"path": "i.md", "by": "person", "removes": "a.md"})"});
  {
    // Until the block ends, the engine's rows are these, without the removal; the repeated call
    // also covers an answer kept from the first.
    const PinnedRows pin(engine(), before);
    EXPECT_THAT(removed_by_person(engine()), IsEmpty());
    EXPECT_THAT(removed_by_person(engine()), IsEmpty());
  }
  EXPECT_EQ(removed_by_person(engine()), (std::set<std::string>{"a.md"}));
  {
    // The ledger's own answer has just been worked out, and must not be given for the pinned rows.
    const PinnedRows pin(engine(), before);
    EXPECT_THAT(removed_by_person(engine()), IsEmpty());
  }
  EXPECT_EQ(removed_by_person(engine()), (std::set<std::string>{"a.md"}));
}

TEST_F(RemovedFilesTest, NoLedgerNoRemovals) {
  EXPECT_THAT(removed_by_person(engine()), IsEmpty());
  // A folder where the ledger belongs counts as no ledger, not as an error.
  fs::create_directories(root / "sealed/ledger.jsonl");
  EXPECT_THAT(removed_by_person(engine()), IsEmpty());
}

TEST_F(RemovedFilesTest, TheRowCacheReusesRowsOfUnchangedBytesAndComparesEveryByte) {
  ledger({R"({"path": "a.md", "seq": 0})", R"({"path": "b.md", "seq": 1})"});
  const LedgerRows first = sealed_rows(engine());
  const std::uint64_t parsed = ledger_parses(engine());
  const LedgerRows second = sealed_rows(engine());
  EXPECT_EQ(ledger_parses(engine()), parsed);
  EXPECT_EQ(first, second);
  EXPECT_EQ((*second)[0].path(), "a.md");
  // One byte changed, the length kept: parsed again.
  ledger({R"({"path": "a.md", "seq": 0})", R"({"path": "c.md", "seq": 1})"});
  const LedgerRows third = sealed_rows(engine());
  EXPECT_EQ(ledger_parses(engine()), parsed + 1);
  EXPECT_EQ((*third)[1].path(), "c.md");
  // A cut-off last line is a row of its own.
  put("sealed/ledger.jsonl", "{\"seq\": 0}\nnot a row");
  EXPECT_EQ(sealed_rows(engine())->size(), 2u);
  EXPECT_FALSE((*sealed_rows(engine()))[1].readable());
  EXPECT_EQ((*sealed_rows(engine()))[1].json(), (nlohmann::json{{"_unreadable", "not a row"}}));
  fs::remove(root / "sealed/ledger.jsonl");
  // The result is dereferenced, so a missing ledger must give an empty list and not a null one.
  EXPECT_THAT(*sealed_rows(engine()), IsEmpty());
}

}  // namespace
}  // namespace desktop
