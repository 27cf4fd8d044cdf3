// pelorin --job, --schedule and --unschedule as a person or the scheduler runs them, with HOME
// set to a fresh folder of the test's own: the refusals that write nothing, the Linux
// scheduler's refusal that leaves the engine folder byte for byte as it was, the heartbeat entry
// and the nightly verify on a folder pelorin --setup made, and both with the store's lock held
// by another process past a hook's short wait.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "program_run.h"
#include "seal/public/locks.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as "", with no error. A find() on it then gives
// npos, so the checks below that look for a text in a file also fail when the file was never
// written.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts newlines, not lines: "a\nb\n" gives 2 and "a\nb" gives 1. It equals the number of ledger
// rows as long as each row ends in a newline.
std::size_t line_count(const std::string& text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// Compared with the whole output, so the closing newline is part of it and one more printed word
// fails the tests.
const std::string LINUX_REFUSAL =
    "refused: scheduling on Linux (a systemd user timer, or cron where there is none) is not built in this app\n";

// gtest makes a new fixture for each test, so each starts with its own home and no engine folder
// in it. The tests that need one call set_up() first.
class JobProgram : public ::testing::Test {
 protected:
  // Where the program itself puts the folder under the HOME it is given. The helper is told this
  // path as an argument instead.
  fs::path engine() const { return home.path() / ".local/share/pelorin"; }
  ChildResult pelorin(const std::vector<std::string>& words) const {
    return run_program(PELORIN_PROGRAM, words, home.path());
  }
  ChildResult helper(const std::vector<std::string>& words) const {
    return run_program(DESKTOP_TEST_HELPER, words, home.path());
  }
  // Not gtest's SetUp(), so it runs only where a test calls it; the refusals before setup depend
  // on that. ASSERT_EQ needs a function returning void, and on failure it leaves this function
  // only.
  void set_up() const {
    const ChildResult run = pelorin({"--setup", "--person", "Ana", "--agent", "Bo"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  }
  // Every file under the engine folder with its bytes.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const std::string& rel : entries_under(engine())) {
      const fs::path path = engine() / rel;
      // An entry that is not a regular file has no bytes to compare, but its name still counts: a
      // folder added or gone makes two snapshots differ.
      files[rel] = fs::is_regular_file(path) ? read_whole(path) : "(folder)";
    }
    return files;
  }

  TempFolder home;
};

TEST_F(JobProgram, RefusalsBeforeSetupWriteNothing) {
  const ChildResult tick = pelorin({"--job", "tick"});
  EXPECT_EQ(tick.out, "no job named 'tick'; the jobs are heartbeat, verify, pin\n");
  EXPECT_EQ(tick.exit_code, 2);
  const ChildResult verify = pelorin({"--job", "verify"});
  EXPECT_EQ(verify.out, "verify: the engine folder is not set up; nothing written\n");
  EXPECT_EQ(verify.exit_code, 2);
  EXPECT_FALSE(fs::exists(engine() / "jobs"));
  const ChildResult pin = pelorin({"--job=pin"});
  EXPECT_EQ(pin.out, "pin: the engine folder is not set up; nothing written\n");
  EXPECT_EQ(pin.exit_code, 2);
  for (const auto& words : {std::vector<std::string>{"--schedule"}, std::vector<std::string>{"--unschedule"},
                            std::vector<std::string>{"--unschedule", "--leave-engine-folder"},
                            std::vector<std::string>{"--schedule", "--unschedule", "--leave-engine-folder"}}) {
    const ChildResult run = pelorin(words);
    EXPECT_EQ(run.out, LINUX_REFUSAL) << words[0];
    EXPECT_EQ(run.exit_code, 2);
  }
  // The flag without --unschedule is answered on the error stream, unlike the refusals above,
  // which are read from the output.
  const ChildResult alone = pelorin({"--leave-engine-folder"});
  EXPECT_EQ(alone.exit_code, 2);
  EXPECT_NE(alone.err.find("--leave-engine-folder goes with --unschedule, which is the only run that uses it"),
            std::string::npos)
      << alone.err;
  // Checked last, so it covers all the runs above: not one of them may create even the empty
  // folder.
  EXPECT_FALSE(fs::exists(engine()));
}

TEST_F(JobProgram, TheSchedulerRefusesHereAndTheFolderStaysAsItWas) {
  set_up();
  // Taken after setup, so a difference at the end can only come from the two refused runs.
  const std::map<std::string, std::string> before = snapshot();
  for (const auto& words : {std::vector<std::string>{"--schedule"}, std::vector<std::string>{"--unschedule"}}) {
    const ChildResult run = pelorin(words);
    EXPECT_EQ(run.out, LINUX_REFUSAL);
    EXPECT_EQ(run.exit_code, 2);
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(JobProgram, HeartbeatAndVerifyAfterSetup) {
  set_up();
  const ChildResult beat = pelorin({"--job", "heartbeat"});
  EXPECT_EQ(beat.exit_code, 0) << beat.out << beat.err;
  EXPECT_TRUE(beat.out.starts_with("heartbeat: exit 0, heartbeat written; status ")) << beat.out;
  EXPECT_NE(read_whole(engine() / "journal/HEARTBEAT.md")
                .find("- changed since the last entry: first heartbeat, nothing to compare with\n"),
            std::string::npos);
  EXPECT_NE(read_whole(engine() / "jobs/heartbeat.json").find("\"result\": \"ok\""), std::string::npos);

  // Read after the heartbeat, which seals a row of its own, and before the verify. The same text
  // gives the row count the verify must name and shows afterwards that the verify added no row.
  const std::string ledger = read_whole(engine() / "sealed/ledger.jsonl");
  const ChildResult verify = pelorin({"--job", "verify"});
  // Nothing is wrong with the store: the missing backup folder alone turns the answer Amber, which
  // is exit 3.
  EXPECT_EQ(verify.exit_code, 3) << verify.out << verify.err;
  EXPECT_TRUE(verify.out.starts_with("verify: exit 3, Amber: the sealed store verified, " +
                                     std::to_string(line_count(ledger)) +
                                     " rows; no backup folder has been picked yet; "))
      << verify.out;
  EXPECT_EQ(read_whole(engine() / "sealed/ledger.jsonl"), ledger);
  EXPECT_NE(read_whole(engine() / "jobs/verify.json").find("\"exit\": 3, \"result\": \"amber\""), std::string::npos);

  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // next run. The file now differs from its sealed copy, and that Red (exit 1) replaces the
  // backup's Amber.
  std::ofstream(engine() / "RESUME.md", std::ios::app) << "edited by hand\n";
  const ChildResult red = pelorin({"--job", "verify"});
  EXPECT_EQ(red.exit_code, 1);
  EXPECT_EQ(red.out, "verify: exit 1, Red: changed, not yet sealed, and the watcher is not running: RESUME.md\n");
}

TEST_F(JobProgram, TheStoresLockHeldPastTheWait) {
  set_up();
  const fs::path lock_file = seal::store_lock_path(engine() / "sealed");
  const std::string journal = read_whole(engine() / "journal/HEARTBEAT.md");
  const fs::path release = home.path() / "release";
  const std::vector<std::string> hold = {"hold-store-lock", engine().string(), "watcher", "120", release.string()};
  // run_program returns only when the helper has ended, so the call gets its own thread while the
  // test goes on.
  std::future<ChildResult> holder = std::async(std::launch::async, [&] { return helper(hold); });
  // Let go however the test ends, before the holder is waited for.
  struct Release {
    fs::path file;
    // Locals are destroyed in reverse order, so this runs before the destructor of the future,
    // which blocks until the async call returns. Declared above the future, it would leave an
    // early return waiting on a holder nobody had told to stop.
    ~Release() { std::ofstream(file) << ""; }
  } const let_go{release};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!seal::read_holder(lock_file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(seal::read_holder(lock_file)) << "the holder never held the lock";
  const ChildResult verify = helper({"job", engine().string(), "verify", "--hook"});
  // Exit 2 here, not the 3 of an Amber whose check was done: the store could not be looked at.
  EXPECT_EQ(verify.exit_code, 2);
  EXPECT_TRUE(
      verify.out.starts_with("verify: exit 2, Amber: could not check: the sealed store right now: the Pelorin "
                             "watcher (process "))
      << verify.out;
  // The status file is written even though the store was locked, and it records the failed check.
  EXPECT_NE(read_whole(engine() / "jobs/verify.json").find("\"exit\": 2, \"result\": \"amber\""), std::string::npos);
  const ChildResult beat = helper({"job", engine().string(), "heartbeat", "--hook"});
  EXPECT_EQ(beat.exit_code, 2);
  EXPECT_TRUE(beat.out.starts_with(
      "heartbeat: exit 2, the heartbeat entry was not sealed, so none was written: the sealed store right now: "))
      << beat.out;
  // The entry is left out when it cannot be sealed, so the journal still has the bytes read before
  // the lock was taken.
  EXPECT_EQ(read_whole(engine() / "journal/HEARTBEAT.md"), journal);
  // Must come before get(), which waits for the helper; the destructor of let_go would run only
  // after it.
  std::ofstream(release) << "";
  EXPECT_EQ(holder.get().out, "held\n");
}

}  // namespace
}  // namespace desktop::testing
