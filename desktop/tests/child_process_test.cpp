// A child process run within a time limit, its output captured.
#include "desktop/pelorin_desktop/platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "desktop/pelorin_desktop/core/error.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

// Runs short scripts through run_child and checks what comes back: exit code, signal, both
// captured streams and the time-out flag. shell() builds the ChildRun for the script cases, and a
// test adds input, environment or folder to it before the run. Where time matters, the elapsed
// time is held under a bound shorter than the script's sleep, so a wait for the wrong thing fails
// instead of passing slowly. The terminal cases start the test helper twice, over pipes and under
// a pseudo-terminal.
ChildRun shell(const std::string& script, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  ChildRun run;
  run.program = {"/bin/sh", "-c", script};
  run.time_limit = limit;
  return run;
}

TEST(ChildProcess, CapturesBothStreamsAndTheExitCode) {
  const ChildResult result = run_child(shell("printf 'out\\n'; printf 'err' >&2; exit 7"));
  EXPECT_EQ(result.exit_code, 7);
  EXPECT_EQ(result.out, "out\n");
  EXPECT_EQ(result.err, "err");
  EXPECT_FALSE(result.timed_out);
}

TEST(ChildProcess, FeedsItsInputAndCapturesMoreThanAPipeHolds) {
  // Both amounts exceed a Linux pipe's usual 64 KiB, and cat writes back while its input is still
  // arriving. The parent must therefore write and read in turns; sending all the input first would
  // leave both sides blocked.
  ChildRun run = shell("cat; head -c 300000 /dev/zero | tr '\\0' x >&2");
  run.input = std::string(200000, 'a');
  const ChildResult result = run_child(run);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, run.input);
  EXPECT_EQ(result.err, std::string(300000, 'x'));
}

TEST(ChildProcess, AChildThatStopsReadingIsNoFailure) {
  ChildRun run = shell("exit 0");
  // 1 MiB cannot fit in the pipe, so the write meets a closed reading end. That must neither raise
  // an error nor let SIGPIPE end the test process.
  run.input = std::string(1 << 20, 'a');
  EXPECT_EQ(run_child(run).exit_code, 0);
}

TEST(ChildProcess, TheTimeLimitStopsTheChildAndWhatItStarted) {
  const auto began = std::chrono::steady_clock::now();
  // The grandchild holds the output open: it must be stopped too, or the read would wait on.
  const ChildResult result = run_child(shell("echo started; sleep 30 & sleep 30", std::chrono::milliseconds(1000)));
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.exit_code.has_value());
  // What was written before the limit is kept; on a busy machine the shell may not have come
  // as far as writing it.
  EXPECT_TRUE(std::string("started\n").starts_with(result.out)) << result.out;
  // 20 s lies between the 1 s limit and the 30 s sleeps, so waiting for either sleep to finish
  // would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
}

TEST(ChildProcess, TheTimeLimitHoldsForAChildThatClosedItsOutput) {
  const auto began = std::chrono::steady_clock::now();
  // exec with only redirections closes the shell's own streams, so the reader meets end of file at
  // once while the child lives on. The limit has to cover the wait for the exit too, not just the
  // reading.
  const ChildResult result = run_child(shell("exec >&- 2>&-; sleep 30", std::chrono::milliseconds(1000)));
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.exit_code.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
}

TEST(ChildProcess, AChildThatEndsIsDoneThoughWhatItStartedHoldsItsOutput) {
  const auto began = std::chrono::steady_clock::now();
  // The background sleep inherits the output, so end of file is 20 s away. A run that waited for
  // it would time out at 15 s; the shell's own exit must end the run, with "done" still collected.
  const ChildResult result = run_child(shell("echo done; sleep 20 & exit 3", std::chrono::seconds(15)));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

TEST(ChildProcess, ASignalThatEndsTheChildIsReported) {
  const ChildResult result = run_child(shell("kill -TERM $$"));
  // A death by signal leaves the exit code empty; it is not turned into a shell's 128 + 15.
  EXPECT_FALSE(result.exit_code.has_value());
  EXPECT_EQ(result.signal, SIGTERM);
}

TEST(ChildProcess, EnvironmentAndFolderAreTheOnesGiven) {
  TempFolder folder;
  // The given list replaces the inherited environment, so HOME expands to nothing and the middle
  // field is empty. pwd -P and canonical both resolve links, so the folder compares equal even
  // when reached through one.
  ChildRun run = shell("printf '%s|%s|%s' \"$ONLY\" \"$HOME\" \"$(pwd -P)\"");
  run.environment = std::vector<std::string>{"ONLY=this"};
  run.folder = folder.path();
  const ChildResult result = run_child(run);
  EXPECT_EQ(result.out, "this||" + std::filesystem::canonical(folder.path()).string());
}

TEST(ChildProcess, AProgramThatCannotStartIsASystemFailure) {
  ChildRun run;
  run.program = {"/no/such/program"};
  try {
    run_child(run);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::system);
    EXPECT_STREQ(e.what(), "could not start /no/such/program: No such file or directory");
  }
}

TEST(PersonAtTerminal, NotWhenTheStreamsArePipes) {
  TempFolder home;
  const ChildResult run = run_program(DESKTOP_TEST_HELPER, {"terminal"}, home.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "no\n");
}

TEST(PersonAtTerminal, YesUnderAPseudoTerminal) {
  // A program driving a pseudo-terminal passes the test: it is no proof of a person.
  ChildRun run;
  // pty.spawn copies the helper's terminal output to Python's captured output. Its returned status
  // is dropped here, so exit code 0 speaks for Python alone; the answer is searched for, not
  // compared whole, because a terminal may change the line ending.
  run.program = {"/usr/bin/python3", "-c", "import pty, sys; pty.spawn([sys.argv[1], 'terminal'])",
                 DESKTOP_TEST_HELPER};
  const ChildResult result = run_child(run);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("yes"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace desktop::testing
