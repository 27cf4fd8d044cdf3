#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "desktop/pelorin_desktop/walk/walk_reasons.h"
#include "engine_folder_fixture.h"

namespace desktop {
namespace {

using ::testing::ElementsAre;
using testing::EngineFolderTest;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

constexpr std::int64_t SECOND = 1'000'000'000;

std::vector<std::string> paths(const Changes& changes) {
  std::vector<std::string> out;
  for (const ChangedFile& file : changes.changed) out.push_back(file.path);
  return out;
}

class ChangedFilesTest : public EngineFolderTest {
 protected:
  // A clock this far past the files just written, so their looks are trusted.
  ChangeQuery quick_at(std::int64_t seconds_later) {
    ChangeQuery q;
    q.seen = &seen;
    q.quick = true;
    q.now_ns = now_ns() + seconds_later * SECOND;
    return q;
  }
  SeenMap seen;
};

TEST_F(ChangedFilesTest, ChangedNewAndEqualFiles) {
  sealed_file("same.md", "a");
  sealed_file("edited.md", "old");
  put("edited.md", "new");
  put("new.md", "never sealed");
  const Changes changes = changed_files(engine());
  EXPECT_THAT(changes.changed, ElementsAre(ChangedFile{"edited.md", "new"}, ChangedFile{"new.md", "never sealed"}));
  EXPECT_THAT(changes.refused, IsEmpty());
}

TEST_F(ChangedFilesTest, APipeIsRefusedAndNeverWaitedOn) {
  pipe_at("notes.txt");
  sealed_file("a.md", "a");
  // Whatever the walk does with the pipe, it must come back: a reader left waiting on it
  // would hang this test.
  auto walk = std::async(std::launch::async, [&] {
    SeenMap s;
    ChangeQuery q;
    q.seen = &s;
    return changed_files(engine(), q);
  });
  ASSERT_EQ(walk.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const Changes changes = walk.get();
  EXPECT_THAT(changes.changed, IsEmpty());
  EXPECT_THAT(changes.refused, ElementsAre(RefusedEntry{"notes.txt", std::string(NOT_PLAIN)}));
  std::string bytes, why;
  EXPECT_EQ(read_plain(root / "notes.txt", ANY_SIZE, bytes, why), PlainRead::refused);
  EXPECT_EQ(why, NOT_PLAIN_NOW);
}

TEST_F(ChangedFilesTest, ANameSwappedBetweenTheWalkAndTheReadIsRefused) {
  struct Swap {
    const char* name;
    std::string reason;
  };
  for (const Swap& swap : {Swap{"link", std::string(IS_LINK)}, Swap{"pipe", std::string(NOT_PLAIN_NOW)}}) {
    SCOPED_TRACE(swap.name);
    sealed_file("a.md", "a");
    put("elsewhere.md", "a");
    ChangeQuery q;
    // Asked after the walk took the file's status and before the read.
    q.full = std::function<bool(std::string_view)>([&](std::string_view rel) {
      if (rel != "a.md") return true;
      fs::remove(root / "a.md");
      if (std::string(swap.name) == "link") {
        fs::create_symlink(root / "elsewhere.md", root / "a.md");
      } else {
        pipe_at("a.md");
      }
      return true;
    });
    SeenMap s;
    changed_files(engine(), {.seen = &s, .now_ns = now_ns() + 10 * SECOND});  // first sight: looks kept
    q.seen = &s;
    q.quick = true;
    q.now_ns = now_ns() + 10 * SECOND;
    const Changes changes = changed_files(engine(), q);
    EXPECT_THAT(changes.refused, ElementsAre(RefusedEntry{"a.md", swap.reason}));
    EXPECT_THAT(paths(changes), ElementsAre("elsewhere.md"));
    EXPECT_FALSE(s.contains("a.md"));
    fs::remove(root / "a.md");
  }
}

TEST_F(ChangedFilesTest, ASecondHardLinkIsRefusedAndNeverCompared) {
  put("a.md", "bytes");
  fs::create_hard_link(root / "a.md", root / "b.md");
  seal_copy("a.md", "other bytes");
  const Changes changes = changed_files(engine());
  EXPECT_THAT(changes.changed, IsEmpty());
  EXPECT_THAT(changes.refused,
              ElementsAre(RefusedEntry{"a.md", hard_linked_reason()}, RefusedEntry{"b.md", hard_linked_reason()}));
  EXPECT_EQ(hard_linked_reason(),
            "has another name somewhere else (a hard link), so its bytes may not be the engine folder's own and it is "
            "not sealed; remove the other name that shares this file, or copy the file to a new name and then rename "
            "the copy over the original, then check again");
}

// An engine file past the bound of a whole read is refused by its size, never read; a sealed copy
// whose size differs from its file's is no copy of those bytes and is not read either.
TEST_F(ChangedFilesTest, AFilePastTheBoundIsRefusedUnreadAndACopyOfAnotherSizeIsNotRead) {
  put("big.md", "");
  fs::resize_file(root / "big.md", TEXT_FILE_MAX + 1);
  sealed_file("grown.md", "abc");
  put("grown.md", "abcd");
  const std::uint64_t before = whole_reads(engine());
  const Changes changes = changed_files(engine());
  EXPECT_EQ(whole_reads(engine()) - before, 1u);  // grown.md alone
  EXPECT_THAT(paths(changes), ElementsAre("grown.md"));
  EXPECT_THAT(changes.refused, ElementsAre(RefusedEntry{"big.md", "is larger than 67108864 bytes"}));
}

TEST_F(ChangedFilesTest, AFileWrittenInTheLastTwoSecondsIsReadOnEveryQuickPass) {
  sealed_file("a.md", "a");
  for (int pass = 0; pass < 3; ++pass) {
    const std::uint64_t before = whole_reads(engine());
    EXPECT_THAT(changed_files(engine(), quick_at(1)).changed, IsEmpty());
    EXPECT_EQ(whole_reads(engine()) - before, 2u) << pass;  // the file and its copy
    EXPECT_FALSE(seen.contains("a.md"));
  }
  // Two seconds on, the look is trusted: the first pass reads and keeps it, the next reads
  // nothing.
  changed_files(engine(), quick_at(3));
  ASSERT_TRUE(seen.contains("a.md"));
  const std::uint64_t before = whole_reads(engine());
  EXPECT_THAT(changed_files(engine(), quick_at(3)).changed, IsEmpty());
  EXPECT_EQ(whole_reads(engine()), before);
  // A look is never trusted from a clock behind the file's times either.
  changed_files(engine(), quick_at(-5));
  EXPECT_FALSE(seen.contains("a.md"));
}

TEST_F(ChangedFilesTest, AQuickLookTakesAnUnchangedFileButNotAChangedOne) {
  sealed_file("a.md", "a");
  changed_files(engine(), quick_at(3));
  put("a.md", "b");  // a new size: the look moved
  EXPECT_THAT(paths(changed_files(engine(), quick_at(3))), ElementsAre("a.md"));
  EXPECT_FALSE(seen.contains("a.md"));
  // Without quick, an unchanged-looking file is read all the same.
  put("a.md", "a");
  changed_files(engine(), quick_at(3));
  ChangeQuery full = quick_at(3);
  full.quick = false;
  const std::uint64_t before = whole_reads(engine());
  changed_files(engine(), full);
  EXPECT_EQ(whole_reads(engine()) - before, 2u);
}

TEST_F(ChangedFilesTest, AMissingSealedCopyIsAChange) {
  put("a.md", "a");
  EXPECT_THAT(changed_files(engine()).changed, ElementsAre(ChangedFile{"a.md", "a"}));
  seal_copy("a.md", "a");
  EXPECT_THAT(changed_files(engine()).changed, IsEmpty());
}

TEST_F(ChangedFilesTest, SeenEntriesOfFilesNoLongerListedAreForgotten) {
  sealed_file("a.md", "a");
  sealed_file("memory/b.md", "b");
  changed_files(engine(), quick_at(3));
  ASSERT_EQ(seen.size(), 2u);
  fs::remove(root / "a.md");
  fs::remove(root / "memory" / "b.md");
  ChangeQuery q = quick_at(3);
  q.under = "memory/";
  changed_files(engine(), q);
  EXPECT_TRUE(seen.contains("a.md"));  // outside the folder walked
  EXPECT_FALSE(seen.contains("memory/b.md"));
  changed_files(engine(), quick_at(3));
  EXPECT_TRUE(seen.empty());
}

TEST_F(ChangedFilesTest, UnderMemoryWhileMemoryIsAPlainFileListsNothing) {
  put("memory", "not a folder");
  put("other.md", "x");
  LiveFiles walked;
  ChangeQuery q;
  q.under = "memory/";
  q.walked = &walked;
  const Changes changes = changed_files(engine(), q);
  EXPECT_THAT(changes.changed, IsEmpty());
  EXPECT_THAT(changes.refused, IsEmpty());
  EXPECT_THAT(walked.files, IsEmpty());
}

TEST_F(ChangedFilesTest, AnUnderDeeperThanTheTopWalksAllAndKeepsItsOwn) {
  put("memory/facts/a.md", "a");
  put("memory/INDEX.md", "i");
  put("top.md", "t");
  LiveFiles walked;
  ChangeQuery q;
  q.under = "memory/facts/";
  q.walked = &walked;
  EXPECT_THAT(paths(changed_files(engine(), q)), ElementsAre("memory/facts/a.md"));
  EXPECT_THAT(walked.files, ElementsAre("top.md", "memory/INDEX.md", "memory/facts/a.md"));
}

TEST(FullReadSlice, PathsFallInTheSliceOfTheirCrc) {
  // CRC-32 of the path's bytes (python3: zlib.crc32(b"CLAUDE.md") == 0x68FD9680), modulo 10.
  EXPECT_EQ(slice_of("CLAUDE.md"), 0);
  EXPECT_EQ(slice_of("memory/INDEX.md"), 4);
  EXPECT_EQ(slice_of("AGENTS.md"), 8);
  EXPECT_TRUE(full_read_slice(10)("CLAUDE.md"));
  EXPECT_TRUE(full_read_slice(14)("memory/INDEX.md"));
  EXPECT_FALSE(full_read_slice(14)("CLAUDE.md"));
  EXPECT_EQ(full_read_slice(27).turn(), 7);
}

TEST_F(ChangedFilesTest, ASliceFileIsReadOncePerMinuteUnlessALookMoved) {
  sealed_file("CLAUDE.md", "pointer");   // slice 0
  sealed_file("AGENTS.md", "agents");    // slice 8
  changed_files(engine(), quick_at(3));  // both looks kept
  FullRead minute = full_read_slice(20);
  auto pass = [&] {
    ChangeQuery q = quick_at(3);
    q.full = &minute;
    const std::uint64_t before = whole_reads(engine());
    EXPECT_THAT(changed_files(engine(), q).changed, IsEmpty());
    return whole_reads(engine()) - before;
  };
  EXPECT_EQ(pass(), 2u);  // the seal pass reads CLAUDE.md and its copy in full
  EXPECT_TRUE(minute.read.contains("CLAUDE.md"));
  EXPECT_FALSE(minute.read.contains("AGENTS.md"));
  EXPECT_EQ(pass(), 0u);  // the status check of the same minute does not
  // Touched in between: read again.
  const fs::file_time_type t = fs::last_write_time(root / "CLAUDE.md");
  fs::last_write_time(root / "CLAUDE.md", t - std::chrono::seconds(30));
  EXPECT_EQ(pass(), 2u);
  EXPECT_EQ(pass(), 0u);
  // The copy's look moving counts the same.
  fs::last_write_time(root / "sealed/notes/CLAUDE.md", t - std::chrono::seconds(40));
  EXPECT_EQ(pass(), 2u);
}

// A walk of many files shares the reading among a few threads: its answer, in its order, and
// the reads it counts are those of the walk on one thread.
TEST_F(ChangedFilesTest, ManyFilesReadOnAFewThreadsGiveTheAnswerOfOneThread) {
  for (int i = 0; i < 150; ++i) {
    const std::string rel = "notes/n" + std::to_string(i) + ".md";
    if (i % 7 == 0) {
      put(rel, "never sealed " + std::to_string(i));
    } else {
      sealed_file(rel, "note " + std::to_string(i));
      if (i % 5 == 0) put(rel, "edited " + std::to_string(i));
    }
  }
  put("notes/h1.md", "bytes");
  fs::create_hard_link(root / "notes/h1.md", root / "notes/h2.md");
  pipe_at("notes/pipe.md");
  put("notes/copy-folder.md", "c");
  fs::create_directories(root / "sealed/notes/notes/copy-folder.md");
  // Removed by the person and back with its sealed bytes.
  sealed_file("notes/back.md", "back");
  put("sealed/ledger.jsonl", std::string(R"({"path": "index.md", "by": "person", "removes": "notes/back.md"})") + "\n");
  for (const std::optional<std::string_view> under :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{"notes/n1"}}) {
    const std::uint64_t before = whole_reads(engine());
    const Changes shared = changed_files(engine(), {.under = under});
    const std::uint64_t shared_reads = whole_reads(engine()) - before;
    const Changes alone = changed_files(engine(), {.under = under, .one_thread = true});
    EXPECT_EQ(whole_reads(engine()) - before - shared_reads, shared_reads);
    EXPECT_EQ(shared.changed, alone.changed);
    EXPECT_EQ(shared.refused, alone.refused);
    if (!under) {
      // Never sealed, edited, the copy that is a folder, the file back after its removal.
      EXPECT_GE(alone.changed.size(), 22u + 25u + 2u);
      EXPECT_GE(alone.refused.size(), 3u);  // two hard-linked names and the pipe
    } else {
      EXPECT_FALSE(alone.changed.empty());
    }
  }
}

TEST(Unreadable, OnlyTheTwoReadFailures) {
  const std::vector<RefusedEntry> refused = {{"a", "cannot be read: Permission denied"},
                                             {"b", "its sealed copy cannot be read: Is a directory"},
                                             {"c", std::string(IS_LINK)}};
  EXPECT_EQ(unreadable(refused), (std::set<std::string>{"a", "b"}));
}

TEST_F(ChangedFilesTest, ASealedCopyThatCannotBeReadIsRefused) {
  put("a.md", "a");
  fs::create_directories(root / "sealed/notes/a.md");  // a folder where the copy belongs
  const Changes changes = changed_files(engine());
  EXPECT_THAT(changes.changed, ElementsAre(ChangedFile{"a.md", "a"}));  // no plain copy: a change
  put("b.md", "b");
  seal_copy("b.md", "b");
  fs::permissions(root / "sealed/notes/b.md", fs::perms::none);
  if (::geteuid() != 0) {
    const Changes again = changed_files(engine());
    ASSERT_EQ(again.refused.size(), 1u);
    EXPECT_EQ(again.refused[0].path, "b.md");
    EXPECT_TRUE(again.refused[0].reason.starts_with(UNREADABLE_COPY));
  }
}

}  // namespace
}  // namespace desktop

namespace desktop {
namespace {

TEST_F(ChangedFilesTest, AWalkBesideAProcessRewritingFilesHandsOnOnlyWholeVersions) {
  const std::vector<std::string> versions = {std::string(5000, 'a'), std::string(7000, 'b'), std::string(3000, 'c')};
  for (int i = 0; i < 10; ++i) sealed_file("f" + std::to_string(i) + ".md", versions[0]);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Each file replaced whole, as the program's own writes replace them.
    for (int round = 0; round < 300; ++round) {
      const std::string rel = "f" + std::to_string(round % 10) + ".md";
      put_at(root / (rel + ".new"), versions[static_cast<std::size_t>(round) % versions.size()]);
      fs::rename(root / (rel + ".new"), root / rel);
    }
    ::_exit(0);
  }
  SeenMap seen;
  for (int pass = 0; pass < 40; ++pass) {
    ChangeQuery q;
    q.seen = &seen;
    q.quick = true;
    const Changes changes = changed_files(engine(), q);
    for (const ChangedFile& file : changes.changed) {
      if (file.path.ends_with(".new")) continue;  // a writer's temporary file, listed while it exists
      EXPECT_THAT(versions, ::testing::Contains(file.bytes)) << file.path;
    }
    // A name replaced between the open and the look at the name no longer shows the file opened
    // (refused as a link for this pass), and a temporary file gone between the listing and the
    // read is a read failure for this pass; nothing else.
    for (const RefusedEntry& entry : changes.refused) {
      if (entry.path.ends_with(".new")) continue;
      EXPECT_EQ(entry.reason, IS_LINK) << entry.path;
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace desktop

namespace desktop {
namespace {

// A read within the open engine folder answers exactly as the read by the whole path, for every
// kind of entry a walk meets at a name, and with no open folder it is that read.
TEST_F(ChangedFilesTest, AReadWithinTheOpenFolderAnswersAsTheReadByItsPath) {
  put("notes/plain.md", "plain bytes");
  put("notes/target.md", "target");
  fs::create_symlink(root / "notes/target.md", root / "notes/link.md");
  put("notes/h1.md", "twice named");
  fs::create_hard_link(root / "notes/h1.md", root / "notes/h2.md");
  pipe_at("notes/pipe.md");
  fs::create_directories(root / "notes/folder.md");
  put("elsewhere/inner.md", "through a linked folder");
  fs::create_directory_symlink(root / "elsewhere", root / "linked");
  std::error_code ec;
  const OpenFolder folder = OpenFolder::at(root, ec);
  ASSERT_TRUE(folder) << ec.message();
  for (const std::string rel : {"notes/plain.md", "notes/link.md", "notes/h1.md", "notes/pipe.md", "notes/folder.md",
                                "notes/missing.md", "missing/inner.md", "notes/plain.md/under", "linked/inner.md"}) {
    SCOPED_TRACE(rel);
    std::string by_path, by_path_why, within, within_why, fallen_back, fallen_back_why;
    const PlainRead expected = read_plain(root / rel, ANY_SIZE, by_path, by_path_why);
    EXPECT_EQ(read_plain_in(folder, root, rel, ANY_SIZE, within, within_why), expected);
    EXPECT_EQ(read_plain_in(OpenFolder(), root, rel, ANY_SIZE, fallen_back, fallen_back_why), expected);
    EXPECT_EQ(within_why, by_path_why);
    EXPECT_EQ(fallen_back_why, by_path_why);
    if (expected == PlainRead::read) {
      EXPECT_EQ(within, by_path);
      EXPECT_EQ(fallen_back, by_path);
    }
    const fs::path path = root / rel;
    std::error_code at_ec, in_ec;
    EXPECT_EQ(look_following_in(folder, rel.c_str(), path, in_ec).has_value(), look_following(path, at_ec).has_value());
    EXPECT_EQ(in_ec, at_ec);
  }
}

// A sealed copy reached through a link is followed, as it always was: equal bytes are no change.
TEST_F(ChangedFilesTest, ASealedCopyThatIsALinkToEqualBytesIsNoChange) {
  put("a.md", "same");
  put("kept/a-copy", "same");
  fs::create_directories(root / "sealed/notes");
  fs::create_symlink(root / "kept/a-copy", root / "sealed/notes/a.md");
  const Changes changes = changed_files(engine(), {.under = std::string_view("a.md")});
  EXPECT_THAT(changes.changed, IsEmpty());
  EXPECT_THAT(changes.refused, IsEmpty());
}

}  // namespace
}  // namespace desktop
