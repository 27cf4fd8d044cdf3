/*
 * Runs write_whole_file against real files in a scratch folder and checks both what it refuses and
 * what it leaves on disk. A write either puts the new bytes at the target or throws
 * WholeFileRefused, whose stage says how far it got. Tests that need just the stage go through
 * refused_at, then read the folder back, since a refusal must also leave the old content alone.
 * Listing the folder by name is how a leftover temporary file shows up.
 */
#include "seal/platform/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "seal/platform/link_safety.h"
#include "seal/tests/scratch_folder.h"

namespace seal {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;
using Stage = WholeFileRefused::Stage;

// The stage a refused write stopped at; fails the test when the write went through.
Stage refused_at(const fs::path& target, std::string_view bytes, const WholeFileOptions& options = {}) {
  try {
    write_whole_file(target, bytes, options);
  } catch (const WholeFileRefused& e) {
    return e.stage();
  }
  // ADD_FAILURE records the failure without leaving the function, so the value returned next
  // cannot rescue the test even when it equals the expected stage.
  ADD_FAILURE() << "written: " << target;
  return Stage::cannot_put_in_place;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no set order, so the names are sorted to compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WholeFile, MakesAndReplacesWithNothingLeftBeside) {
  ScratchFolder dir;
  // The umask belongs to the whole process, so it is pinned for both writes and then put back;
  // 0644 below would otherwise depend on who runs the tests.
  mode_t old_mask = ::umask(022);
  write_whole_file(dir / "note.md", "first");
  write_whole_file(dir / "note.md", "second", {.temporary_name = "note.md.sealtmp"});
  ::umask(old_mask);
  EXPECT_EQ(read_text(dir / "note.md"), "second");
  EXPECT_EQ(look(dir / "note.md")->mode, 0644u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"note.md"});
}

TEST(WholeFile, ModeIsTheCallers) {
  ScratchFolder dir;
  write_whole_file(dir / "key", "secret", {.mode = 0600});
  EXPECT_EQ(look(dir / "key")->mode, 0600u);
}

TEST(WholeFile, ALinkAtTheTargetIsRefusedUnlessItMayBeReplaced) {
  ScratchFolder dir;
  write_text(dir / "outside", "outside");
  fs::create_symlink(dir / "outside", dir / "target");
  EXPECT_EQ(refused_at(dir / "target", "new"), Stage::target_is_link);
  EXPECT_TRUE(fs::is_symlink(dir / "target"));
  // An existence check that follows links sees nothing at a dangling one, and a plain creating
  // open would make the far end, hence the check on "nowhere".
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_EQ(refused_at(dir / "dangling", "new"), Stage::target_is_link);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));

  // Replaced: the link itself gives way to a file; nothing is written through it.
  write_whole_file(dir / "target", "new", {.replace_link = true});
  EXPECT_FALSE(fs::is_symlink(dir / "target"));
  EXPECT_EQ(read_text(dir / "target"), "new");
  EXPECT_EQ(read_text(dir / "outside"), "outside");
}

TEST(WholeFile, ASecondHardLinkIsRefused) {
  ScratchFolder dir;
  write_text(dir / "target", "old");
  fs::create_hard_link(dir / "target", dir / "other-name");
  // Caught by hand because the message is checked too, and refused_at keeps only the stage.
  try {
    write_whole_file(dir / "target", "new");
    FAIL();
  } catch (const WholeFileRefused& e) {
    EXPECT_EQ(e.stage(), Stage::target_has_other_names);
    EXPECT_NE(std::string(e.what()).find(HARD_LINK_NEXT_STEP), std::string::npos);
  }
  // Both names share one inode, so bytes written in place would show up here.
  EXPECT_EQ(read_text(dir / "other-name"), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"other-name", "target"}));
}

TEST(WholeFile, SomethingAtTheTemporaryNameIsInTheWay) {
  ScratchFolder dir;
  write_text(dir / "target", "old");
  const WholeFileOptions options{.temporary_name = "target.sealtmp"};
  for (const char* kind : {"file", "folder", "dangling link"}) {
    const fs::path temporary = dir / "target.sealtmp";
    std::string k = kind;
    if (k == "file") write_text(temporary, "leftover");
    if (k == "folder") fs::create_directory(temporary);
    if (k == "dangling link") fs::create_symlink(dir / "far-end", temporary);
    EXPECT_EQ(refused_at(dir / "target", "new", options), Stage::temporary_in_way) << kind;
    EXPECT_EQ(read_text(dir / "target"), "old") << kind;
    EXPECT_FALSE(fs::exists(dir / "far-end")) << kind;
    if (k == "file") {
      EXPECT_EQ(read_text(temporary), "leftover");
    }
    // Frees the name for the next kind; remove_all deletes a link itself, not what it points to.
    fs::remove_all(temporary);
  }
}

TEST(WholeFile, TheCallerMayClearTheTemporaryNameOnce) {
  ScratchFolder dir;
  // With no temporary_name set, the leftover has to sit at the default name, target.tmp for
  // target.
  write_text(dir / "target.tmp", "leftover");
  int asked = 0;
  WholeFileOptions options;
  options.clear_temporary = [&](const fs::path& temporary) {
    ++asked;
    fs::rename(temporary, dir / "set-aside");
  };
  write_whole_file(dir / "target", "new", options);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(read_text(dir / "target"), "new");
  EXPECT_EQ(read_text(dir / "set-aside"), "leftover");

  // A clearing that leaves something there is asked once, then the write is refused.
  write_text(dir / "target.tmp", "stuck");
  options.clear_temporary = [&](const fs::path&) { ++asked; };
  EXPECT_EQ(refused_at(dir / "target", "newer", options), Stage::temporary_in_way);
  // The count carries on from 1, so 2 means one more call.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(read_text(dir / "target"), "new");
}

TEST(WholeFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  ScratchFolder dir;
  // A file cannot replace a folder, so this write fails only at the last step, when a temporary
  // file could be left behind.
  fs::create_directories(dir / "target" / "inside");
  EXPECT_EQ(refused_at(dir / "target", "new"), Stage::cannot_put_in_place);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
  // The parent folder does not exist, so the write already stops at opening its temporary file.
  EXPECT_EQ(refused_at(dir / "missing" / "target", "new"), Stage::cannot_open_temporary);
}

}  // namespace
}  // namespace seal
