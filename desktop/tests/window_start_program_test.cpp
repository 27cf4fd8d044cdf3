// The runs of the built program that need no command word, as a person starts them, with HOME
// set to a folder of the test's own after pelorin --setup: the window's start without a window
// library and beside a running program, the self-test's runner and the support report's run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "desktop/pelorin_desktop/app/window_start.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

class ProgramRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_program(PELORIN_PROGRAM, {"--setup", "--person", "Ana", "--agent", "Bo"}, home.path()).exit_code, 0);
  }
  fs::path engine() const { return home.path() / ".local/share/pelorin"; }
  // Another run's hold on the folder's single-instance lock, as a running watcher keeps it.
  int hold_lock() const {
    const int fd = ::open((engine() / "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }
  TempFolder home;
};

TEST_F(ProgramRunsTest, WithoutAWindowLibraryNothingIsStartedOrAsked) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, std::vector<std::string>{"--background"}}) {
    const ChildResult run = run_program(PELORIN_PROGRAM, words, home.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, std::string(NO_WINDOW_LIBRARY) + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(engine() / "app.lock"));
    EXPECT_FALSE(fs::exists(engine() / "show.request"));
  }
}

// The program beside a stand-in of the window's object, so its start goes past the library look.
class BesideAWindowTest : public ProgramRunsTest {
 protected:
  void SetUp() override {
    ProgramRunsTest::SetUp();
    // On the built program's file system, so a hard link serves, but outside its folder, which
    // the guard of other tests' running programs reads.
    beside =
        fs::path(PELORIN_PROGRAM).parent_path().parent_path() / ("window-start-" + home.path().filename().string());
    fs::create_directories(beside);
    std::error_code ec;
    fs::create_hard_link(PELORIN_PROGRAM, program(), ec);
    if (ec) fs::copy_file(PELORIN_PROGRAM, program());
    std::ofstream(beside / WINDOW_OBJECT) << "";
    // The libraries the window's object needs, where the loader's search path points: only their
    // names are looked for, and this program itself loads none of them.
    fs::create_directories(beside / "libraries");
    for (const std::string_view library : WINDOW_LIBRARIES) std::ofstream(beside / "libraries" / library) << "";
  }
  ChildResult run(const std::vector<std::string>& words) {
    return run_program(program(), words, home.path(), "", {"LD_LIBRARY_PATH=" + (beside / "libraries").string()});
  }
  void TearDown() override { fs::remove_all(beside); }
  std::string program() const { return (beside / "pelorin").string(); }
  fs::path beside;
};

TEST_F(BesideAWindowTest, ARunningProgramIsAskedToOpenItsWindowInsteadOfASecond) {
  const int held = hold_lock();
  const ChildResult quiet = run({"--background"});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out, std::string(ALREADY_RUNS) + "\n");
  EXPECT_FALSE(fs::exists(engine() / "show.request"));
  const ChildResult shown = run({});
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.out, std::string(ASKED_TO_OPEN) + "\n");
  EXPECT_TRUE(fs::exists(engine() / "show.request"));
  ::close(held);
  // With nothing running, the lock is taken for the window program, which this version does not
  // have yet, and let go again.
  fs::remove(engine() / "show.request");
  const ChildResult alone = run({});
  EXPECT_EQ(alone.exit_code, 2);
  EXPECT_EQ(alone.out, "refused: the window is not built in this version yet\n");
  const int again = hold_lock();
  ::close(again);
}

TEST_F(BesideAWindowTest, WithoutTheLibrariesTheWindowsObjectAloneStartsNothing) {
  const ChildResult run = run_program(program(), {}, home.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, std::string(NO_WINDOW_LIBRARY) + "\n");
  EXPECT_FALSE(fs::exists(engine() / "app.lock"));
}

TEST_F(ProgramRunsTest, TheSelfTestWritesItsReportWhereItIsTold) {
  TempFolder out;
  const fs::path report = out.path() / "report.txt";
  const ChildResult run = run_program(PELORIN_PROGRAM, {"--self-test", "--report", report.string()}, home.path());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::ifstream in(report, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(run.out, bytes.str() + "report: " + report.string() + "\n");
  EXPECT_TRUE(bytes.str().ends_with("self test passed\n")) << bytes.str();

  const ChildResult folder = run_program(PELORIN_PROGRAM, {"--self-test", "--report", "."}, home.path());
  EXPECT_EQ(folder.exit_code, 0);
  EXPECT_TRUE(folder.out.ends_with(
      "self test passed\nthe report could not be written to .: the report needs a file name, not a folder\n"))
      << folder.out;
}

TEST_F(ProgramRunsTest, TheSupportReportRunLooksAndExitsZero) {
  const ChildResult run = run_program(PELORIN_PROGRAM, {"--support-report"}, home.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.starts_with("Pelorin support report\nMade: ")) << run.out;
}

}  // namespace
}  // namespace desktop::testing
