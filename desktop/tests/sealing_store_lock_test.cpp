// Another process holding the engine store's lock, for real: desktop-test-helper holding it
// with a role, and flock(1) holding the lock file with no holder record at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine_folder_fixture.h"
#include "let_go_file.h"
#include "program_run.h"
#include "seal/public/seal.h"

namespace desktop {
namespace {

using testing::EngineFolderTest;
namespace fs = std::filesystem;
using SteadyTime = std::chrono::steady_clock;

class StoreLockTest : public EngineFolderTest {
 protected:
  void SetUp() override {
    EngineFolderTest::SetUp();
    fs::create_directories(root / "sealed");
    lock_file = seal::store_lock_path(root / "sealed");
  }
  ChildResult helper(const std::vector<std::string>& words) {
    return testing::run_program(DESKTOP_TEST_HELPER, words, home.path());
  }
  // Starts a holder in the background and waits (bounded) until ready() says it holds.
  std::future<ChildResult> start_holding(std::vector<std::string> program, const std::function<bool()>& ready) {
    std::future<ChildResult> holder = std::async(std::launch::async, [this, program] {
      ChildRun run;
      run.program = program;
      run.environment = std::vector<std::string>{"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"};
      return run_child(run);
    });
    const auto deadline = SteadyTime::now() + std::chrono::seconds(20);
    while (!ready() && SteadyTime::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ready()) << "the holder never held the lock";
    return holder;
  }
  // write-scope --hook: its output, exit code and how long it took.
  std::tuple<std::string, std::optional<int>, double> hooked_write_scope() {
    const auto began = SteadyTime::now();
    const ChildResult run = helper({"write-scope", root.string(), "--hook"});
    return {run.out, run.exit_code, std::chrono::duration<double>(SteadyTime::now() - began).count()};
  }

  testing::TempFolder home;
  fs::path lock_file;
};

TEST_F(StoreLockTest, AHookWaitsOneAndAHalfSecondsAndNamesTheHolder) {
  struct Case {
    const char* role;
    std::string words;  // before " (process N)"
  };
  // What starting the helper costs in this build, on this machine now. The hook's wait is
  // judged beside it, with room for a loaded machine: what must hold is that it waited the
  // short wait (not the 30 seconds of other processes) and then named the holder.
  const double start_cost = std::get<2>(hooked_write_scope());
  for (const Case& c :
       {Case{"watcher", "the Pelorin watcher"}, Case{"nightly", "a nightly program"}, Case{"-", "another program"}}) {
    SCOPED_TRACE(c.role);
    // Held until the hook has answered, however late it starts.
    const fs::path release = home.path() / (std::string("let-go-") + c.role);
    std::future<ChildResult> holder =
        start_holding({DESKTOP_TEST_HELPER, "hold-store-lock", root.string(), c.role, "120", release.string()},
                      [&] { return seal::read_holder(lock_file).has_value(); });
    testing::LetGoFile let_go(release);
    const std::optional<seal::HolderRecord> record = seal::read_holder(lock_file);
    ASSERT_TRUE(record);
    const auto [out, code, seconds] = hooked_write_scope();
    EXPECT_EQ(out, "the sealed store right now: " + c.words + " (process " + std::to_string(record->pid) +
                       ") held its lock for more than 1.5 seconds; it is checked again on the next look\n");
    EXPECT_EQ(code, 1);
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds - start_cost, 1.5 + 6.0);
    let_go.let_go();
    const ChildResult held = holder.get();
    EXPECT_EQ(held.out, "held\n");
  }
}

TEST_F(StoreLockTest, AHolderWithNoRecordIsAnotherProgram) {
  // The lock folder is made by a first hold.
  ASSERT_EQ(helper({"hold-store-lock", root.string(), "-", "0"}).exit_code, 0);
  const double start_cost = std::get<2>(hooked_write_scope());
  const fs::path ready = root / "flock-holds";
  const fs::path release = home.path() / "let-go";
  std::future<ChildResult> holder =
      start_holding({"/usr/bin/flock", lock_file.string(), "-c",
                     "touch '" + ready.string() + "'; i=0; while [ ! -e '" + release.string() +
                         "' ] && [ $i -lt 2400 ]; do " + "sleep 0.05; i=$((i+1)); done"},
                    [&] { return fs::exists(ready); });
  testing::LetGoFile let_go(release);
  const auto [out, code, seconds] = hooked_write_scope();
  EXPECT_EQ(out,
            "the sealed store right now: another program held its lock for more than 1.5 seconds; it is checked "
            "again on the next look\n");
  EXPECT_EQ(code, 1);
  EXPECT_LT(seconds - start_cost, 1.5 + 6.0);
  let_go.let_go();
  holder.get();
}

TEST_F(StoreLockTest, WithNoHolderTheWriteScopeHasIt) {
  const ChildResult run = helper({"write-scope", root.string(), "--hook"});
  EXPECT_EQ(run.out, "had it\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(helper({"write-scope", root.string()}).out, "had it\n");
}

}  // namespace
}  // namespace desktop
