// A whole read of an open file: the bytes it gives are the file's, whether the caller hands in
// the look it took at the open file or the read takes its own, whatever the file's size (a room
// of huge pages included), and when the file grew or shrank after that look. A bounded read
// takes a file up to its bound and refuses a larger one without reading it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/platform/folder_entries.h"

namespace fs = std::filesystem;
using desktop::EntryLook;
using desktop::look_open;
using desktop::ReadHandle;

namespace {

class ReadAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pelorin-read-all-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void write(const std::string& bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }
  fs::path file() const { return dir / "f.bin"; }
  fs::path dir;
};

// Bytes that differ from place to place, so a piece read twice or left out shows.
std::string bytes_of_size(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

std::string read_whole(const fs::path& path, bool hand_look, std::string into = {}) {
  std::error_code ec;
  const ReadHandle file = ReadHandle::open(path, ec);
  EXPECT_FALSE(ec) << ec.message();
  if (!hand_look) {
    file.read_all(into, desktop::ANY_SIZE, ec);
  } else {
    const EntryLook look = look_open(file.fd(), ec);
    EXPECT_FALSE(ec) << ec.message();
    file.read_all(into, desktop::ANY_SIZE, ec, &look);
  }
  EXPECT_FALSE(ec) << ec.message();
  return into;
}

TEST_F(ReadAllTest, EverySizeReadsWholeWithOrWithoutTheCallersLook) {
  constexpr std::size_t HUGE = std::size_t{2} << 20;
  for (const std::size_t size :
       std::vector<std::size_t>{0, 1, 4095, 4096, 4097, 65537, HUGE - 1, HUGE, HUGE + 1, 3 * HUGE + 12345}) {
    const std::string bytes = bytes_of_size(size);
    write(bytes);
    for (const bool hand_look : {false, true}) {
      EXPECT_EQ(read_whole(file(), hand_look), bytes) << size << (hand_look ? " with the caller's look" : "");
      // A room holding more than the file is replaced, not added to.
      EXPECT_EQ(read_whole(file(), hand_look, std::string(size + 5000, 'z')), bytes) << size;
    }
  }
}

// A look taken before the file changed sizes the room only: a file grown since is read to its
// new end, and one cut back since gives its bytes as they are now.
TEST_F(ReadAllTest, ALookTakenBeforeTheFileChangedStillReadsTheFileAsItIsNow) {
  for (const auto& [before, after] : std::vector<std::pair<std::size_t, std::size_t>>{
           {10, 11}, {10, 5000}, {4096, 4097}, {5000, 10}, {70000, 3}, {1, 0}, {(std::size_t{2} << 20) + 7, 9}}) {
    write(bytes_of_size(before));
    std::error_code ec;
    const ReadHandle file = ReadHandle::open(this->file(), ec);
    ASSERT_FALSE(ec);
    const EntryLook look = look_open(file.fd(), ec);
    ASSERT_FALSE(ec);
    const std::string now = bytes_of_size(after) + std::string(after > 0 ? 1 : 0, 'q');
    // Rewritten in place, so the open file is the one changed.
    ASSERT_EQ(::truncate(this->file().c_str(), 0), 0);
    std::ofstream(this->file(), std::ios::binary | std::ios::in | std::ios::out) << now;
    std::string into;
    file.read_all(into, desktop::ANY_SIZE, ec, &look);
    EXPECT_FALSE(ec);
    EXPECT_EQ(into, now) << before << " then " << now.size();
  }
}

// A file up to the bound is read whole; one byte more is refused, by the file's size before a
// byte is read (a sparse file of a gigabyte is refused at once and nothing is held), and by what
// is read when the file grew past the bound after the look was taken.
TEST_F(ReadAllTest, ABoundTakesAFileUpToItAndRefusesALargerOneUnread) {
  constexpr std::size_t MOST = 100000;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, MOST - 1, MOST, MOST + 1, 3 * MOST}) {
    const std::string bytes = bytes_of_size(size);
    write(bytes);
    for (const bool hand_look : {false, true}) {
      std::error_code ec;
      const ReadHandle file = ReadHandle::open(this->file(), ec);
      ASSERT_FALSE(ec);
      const EntryLook look = look_open(file.fd(), ec);
      std::string into = "left from before";
      file.read_all(into, MOST, ec, hand_look ? &look : nullptr);
      if (size <= MOST) {
        EXPECT_FALSE(ec) << size;
        EXPECT_EQ(into, bytes) << size;
      } else {
        EXPECT_TRUE(desktop::is_too_large(ec)) << size << ": " << ec.message();
        EXPECT_EQ(into, "") << size;
      }
    }
  }

  write("");
  ASSERT_EQ(::truncate(file().c_str(), std::int64_t{1} << 30), 0);
  std::error_code ec;
  const ReadHandle sparse = ReadHandle::open(file(), ec);
  std::string into;
  sparse.read_all(into, MOST, ec);
  EXPECT_TRUE(desktop::is_too_large(ec));
  EXPECT_EQ(into.capacity() < MOST, true) << into.capacity();

  // Looked at while small, grown past the bound before the read.
  write("small");
  const ReadHandle grown = ReadHandle::open(file(), ec);
  const EntryLook look = look_open(grown.fd(), ec);
  write(bytes_of_size(MOST + 10));
  grown.read_all(into, MOST, ec, &look);
  EXPECT_TRUE(desktop::is_too_large(ec));
  EXPECT_EQ(into, "");
}

// A file the system gives with a size of 0 that holds bytes: what is read is held to the bound.
TEST_F(ReadAllTest, ABoundHoldsForAFileWhoseSizeSaysNothing) {
  std::error_code ec;
  const ReadHandle maps = ReadHandle::open("/proc/self/maps", ec);
  if (!maps) GTEST_SKIP() << "this system has no /proc/self/maps";
  ASSERT_EQ(look_open(maps.fd(), ec).size, 0);
  std::string into;
  maps.read_all(into, 10, ec);
  EXPECT_TRUE(desktop::is_too_large(ec)) << ec.message();
  EXPECT_EQ(into, "");
  maps.read_all(into, desktop::ANY_SIZE, ec);
  EXPECT_FALSE(ec);
  EXPECT_GT(into.size(), 10u);
}

}  // namespace
