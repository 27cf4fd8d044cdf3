// The pelorin program run whole, as a person runs it, with a home folder of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "desktop/pelorin_desktop/app/window_library.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

ChildResult pelorin_at(const std::vector<std::string>& words, const TempFolder& home) {
  return run_program(PELORIN_PROGRAM, words, home.path());
}

TEST(PelorinProgram, VersionPrintsTheReleaseAndExitsZero) {
  TempFolder home;
  const ChildResult run = pelorin_at({"--version"}, home);
  EXPECT_EQ(run.exit_code, 0);
  // The release is spelled out, so a new release has to change this line too.
  EXPECT_EQ(run.out, "Pelorin 0.1.5\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(entries_under(home.path()).empty());
}

TEST(PelorinProgram, HelpDescribesTheProgramAndExitsZero) {
  TempFolder home;
  for (const char* word : {"--help", "-h"}) {
    const ChildResult run = pelorin_at({word}, home);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.starts_with("usage: pelorin [-h] [--self-test] [--report FILE]")) << run.out;
    EXPECT_NE(run.out.find("\nPelorin desktop app\n"), std::string::npos);
    // The line break and the 24 spaces are part of the expected text, so a change in how the help
    // wraps or lines up its option texts fails here too.
    EXPECT_NE(run.out.find("  --leave-engine-folder\n                        with --unschedule: write nothing"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("pelorin show-change FILE:"), std::string::npos);
  }
}

TEST(PelorinProgram, OptionsPairedWronglyAreRefusedAndNothingIsMade) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--leave-engine-folder"}, "--leave-engine-folder goes with --unschedule, which is the only run that uses it"},
      {{"--acknowledge-wipe", "why"}, "--acknowledge-wipe goes with --setup, which is the only run that uses it"},
      {{"--report", "x.txt"}, "--report goes with --self-test"},
      {{"--schedule", "--leave-engine-folder"},
       "--leave-engine-folder goes with --unschedule, which is the only run that uses it"},
  };
  // Each case gets a new home, so a file left behind is blamed on the options that made it. In the
  // last case --schedule is a valid option, so the wrong pairing has to be found before scheduling
  // writes anything.
  for (const auto& [words, sentence] : cases) {
    TempFolder home;
    const ChildResult run = pelorin_at(words, home);
    EXPECT_EQ(run.exit_code, 2) << sentence;
    EXPECT_TRUE(run.err.starts_with("usage: pelorin ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("pelorin: error: " + sentence + "\n")) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(entries_under(home.path()).empty()) << sentence;
  }
}

TEST(PelorinProgram, ACommandLineTheParserRefusesExitsTwo) {
  TempFolder home;
  // An option that needs a value does not take another option as that value, so --job --status
  // leaves --job without one. --setup takes no value, and the text after its = is refused rather
  // than dropped. A stray word is refused even beside a valid option.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--no-such-option"}, "pelorin: error: unrecognized arguments: --no-such-option\n"},
      {{"stray", "--status"}, "pelorin: error: unrecognized arguments: stray\n"},
      {{"--job"}, "pelorin: error: argument --job: expected one argument\n"},
      {{"--job", "--status"}, "pelorin: error: argument --job: expected one argument\n"},
      {{"--setup=yes"}, "pelorin: error: argument --setup: ignored explicit argument 'yes'\n"},
  };
  for (const auto& [words, error] : cases) {
    const ChildResult run = pelorin_at(words, home);
    EXPECT_EQ(run.exit_code, 2) << error;
    EXPECT_TRUE(run.err.starts_with("usage: pelorin ")) << run.err;
    EXPECT_TRUE(run.err.ends_with(error)) << run.err;
  }
  EXPECT_TRUE(entries_under(home.path()).empty());
}

// This build carries no release key: the update check asks nothing, says so and exits 1; an
// argument it does not know gives its usage, exit 2.
TEST(PelorinProgram, CheckUpdateInABuildWithoutReleaseKeysAsksNothing) {
  TempFolder home;
  const ChildResult run = pelorin_at({"check-update"}, home);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "Update checks are not set up in this build. Nothing was asked.\n");
  EXPECT_EQ(run.err, "");
  // The extra word is refused with the usage of check-update itself, not that of the whole
  // program.
  const ChildResult extra = pelorin_at({"check-update", "now"}, home);
  EXPECT_EQ(extra.exit_code, 2);
  EXPECT_TRUE(extra.err.starts_with("usage: pelorin check-update [-h]\n")) << extra.err;
  EXPECT_NE(extra.err.find("pelorin check-update: error: unrecognized arguments: now"), std::string::npos) << extra.err;
  EXPECT_EQ(extra.out, "");
  EXPECT_TRUE(entries_under(home.path()).empty());
}

// One rule for every command: its lines, refusals included, go to standard output. Only a hook's
// stop lines and the command-line reader's usage and error go to standard error.
TEST(PelorinProgram, RefusalsGoToStandardOutputAndOnlyStopLinesToStandardError) {
  // What the home holds before the run. engine_is_a_file puts a plain file where the engine folder
  // belongs; the last three start from a finished setup, one of them with the lock held and one
  // with a record in a form the program does not accept.
  enum class Before { nothing, engine_is_a_file, setup, setup_and_running, broken_record };
  struct Case {
    std::vector<std::string> words;
    Before before;
    bool on_error_stream;
    // A prefix, so that a case can stop before wording that may vary, as "refused: could not "
    // does.
    std::string starts;
  };
  // A build with the window's object beside the program gets past the library look, and then
  // finds no display here; a build without it says so first.
  const std::string no_window = window_library_missing_here(std::filesystem::path(PELORIN_PROGRAM).parent_path())
                                    ? "Pelorin has no window on this system: "
                                    : "refused: Pelorin could not open its window: there is no display to show it on";
  const Case cases[] = {
      {{"--setup"}, Before::nothing, false, "refused: the person's name is needed for the first setup\n"},
      {{"--setup", "--person", "Ana"},
       Before::nothing,
       false,
       "refused: the agent's name is needed for the first setup\n"},
      {{"--watch"}, Before::engine_is_a_file, false, "refused: could not "},
      {{"--watch"}, Before::setup_and_running, false, "refused: Pelorin already runs for this engine folder\n"},
      {{"restore-drill", "x"}, Before::nothing, false, "refused: restore-drill takes nothing more\n"},
      {{"--background"}, Before::setup, false, no_window},
      {{"connect"}, Before::broken_record, false, "refused: connect/connections.json is not in the expected form\n"},
      {{"handoff", "--file", "nowhere.json"}, Before::setup, false, "refused: "},
      {{"memory", "retire", "facts/none.md"}, Before::setup, false, "REFUSED: memory/facts/none.md is not there"},
      {{"--no-such-option"}, Before::nothing, true, "usage: pelorin "},
      {{"check-text", "--hook", "x"}, Before::setup, true, "Pelorin CANNOT CHECK: --hook takes no FILE"},
  };
  // One folder set up for the runs that need one; each run leaves it as it was.
  TempFolder ready;
  const std::filesystem::path engine = ready.path() / ".local/share/pelorin";
  // This is asserted because a home without a finished setup would make the later cases refuse for
  // another reason than the one they test.
  ASSERT_EQ(pelorin_at({"--setup", "--person", "Ana", "--agent", "Bo"}, ready).exit_code, 0);
  TempFolder fresh;
  TempFolder blocked;
  std::filesystem::create_directories(blocked.path() / ".local/share");
  // No folder can be made at a name that a plain file holds, so the watcher's start meets a real
  // file system error.
  std::ofstream(blocked.path() / ".local/share/pelorin", std::ios::binary) << "not a folder\n";
  for (const Case& c : cases) {
    const std::string name = ::testing::PrintToString(c.words);
    // A state not named here falls through to ready, so a new Before value that needs another home
    // must be added to this choice.
    const TempFolder& home = c.before == Before::nothing            ? fresh
                             : c.before == Before::engine_is_a_file ? blocked
                                                                    : ready;
    const std::filesystem::path record = engine / "connect/connections.json";
    if (c.before == Before::broken_record) {
      std::filesystem::create_directories(record.parent_path());
      std::ofstream(record, std::ios::binary) << R"({"v": 2, "connections": {}})";
    }
    // Another run's hold on the single-instance lock, as a running watcher keeps it.
    int held = -1;
    if (c.before == Before::setup_and_running) {
      // flock belongs to the open file, so this descriptor blocks the program as another process's
      // would. O_CLOEXEC keeps the started program from inheriting it, and LOCK_NB makes a lock
      // already taken fail at once instead of hanging the test.
      held = ::open((engine / "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(held, 0) << name;
      ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0) << name;
    }
    const ChildResult run = pelorin_at(c.words, home);
    // Closing the descriptor releases the lock. It is done after the run has ended, and before the
    // next cases that share the ready folder.
    if (held >= 0) ::close(held);
    // Later cases use the same folder, and a record left in this form could change what they
    // answer.
    if (c.before == Before::broken_record) std::filesystem::remove(record);
    EXPECT_NE(run.exit_code, 0) << name;
    const std::string& shown = c.on_error_stream ? run.err : run.out;
    // The other stream must be completely empty, so a sentence printed to both fails too.
    const std::string& quiet = c.on_error_stream ? run.out : run.err;
    EXPECT_TRUE(shown.starts_with(c.starts)) << name << ": " << shown;
    EXPECT_EQ(quiet, "") << name;
  }
}

// A name with a line break, in a file name given on the command line or in the home folder, is
// printed escaped: it never makes a line of its own that a reader takes for the program's answer.
TEST(PelorinProgram, NamesWithALineBreakStayOnTheirLine) {
  const std::string forged = "OK: added memory/facts/y.md";
  TempFolder top;
  // The break is in the home folder's own name, so paths under it carry it even in runs whose
  // words are plain, such as connect and --watch.
  const std::filesystem::path ready = top.path() / ("ready\n" + forged);
  const std::filesystem::path blocked = top.path() / ("blocked\n" + forged);
  std::filesystem::create_directories(ready);
  std::filesystem::create_directories(blocked / ".local/share");
  std::ofstream(blocked / ".local/share/pelorin", std::ios::binary) << "not a folder\n";
  ASSERT_EQ(run_program(PELORIN_PROGRAM, {"--setup", "--person", "Ana", "--agent", "Bo"}, ready).exit_code, 0);
  const std::string odd = "x\n" + forged;
  const std::pair<std::vector<std::string>, std::filesystem::path> cases[] = {
      {{"memory", "add", "--type", "person", "--rank", "2", "--source", "s", "--subject", "y", "--file", odd}, ready},
      {{"handoff", "--file", odd}, ready},
      {{"check-text", odd}, ready},
      {{"connect"}, ready},
      {{"--setup"}, blocked},
      {{"--watch"}, blocked},
  };
  for (const auto& [words, home] : cases) {
    const std::string name = ::testing::PrintToString(words);
    const ChildResult run = run_program(PELORIN_PROGRAM, words, home);
    // This looks for a backslash and the letter n, the next line for a real line break before the
    // forged text. Both are needed: without this one, a run that left the name out altogether
    // would pass.
    EXPECT_NE(run.out.find("\\n" + forged), std::string::npos) << name << ": " << run.out;
    EXPECT_EQ(run.out.find("\n" + forged), std::string::npos) << name << ": " << run.out;
    EXPECT_EQ(run.err, "") << name;
  }
}

TEST(PelorinProgram, TheRoleOfEachKindOfRun) {
  // Through the helper, which names its role from its words as the program does.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"lifecycle", "end", "--hook"}, "hook 1.5\n"},
      {{"--wake"}, "hook 1.5\n"},
      {{"--setup", "--hook"}, "hook 1.5\n"},
      {{"--job", "verify"}, "command 30\n"},
      {{}, "watcher 30\n"},
      {{"--connect-door=list"}, "door 30\n"},
      {{"--status", "--connect-door", "list"}, "door 30\n"},
      {{"--setup"}, "setup 30\n"},
      {{"--setup", "--connect-door=x"}, "setup 30\n"},
      {{"--background"}, "watcher 30\n"},
      {{"--watch"}, "watcher 30\n"},
      {{"--schedule"}, "watcher 30\n"},
      {{"--status"}, "command 30\n"},
      {{"--watch", "--self-test"}, "command 30\n"},
      {{"lifecycle", "tick"}, "command 30\n"},
      {{"memory", "add", "--watch"}, "command 30\n"},
  };
  TempFolder home;
  for (const auto& [words, said] : cases) {
    // The helper's own step name comes first and the tested words follow in their order, which
    // matters because a leading command word can decide the role.
    std::vector<std::string> args{"role"};
    args.insert(args.end(), words.begin(), words.end());
    const ChildResult run = run_program(DESKTOP_TEST_HELPER, args, home.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, said) << ::testing::PrintToString(words);
  }
}

// An unknown step has to fail, or a test that misspells one could take silence for success. The
// helper writes its refusal to standard error, where the pelorin commands use standard output.
TEST(DesktopTestHelper, RefusesAWordItDoesNotKnow) {
  TempFolder home;
  const ChildResult run = run_program(DESKTOP_TEST_HELPER, {"no-such-step"}, home.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "refused: no step named no-such-step\n");
}

}  // namespace
}  // namespace desktop::testing
