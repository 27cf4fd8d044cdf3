// The walk and the saved head as another process sees them, through desktop-test-helper.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "engine_folder_fixture.h"
#include "program_run.h"

namespace desktop {
namespace {

using testing::EngineFolderTest;
namespace fs = std::filesystem;

const std::string HEX64 = "89abcdef0123456789abcdef0123456789abcdef0123456789abcdef01234567";

class HelperWordsTest : public EngineFolderTest {
 protected:
  ChildResult helper(const std::vector<std::string>& words) {
    return testing::run_program(DESKTOP_TEST_HELPER, words, home.path());
  }
  testing::TempFolder home;
};

TEST_F(HelperWordsTest, WalkPrintsChangedAndRefusedEntries) {
  put("seal_head.json", "{}");
  put("jobs/x.json", "{}");
  // Sealed with the bytes it still has, so it prints no line; the two own names above print none
  // either.
  sealed_file("kept.md", "k");
  put("notes.txt", "never sealed");
  ChildResult run = helper({"walk", root.string()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "changed notes.txt\n");

  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "memory");
  // Opening a pipe for reading with no writer would block, so the time limit below shows that the
  // helper did not wait on it.
  pipe_at("p.txt");
  put("a.md", "shared");
  // Both names lead to the same bytes and neither can be told to be the original, so a.md and b.md
  // are both refused and neither is printed as changed.
  fs::create_hard_link(root / "a.md", root / "b.md");
  const auto began = std::chrono::steady_clock::now();
  run = helper({"walk", root.string()});
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));  // the pipe held no one
  EXPECT_EQ(run.exit_code, 0);
  const std::string hard =
      "has another name somewhere else (a hard link), so its bytes may not be the engine "
      "folder's own and it is not sealed; remove the other name that shares this file, or copy "
      "the file to a new name and then rename the copy over the original, then check again";
  // Changed files come first, then the entries the walk refused, then the hard links, which is why
  // a.md follows p.txt. Refusals leave the exit code at 0.
  EXPECT_EQ(run.out,
            "changed notes.txt\n"
            "refused memory/: is a link, and a link is not followed\n"
            "refused p.txt: is not a plain file (a pipe, a socket or a device), so it cannot be sealed\n"
            "refused a.md: " +
                hard +
                "\n"
                "refused b.md: " +
                hard + "\n");
}

TEST_F(HelperWordsTest, HeadPrintsTheSavedHeadNoHeadOrARefusal) {
  ChildResult run = helper({"head", root.string()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "no head\n");
  put("seal_head.json", "{\"v\": 1, \"size\": 3, \"root\": \"" + HEX64 + "\"}\n");
  run = helper({"head", root.string()});
  EXPECT_EQ(run.out, "3 " + HEX64 + "\n");
  // A size of 0 is no head, even with a root of the right length beside it.
  put("seal_head.json", "{\"v\": 1, \"size\": 0, \"root\": \"" + HEX64 + "\"}\n");
  EXPECT_EQ(helper({"head", root.string()}).out, "no head\n");
  // An unknown version and a text cut off midway must not read as no head: both end with exit code
  // 2 and a refusal on standard error.
  for (const std::string& bad :
       {"{\"v\": 2, \"size\": 3, \"root\": \"" + HEX64 + "\"}\n", std::string("{\"v\": 1, \"si")}) {
    put("seal_head.json", bad);
    run = helper({"head", root.string()});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_THAT(run.err, ::testing::StartsWith("refused: seal_head.json"));
  }
  // The target holds a valid head, so only the link itself can cause the refusal.
  fs::rename(root / "seal_head.json", root / "real.json");
  put("real.json", "{\"v\": 1, \"size\": 3, \"root\": \"" + HEX64 + "\"}\n");
  fs::create_symlink(root / "real.json", root / "seal_head.json");
  run = helper({"head", root.string()});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "refused: seal_head.json is a link or a junction, so the saved head may not be this record's; restore the "
            "folder from your backup, or ask for help from the Help page\n");
  // With the target gone the link dangles, and the answer turns from a refusal into no head.
  fs::remove(root / "real.json");
  run = helper({"head", root.string()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "no head\n");
}

}  // namespace
}  // namespace desktop
