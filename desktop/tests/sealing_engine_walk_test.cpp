/*
 * Checks which entries of an engine folder a walk lists, which it refuses and which it passes over
 * in silence. Most tests lay out files, links, pipes or folders under the fixture's root, run
 * live_files and compare its two lists, files and refused. Order counts in both, so a reordered
 * walk fails here as a lost entry does.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/walk/engine_walk.h"
#include "desktop/pelorin_desktop/walk/walk_reasons.h"
#include "engine_folder_fixture.h"

namespace desktop {
namespace {

using ::testing::ElementsAre;
using testing::EngineFolderTest;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

class LiveFilesTest : public EngineFolderTest {};

TEST_F(LiveFilesTest, AFolderOfOnlyTheProgramsOwnNamesListsAndRefusesNothing) {
  for (const char* name : {"seal_head.json", "seal_log.txt", "seal_pending.json", "app.lock", "memory.lock",
                           "backup_state.json.0123456789abcdef.pelorin-writing"})
    put(name, "x");
  for (const char* folder : {"sealed/notes", "jobs", "pins", "receipts", "backup", "restore_drill_tmp"})
    fs::create_directories(root / folder);
  put("jobs/tick.json", "{}");
  put("sealed/ledger.jsonl", "");
  // A pipe under an own name is never looked at.
  pipe_at("show.request");
  const LiveFiles walk = live_files(engine());
  EXPECT_THAT(walk.files, IsEmpty());
  EXPECT_THAT(walk.refused, IsEmpty());
}

TEST_F(LiveFilesTest, WalkOrderIsEachFoldersFilesThenItsSubfoldersInCodePointOrder) {
  // Names sort by code point, so Z.md (0x5A) comes before a.md (0x61) and the accented name last.
  // A folder's files precede its subfolders: memory/b.md comes before memory/facts/f1.md. Own
  // names are special only at the top, so notes/jobs and sub/self-test.txt are listed.
  for (const char* rel : {"b.md", "a.md", "Z.md", "\xc3\xa9.md", "memory/INDEX.md", "memory/facts/f1.md",
                          "journal/HEARTBEAT.md", "memory/b.md", "notes/jobs", "sub/self-test.txt"})
    put(rel, "x");
  const LiveFiles walk = live_files(engine());
  EXPECT_THAT(walk.files, ElementsAre("Z.md", "a.md", "b.md", "\xc3\xa9.md", "journal/HEARTBEAT.md", "memory/INDEX.md",
                                      "memory/b.md", "memory/facts/f1.md", "notes/jobs", "sub/self-test.txt"));
  EXPECT_THAT(walk.refused, IsEmpty());
}

TEST_F(LiveFilesTest, HostileEntriesAreRefusedWithTheirReasonsAndNeverFollowed) {
  put("real.md", "x");
  fs::create_directories(root / "elsewhere");
  put("elsewhere/secret.md", "x");
  fs::create_directory_symlink(root / "elsewhere", root / "memory");
  fs::create_symlink(root / "real.md", root / "to-file.md");
  fs::create_symlink(root / "nowhere", root / "dangling.md");
  pipe_at("notes.txt");
  socket_at("sock");
  // An ordinary file, refused for its name alone.
  put("x.sealtmp", "x");
  fs::create_directories(root / "deep");
  fs::create_directory_symlink(root / "elsewhere", root / "deep" / "link");
  const LiveFiles walk = live_files(engine());
  // secret.md is listed once, under its real folder; following either link would add
  // memory/secret.md or deep/link/secret.md.
  EXPECT_THAT(walk.files, ElementsAre("real.md", "elsewhere/secret.md"));
  // A link to a folder is named with a trailing slash, a link to a file or to nothing without one.
  // The refused top folder comes ahead of the refused top files, and the nested link last.
  EXPECT_THAT(
      walk.refused,
      ElementsAre(RefusedEntry{"memory/", std::string(IS_LINK)}, RefusedEntry{"dangling.md", std::string(IS_LINK)},
                  RefusedEntry{"notes.txt", std::string(NOT_PLAIN)}, RefusedEntry{"sock", std::string(NOT_PLAIN)},
                  RefusedEntry{"to-file.md", std::string(IS_LINK)},
                  RefusedEntry{"x.sealtmp", std::string(SEAL_TMP_NAME)},
                  RefusedEntry{"deep/link/", std::string(IS_LINK)}));
}

TEST_F(LiveFilesTest, ATopFolderWalkGivesOnlyThatFolder) {
  put("memory/INDEX.md", "x");
  put("memory/facts/a.md", "x");
  put("other.md", "x");
  EXPECT_EQ(live_files(engine(), "memory/"), (LiveFiles{{"memory/INDEX.md", "memory/facts/a.md"}, {}}));
  EXPECT_EQ(live_files(engine(), "journal/"), LiveFiles{});
}

TEST_F(LiveFilesTest, ATopFolderThatIsALinkOrAFileOrMissing) {
  fs::create_directories(root / "elsewhere");
  put("elsewhere/a.md", "x");
  fs::create_directory_symlink(root / "elsewhere", root / "memory");
  EXPECT_EQ(live_files(engine(), "memory/"), (LiveFiles{{}, {{"memory/", std::string(IS_LINK)}}}));
  fs::remove(root / "memory");
  // A plain file under the folder's name is neither listed nor refused, the same answer as for a
  // missing folder.
  put("memory", "a plain file where a folder belongs");
  EXPECT_EQ(live_files(engine(), "memory/"), LiveFiles{});
  fs::remove(root / "memory");
  EXPECT_EQ(live_files(engine(), "memory/"), LiveFiles{});
}

TEST_F(LiveFilesTest, AnUnderThatIsNotOneTopFolderIsAProgrammingError) {
  // An accepted value is one top folder with its trailing slash, and not one of the program's own:
  // memory lacks the slash, memory/facts/ goes a level too deep, and jobs/ and sealed/ are own
  // folders.
  for (const char* under : {"memory", "memory/facts/", "/", "jobs/", "sealed/", ""}) {
    try {
      live_files(engine(), under);
      ADD_FAILURE() << under;
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), "live_files walks one top folder, not " + std::string(under));
    }
  }
}

TEST_F(LiveFilesTest, LooksHoldEachListedFilesStatus) {
  put("a.md", "hello");
  std::unordered_map<std::string, EntryLook> looks;
  live_files(engine(), std::nullopt, &looks);
  // Checked first because operator[] below would add an empty look for a missing name.
  ASSERT_EQ(looks.size(), 1u);
  EXPECT_EQ(looks["a.md"].size, 5);
  EXPECT_EQ(looks["a.md"].kind, EntryLook::Kind::plain);
}

TEST(LinkTest, AnyReparsePointIsALink) {
  EntryLook look;
  look.kind = EntryLook::Kind::folder;
  EXPECT_FALSE(is_link_look(look));
  look.attributes = 1024;  // a junction, a mount point or a cloud placeholder
  EXPECT_TRUE(is_link_look(look));
  look.kind = EntryLook::Kind::plain;
  EXPECT_TRUE(is_link_look(look));
  look = EntryLook{};
  look.kind = EntryLook::Kind::link;
  EXPECT_TRUE(is_link_look(look));
}

TEST_F(LiveFilesTest, AFolderThatCannotBeListedStopsTheWalk) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  put("locked/a.md", "x");
  fs::permissions(root / "locked", fs::perms::none);
  EXPECT_THROW(live_files(engine()), Error);
  // EXPECT_THROW lets the test go on after a failure, so the folder gets its permissions back
  // either way and can be cleaned up.
  fs::permissions(root / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace desktop
