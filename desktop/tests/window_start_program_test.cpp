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
#include "desktop/pelorin_desktop/install_check/file_list.h"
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

TEST_F(BesideAWindowTest, WithoutTheWindowsObjectNothingIsStartedOrAsked) {
  fs::remove(beside / WINDOW_OBJECT);
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, std::vector<std::string>{"--background"}}) {
    const ChildResult run = this->run(words);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, std::string(NO_WINDOW_LIBRARY) + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(engine() / "app.lock"));
    EXPECT_FALSE(fs::exists(engine() / "show.request"));
  }
}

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
  // With nothing running, the lock is taken for the window program, whose stand-in object is
  // no object at all: it says so, and the lock is let go again.
  fs::remove(engine() / "show.request");
  const ChildResult alone = run({});
  EXPECT_EQ(alone.exit_code, 2);
  EXPECT_EQ(alone.out,
            "refused: Pelorin could not open its window: its object libpelorin-window.so could not be loaded. To "
            "seal writes without it, run this program with --watch in a terminal.\n");
  const int again = hold_lock();
  ::close(again);
}

TEST_F(BesideAWindowTest, WithoutTheLibrariesTheWindowsObjectAloneStartsNothing) {
  // Only a machine without WebKitGTK shows this: the look also searches the system's folders.
  if (!window_library_missing(Platform::other, beside, [](const fs::path& path) { return fs::exists(path); }))
    GTEST_SKIP() << "the window's libraries are installed on this machine";
  const ChildResult run = run_program(program(), {}, home.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, std::string(NO_WINDOW_LIBRARY) + "\n");
  EXPECT_FALSE(fs::exists(engine() / "app.lock"));
}

TEST_F(ProgramRunsTest, TheSelfTestSaysNineLinesAndLeavesNothingBehind) {
  TempFolder out;
  TempFolder temp;
  const fs::path report = out.path() / "report.txt";
  const std::vector<std::string> home_before = entries_under(home.path());
  const ChildResult run = run_program(PELORIN_PROGRAM, {"--self-test", "--report", report.string()}, home.path(), "",
                                      {"TMPDIR=" + temp.path().string()});
  std::vector<std::string> lines;
  std::istringstream said(run.out);
  for (std::string line; std::getline(said, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 11u) << run.out;
  // Every check says one line in its order; those that need neither the window nor the tray
  // pass in every build.
  const std::vector<std::pair<std::string, std::string>> checks = {
      {"status", "status object: every state, and errors are never green"},
      {"tray", ""},
      {"window", ""},
      {"setup", "setup: every file made in a temporary folder, edits kept on a second run"},
      {"sealing",
       "sealing: three writes sealed and green, a direct memory write set aside, a rewrite and a deleted ledger red, "
       "in a temporary folder"},
      {"pages", ""},
      {"connect",
       "connect: asked before making a settings file with hooks, then block and hooks written and taken out again, "
       "in a temporary home folder"},
      {"own_files", "own files: " + std::string(own_files::FROM_SOURCE)},
      {"engine_path", "engine folder would be: " + (home.path() / ".local/share/pelorin").string() + " (not touched)"},
  };
  int failed = 0;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const auto& [name, passed] = checks[i];
    if (lines[i].starts_with("FAILED: ")) {
      ++failed;
      EXPECT_TRUE(passed.empty()) << lines[i];
      EXPECT_TRUE(lines[i].starts_with("FAILED: " + name + ": ")) << lines[i];
    } else if (!passed.empty()) {
      EXPECT_EQ(lines[i], "ok: " + passed);
    }
  }
  EXPECT_EQ(lines[9],
            failed == 0 ? "self test passed" : "self test failed: " + std::to_string(failed) + " of 9 checks");
  EXPECT_EQ(lines[10], "report: " + report.string());
  EXPECT_EQ(run.exit_code, failed == 0 ? 0 : 1);
  std::ifstream in(report, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(run.out, bytes.str() + lines[10] + "\n");
  // No check's folder stays in the temporary folder, and nothing (no engine folder, no lock
  // folder) was made in the home folder.
  EXPECT_EQ(entries_under(temp.path()), std::vector<std::string>{});
  EXPECT_EQ(entries_under(home.path()), home_before);
  EXPECT_EQ(entries_under(out.path()), std::vector<std::string>{"report.txt"});
}

TEST_F(ProgramRunsTest, TheSupportReportRunLooksAndExitsZero) {
  const ChildResult run = run_program(PELORIN_PROGRAM, {"--support-report"}, home.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.starts_with("Pelorin support report\nMade: ")) << run.out;
}

}  // namespace
}  // namespace desktop::testing
