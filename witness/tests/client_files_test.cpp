// The commands' shared file operations: the exclusive write of a new file and the capped
// read of a small one; and where the program finds its own folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "client_test_folder.h"
#include "witness/client/files.h"
#include "witness/client/program_folder.h"

namespace witness::client {
namespace {

namespace fs = std::filesystem;

class Files : public testing::TempFolder {};

TEST_F(Files, WriteNewMakesExactlyTheBytesAndNeverReplaces) {
  mode_t old = ::umask(022);
  write_new(path("receipt"), std::string("{\"a\":1}\0\r\n", 10));
  ::umask(old);
  EXPECT_EQ(read(path("receipt")), std::string("{\"a\":1}\0\r\n", 10));
  EXPECT_EQ(mode_of(path("receipt")), 0644u);

  EXPECT_THROW(write_new(path("receipt"), "other"), FileExists);
  EXPECT_EQ(read(path("receipt")).size(), 10u);
  // The bytes travel through a hidden file beside the target, gone once the write ends.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".receipt")) << entry.path();
  }

  // A link that leads nowhere counts as something there, and nothing appears at its target.
  fs::create_symlink(path("target"), path("dangling"));
  EXPECT_THROW(write_new(path("dangling"), "x"), FileExists);
  EXPECT_FALSE(fs::exists(path("target")));

  try {
    write_new(path("no/such/file"), "x");
    ADD_FAILURE();
  } catch (const FileExists&) {
    ADD_FAILURE() << "a missing folder is not something at the path";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "No such file or directory");
  }
}

TEST_F(Files, ReadSmallStopsPastSixtyFourKilobytes) {
  write(path("exact"), std::string(65536, 'x'));
  EXPECT_EQ(read_small(path("exact")).size(), 65536u);
  write(path("over"), std::string(65537, 'x'));
  try {
    read_small(path("over"));
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "the file is larger than 65536 bytes");
  }
  // A link is never followed: only a plain file is read.
  fs::create_symlink(path("exact"), path("link"));
  EXPECT_THROW(read_small(path("link")), FileError);
  EXPECT_THROW(read_small(path("missing")), FileError);
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
  fs::path folder = program_folder();
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(folder / "witness_client_tests"));
  EXPECT_EQ(default_witnesses(), folder / "WITNESSES.json");
}

}  // namespace
}  // namespace witness::client
