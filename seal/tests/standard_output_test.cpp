// The program's standard output and error written straight to their descriptors: every byte
// in the order given, whatever the sizes of the pieces, nothing written before a flush asks for
// it (a file is not a terminal), what is held written when the writer ends, and a descriptor
// that cannot be written to never stops the program.
#include "seal/platform/standard_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "seal/tests/scratch_folder.h"

namespace seal::testing {
namespace {

TEST(DescriptorText, WritesEveryPieceInOrderWhenFlushedAndWhenItEnds) {
  // Pieces below, at and far above what the writer holds at most, between small ones.
  const std::vector<std::size_t> sizes = {0, 1, 4095, 65536, 1, 200000, 7, 65535, 65537, 3};
  ScratchFolder dir;
  const auto file = dir / "out";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    DescriptorText text(fd);
    text.write("first line\n");
    EXPECT_EQ(read_text(file), "");  // held until a flush
    text.flush();
    EXPECT_EQ(read_text(file), "first line\n");
    expected = "first line\n";
    char fill = 'a';
    for (std::size_t size : sizes) {
      const std::string piece(size, fill);
      fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
      text.write(piece);
      expected += piece;
    }
    text.write("last");
    expected += "last";
  }
  ::close(fd);
  EXPECT_EQ(read_text(file), expected);
}

TEST(DescriptorText, ADescriptorThatCannotBeWrittenIsLeftQuietly) {
  ScratchFolder dir;
  const int fd = ::open((dir / "read-only").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    DescriptorText text(fd);
    text.write("dropped\n");
    text.flush();
    text.write(std::string(100000, 'x'));
  }
  ::close(fd);
  EXPECT_EQ(read_text(dir / "read-only"), "");
}

}  // namespace
}  // namespace seal::testing
