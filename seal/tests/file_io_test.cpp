// The file layer: whole writes, reads at an offset, a lock another open file holds.
#include "seal/platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "scratch_folder.h"
#include "seal/platform/file_identity.h"
#include "seal/platform/link_safety.h"
#include "seal/platform/unique_fd.h"

namespace seal::testing {
namespace {

TEST(FileIo, WritesEveryByteAndReadsThemBackFromAnyPlace) {
  ScratchFolder scratch;
  const auto path = scratch.path() / "f";
  UniqueFd fd(open_file(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  const std::string bytes(200000, 'x');
  const IoResult wrote = write_every_byte(fd.get(), bytes.data(), bytes.size());
  EXPECT_EQ(wrote.error, 0);
  EXPECT_EQ(wrote.bytes, bytes.size());
  EXPECT_EQ(sync_data(fd.get()), 0);
  EXPECT_EQ(sync_file(fd.get()), 0);

  char buffer[8];
  const IoResult tail = read_some_at(fd.get(), buffer, sizeof buffer, 199996);
  EXPECT_EQ(tail.error, 0);
  EXPECT_EQ(tail.bytes, 4u);
  EXPECT_EQ(read_some_at(fd.get(), buffer, sizeof buffer, 200000).bytes, 0u);
  // The place the write left is the end: a plain read there finds nothing.
  EXPECT_EQ(read_some(fd.get(), buffer, sizeof buffer).bytes, 0u);

  EXPECT_EQ(open_file(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_some(-1, buffer, sizeof buffer).error, EBADF);
}

// A file's identity at its name tells a write in place of the same length from no write at
// all, and is given only for a plain file reached without a link.
TEST(FileIo, AnIdentityAtANameChangesWithAWriteOfTheSameLength) {
  ScratchFolder scratch;
  const auto path = scratch.path() / "f";
  UniqueFd fd(open_file(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  ASSERT_EQ(write_every_byte(fd.get(), "abcd", 4).error, 0);
  // Its times set a second after the epoch, so the write below moves them whatever the
  // resolution of the file system's clock.
  const struct timespec long_ago[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::futimens(fd.get(), long_ago), 0);
  const std::optional<FileIdentity> before = identity_at(path);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 4);
  EXPECT_EQ(identity_at(path), before);
  EXPECT_EQ(identity_of_open_file(fd.get()), before);
  ASSERT_EQ(::pwrite(fd.get(), "abce", 4, 0), 4);
  const std::optional<FileIdentity> after = identity_at(path);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size, 4);
  EXPECT_NE(after, before);

  ASSERT_EQ(::symlink("f", (scratch.path() / "link").c_str()), 0);
  EXPECT_EQ(identity_at(scratch.path() / "link"), std::nullopt);
  EXPECT_EQ(identity_at(scratch.path()), std::nullopt);
  EXPECT_EQ(identity_at(scratch.path() / "missing"), std::nullopt);
}

// A folder's entries with the kind its listing gives: the same entries as the names alone, and
// each kind the one a look at the entry (never followed) gives, so a walk may take either.
TEST(FileIo, ListedKindsAreWhatALookAtEachEntrySays) {
  ScratchFolder scratch;
  const auto folder = scratch / "walked";
  std::filesystem::create_directories(folder / "sub");
  write_text(folder / "note.md", "x");
  std::filesystem::create_symlink(folder / "sub", folder / "to-sub");
  std::filesystem::create_symlink(folder / "gone", folder / "dangling");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  std::error_code ec;
  const std::vector<FolderEntry> entries = folder_entries(folder, ec);
  ASSERT_FALSE(ec);
  std::map<std::string, ListedKind> got;
  for (const FolderEntry& e : entries) got[e.name] = e.kind;
  const std::map<std::string, ListedKind> want = {{"sub", ListedKind::folder},
                                                  {"note.md", ListedKind::file},
                                                  {"to-sub", ListedKind::link},
                                                  {"dangling", ListedKind::link},
                                                  {"pipe", ListedKind::other}};
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [name, kind] : got) {
    SCOPED_TRACE(name);
    // A file system that gives no kinds lists unknown, and the walk looks instead.
    if (kind == ListedKind::unknown) continue;
    EXPECT_EQ(kind, want.at(name));
    const std::optional<FileStatus> looked = look(folder / name);
    ASSERT_TRUE(looked);
    EXPECT_EQ(kind == ListedKind::link, is_link_status(*looked));
  }
  const std::vector<std::string> names = folder_entry_names(folder, ec);
  EXPECT_EQ(names.size(), entries.size());
  folder_entries(folder / "none", ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(FileIo, ALockHeldByAnotherOpenFileIsNotTaken) {
  ScratchFolder scratch;
  const auto path = scratch.path() / "lock";
  UniqueFd first(open_file(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  UniqueFd second(open_file(path, O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(lock_now(first.get()), 0);
  EXPECT_EQ(lock_now(second.get()), EWOULDBLOCK);
  first.reset();
  EXPECT_EQ(lock_now(second.get()), 0);
}

}  // namespace
}  // namespace seal::testing
