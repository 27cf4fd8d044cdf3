#include "seal/platform/link_safety.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "seal/platform/file_io.h"
#include "seal/tests/scratch_folder.h"

namespace seal {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

TEST(Look, MissingNamesAndPathsThroughAFileAreNothing) {
  ScratchFolder dir;
  write_text(dir / "file", "x");
  EXPECT_FALSE(look(dir / "missing"));
  EXPECT_FALSE(look(dir / "file" / "below"));
  auto file = look(dir / "file");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->type, EntryType::regular);
  EXPECT_EQ(file->links, 1u);
}

TEST(Redirects, OnDisk) {
  ScratchFolder dir;
  write_text(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_directory_symlink(dir / "folder", dir / "folder_link");

  EXPECT_TRUE(redirects(dir / "link"));
  EXPECT_TRUE(redirects(dir / "dangling"));
  EXPECT_TRUE(redirects(dir / "folder_link"));
  EXPECT_FALSE(redirects(dir / "file"));
  EXPECT_FALSE(redirects(dir / "folder"));
  EXPECT_FALSE(redirects(dir / "missing"));
  EXPECT_FALSE(redirects(dir / "file" / "below"));
  // A link on the way to the name does not make the name itself redirect.
  write_text(dir / "folder" / "inside", "y");
  EXPECT_FALSE(redirects(dir / "folder_link" / "inside"));
}

// The Windows rules, over made-up statuses and directory search answers.
struct TagCase {
  const char* name;
  EntryType type;
  std::uint32_t attributes;
  std::optional<std::uint32_t> status_tag;
  bool search_answers;
  SearchEntry search_entry;
  bool expected;
};

TEST(Redirects, ReparseTagRules) {
  constexpr std::uint32_t CLOUD_TAG = 0x9000001A;  // a cloud drive's online-only file
  constexpr std::uint32_t DEDUP_TAG = 0x80000013;  // a file stored once for many copies
  const TagCase cases[] = {
      {"plain file", EntryType::regular, 0x20, std::nullopt, false, {}, false},
      {"symbolic link status", EntryType::symlink, 0, std::nullopt, false, {}, true},
      {"symlink tag", EntryType::regular, REPARSE_POINT, SYMLINK_TAG, false, {}, true},
      {"junction tag", EntryType::directory, REPARSE_POINT | 0x10, MOUNT_POINT_TAG, false, {}, true},
      {"cloud placeholder", EntryType::regular, REPARSE_POINT, CLOUD_TAG, false, {}, false},
      {"deduplicated file", EntryType::regular, REPARSE_POINT, DEDUP_TAG, false, {}, false},
      {"tag unreadable", EntryType::regular, REPARSE_POINT, std::nullopt, false, {}, true},
      {"search finds a junction",
       EntryType::directory,
       REPARSE_POINT,
       std::nullopt,
       true,
       {REPARSE_POINT, MOUNT_POINT_TAG},
       true},
      {"search finds a cloud file",
       EntryType::regular,
       REPARSE_POINT,
       std::nullopt,
       true,
       {REPARSE_POINT, CLOUD_TAG},
       false},
      {"search entry without the attribute",
       EntryType::regular,
       REPARSE_POINT,
       std::nullopt,
       true,
       {0x20, SYMLINK_TAG},
       false},
  };
  for (const TagCase& c : cases) {
    FileStatus status;
    status.type = c.type;
    status.attributes = c.attributes;
    status.tag = c.status_tag;
    TagSearch search = [&](const fs::path&) -> std::optional<SearchEntry> {
      if (!c.search_answers) return std::nullopt;
      return c.search_entry;
    };
    EXPECT_EQ(redirects("C:\\made\\up", &status, search), c.expected) << c.name;
    EXPECT_EQ(has_reparse_bit(status), (c.attributes & REPARSE_POINT) != 0) << c.name;
  }
}

TEST(ReparseTag, StatusTagWinsOverTheSearchAndNoSourceIsNone) {
  FileStatus status;
  status.attributes = REPARSE_POINT;
  status.tag = SYMLINK_TAG;
  bool searched = false;
  TagSearch search = [&](const fs::path&) -> std::optional<SearchEntry> {
    searched = true;
    return SearchEntry{REPARSE_POINT, MOUNT_POINT_TAG};
  };
  EXPECT_EQ(reparse_tag("x", status, search), SYMLINK_TAG);
  EXPECT_FALSE(searched);
  status.tag.reset();
  EXPECT_EQ(reparse_tag("x", status, search), MOUNT_POINT_TAG);
  EXPECT_EQ(reparse_tag("x", status), std::nullopt);
}

TEST(OpenNew, MakesAFileWithTheMode) {
  ScratchFolder dir;
  mode_t old_mask = ::umask(022);
  UniqueFd fd = open_new(dir / "new", 0644);
  ::umask(old_mask);
  ASSERT_TRUE(fd);
  write_all_and_sync(fd.get(), "hello");
  fd.close_checked();
  EXPECT_EQ(read_text(dir / "new"), "hello");
  EXPECT_EQ(look(dir / "new")->mode, 0644u);
}

TEST(OpenNew, AnythingAtTheNameIsExistsAndNothingChanges) {
  ScratchFolder dir;
  write_text(dir / "file", "old");
  write_text(dir / "target", "target");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_symlink(dir / "target", dir / "link");

  for (const char* name : {"file", "folder", "dangling", "link"}) {
    try {
      open_new(dir / name);
      ADD_FAILURE() << name << " was opened";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::file_exists) << name;
    }
  }
  EXPECT_EQ(read_text(dir / "file"), "old");
  EXPECT_EQ(read_text(dir / "target"), "target");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "nowhere")));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(OpenNew, OtherFailuresAreTheSystemsOwn) {
  ScratchFolder dir;
  try {
    open_new(dir / "missing" / "new");
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
}

TEST(MadeHere, TrueOnlyForTheOneNamedPlainFile) {
  ScratchFolder dir;
  UniqueFd fresh = open_new(dir / "fresh");
  EXPECT_TRUE(made_here(fresh.get(), dir / "fresh"));
  EXPECT_EQ(link_count(fresh.get()), 1u);
  EXPECT_TRUE(name_shows(dir / "fresh", fresh.get()));

  // A second hard link.
  fs::create_hard_link(dir / "fresh", dir / "second");
  EXPECT_FALSE(made_here(fresh.get(), dir / "fresh"));
  EXPECT_EQ(link_count(fresh.get()), 2u);
  fs::remove(dir / "second");
  EXPECT_TRUE(made_here(fresh.get(), dir / "fresh"));

  // The name swapped for another file after the open.
  write_text(dir / "other", "x");
  fs::rename(dir / "other", dir / "fresh");
  EXPECT_FALSE(made_here(fresh.get(), dir / "fresh"));
  EXPECT_FALSE(name_shows(dir / "fresh", fresh.get()));

  // The name swapped for a link to the very file.
  UniqueFd again = open_new(dir / "again");
  fs::rename(dir / "again", dir / "moved");
  fs::create_symlink(dir / "moved", dir / "again");
  EXPECT_FALSE(made_here(again.get(), dir / "again"));
  EXPECT_FALSE(name_shows(dir / "again", again.get()));

  // The name gone.
  fs::remove(dir / "moved");
  EXPECT_FALSE(made_here(again.get(), dir / "moved"));
}

TEST(MadeHere, NotAPlainFile) {
  ScratchFolder dir;
  fs::create_directory(dir / "folder");
  UniqueFd folder(::open((dir / "folder").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(folder);
  EXPECT_FALSE(made_here(folder.get(), dir / "folder"));
}

TEST(OpenToRead, NeverThroughALinkNorWaitingOnAPipe) {
  ScratchFolder dir;
  write_text(dir / "file", "content");
  fs::create_symlink(dir / "file", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  // The open that leaves the no-wait flag on, for a caller that reads to the end, alike.
  for (auto open : {&open_to_read, &open_to_read_through}) {
    SCOPED_TRACE(open == &open_to_read ? "open_to_read" : "open_to_read_through");
    UniqueFd fd = open(dir / "file");
    EXPECT_EQ(read_at_most(fd.get(), 3), "con");
    EXPECT_EQ(read_at_most(fd.get(), 100), "tent");
    try {
      open(dir / "link");
      FAIL();
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels);
    }
    UniqueFd pipe = open(dir / "pipe");  // returns at once
    EXPECT_EQ(status_of(pipe.get()).type, EntryType::other);
    char byte = 0;
    EXPECT_EQ(read_some(pipe.get(), &byte, 1).bytes, 0u);  // no writer: nothing, at once
  }
}

TEST(SyncFolder, PassesOverAMissingFolder) {
  ScratchFolder dir;
  sync_folder(dir.path());
  sync_folder(dir / "missing");
}

}  // namespace
}  // namespace seal
