// The file layer: whole writes, reads at an offset, a lock another open file holds.
#include "seal/platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "scratch_folder.h"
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
