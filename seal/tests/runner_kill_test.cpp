// A real seal-runner process killed at random moments of its rounds: every time, the store
// still verifies, every pin in the pins folder reads, the checkpoint is whole, and the next
// round goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

#include "seal/evidence/checkpoint_file.h"
#include "seal/evidence/pins_folder.h"
#include "seal/verify/fold_checks.h"
#include "seal/verify/verify_since.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

using namespace std::chrono_literals;

pid_t start(const std::vector<std::string>& words) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(SEAL_RUNNER_PROGRAM));
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::execv(SEAL_RUNNER_PROGRAM, argv.data());
    ::_exit(127);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RunnerKilled : public StoreTest {};

TEST_F(RunnerKilled, AtAnyMomentLeavesAStoreThatVerifiesAndPinsThatRead) {
  // Rows on each of the four days before today, by the system clock the runner reads.
  const auto today = std::chrono::floor<std::chrono::days>(utc_now());
  for (int d = 4; d >= 1; --d) {
    now_ = Moment(today - std::chrono::days{d} + 9h);
    for (int i = 0; i < 3; ++i) {
      store().write("note-" + std::to_string(i) + ".md", "day " + std::to_string(d));
      advance(1min);
    }
  }
  const auto pins = scratch_.path() / "pins";
  const auto checkpoint = scratch_.path() / "pins.checkpoint.json";
  const std::vector<std::string> words = {"--root", store_root().string(), "--pins", pins.string(), "run", "--every",
                                          "1"};
  std::mt19937 random(20261017);
  std::uniform_int_distribution<int> delay_ms(0, 1500);
  std::size_t pins_seen = 0;
  for (int kill = 0; kill < 12; ++kill) {
    const pid_t pid = start(words);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ::kill(pid, SIGKILL);
    wait_for(pid);

    // A runner killed after making the pins folder but before its first pin leaves the folder
    // empty: there is nothing to compare against yet, as the runner itself decides. Once a pin
    // is kept, no later kill may take it away.
    const auto kept = read_pins(pins);
    EXPECT_GE(kept.size(), pins_seen) << "kill " << kill;
    pins_seen = std::max(pins_seen, kept.size());
    StoreCore look(store_root());
    const Outcome found = full_verify(look, kept.empty() ? std::nullopt : std::optional(pins));
    for (const Problem& p : found.problems) ADD_FAILURE() << "kill " << kill << ": " << p.line();
    for (const auto& [name, record] : kept) EXPECT_TRUE(record) << "kill " << kill << ": " << name;
    if (std::filesystem::exists(checkpoint)) {
      std::optional<LoadedCheckpoint> loaded;
      EXPECT_NO_THROW(loaded = load_checkpoint(checkpoint)) << "kill " << kill;
      if (loaded) {
        EXPECT_FALSE(checkpoint_shape_problem(loaded->object)) << "kill " << kill;
      }
    }
  }
  EXPECT_EQ(wait_for(start({"--root", store_root().string(), "--pins", pins.string(), "run", "--once"})), 0);
  EXPECT_EQ(read_folds(store_root() / "folds.jsonl").size(), 4u);
}

}  // namespace
}  // namespace seal::testing
