#include "seal/platform/placed_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "seal/platform/usable_cores.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace seal {
namespace {

TEST(PlacedThread, RunsItsJobAndIsWaitedForOnceWhereverItStarts) {
  for (const bool elsewhere : {true, false}) {
    std::atomic<int> ran{0};
    {
      PlacedThread first([&ran] { ++ran; }, elsewhere);
      EXPECT_TRUE(first.joinable());
      PlacedThread moved(std::move(first));
      EXPECT_FALSE(first.joinable());  // NOLINT(bugprone-use-after-move): moved from on purpose
      moved.join();
      EXPECT_EQ(ran, 1);
      EXPECT_FALSE(moved.joinable());
      moved.join();  // nothing left to wait for
      std::vector<PlacedThread> several;
      for (int i = 0; i < 3; ++i) several.emplace_back([&ran] { ++ran; }, elsewhere);
    }  // each waited for as it goes
    EXPECT_EQ(ran, 4) << (elsewhere ? "elsewhere" : "where the system puts it");
  }
  EXPECT_FALSE(PlacedThread().joinable());
}

#if defined(__linux__)
// Started away from its starter's core, the thread may run on every core its starter may once
// it runs: a helper that kept the narrowed set would never use the core it started beside.
TEST(PlacedThread, RunsWhereItsStarterMayOnceStarted) {
  cpu_set_t starter;
  CPU_ZERO(&starter);
  ASSERT_EQ(sched_getaffinity(0, sizeof(starter), &starter), 0);
  for (const bool elsewhere : {true, false}) {
    cpu_set_t seen;
    CPU_ZERO(&seen);
    PlacedThread([&seen] { sched_getaffinity(0, sizeof(seen), &seen); }, elsewhere).join();
    EXPECT_TRUE(CPU_EQUAL(&seen, &starter)) << CPU_COUNT(&seen) << " of " << CPU_COUNT(&starter) << " cores";
  }
}
#endif

TEST(CoresFree, AtLeastOneAndNoMoreThanUsable) {
  const int free = cores_free();
  EXPECT_GE(free, 1);
  EXPECT_LE(free, usable_cores());
}

TEST(CoresFree, RunningThreadsReadFromTheLoadLine) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"0.52 0.58 0.59 3/467 12345\n", 3},
      {"12.04 8.96 7.58 11/216 29806", 11},
      {"0.00 0.00 0.00 1/1 1", 1},
      {"", 0},
      {"0.52 0.58", 0},
      {"0.52 0.58 0.59 /467 12345", 0},
      {"0.52 0.58 0.59 x/467 12345", 0},
      {"0.52 0.58 0.59 7", 0},
      {"0.52 0.58 0.59 99999999999/467 1", 0},
  };
  for (const auto& [text, running] : cases) EXPECT_EQ(detail::running_in_loadavg(text), running) << text;
}

}  // namespace
}  // namespace seal
