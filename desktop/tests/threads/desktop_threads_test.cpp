// The status board, the light's recorder and the ring of agent checks used from many threads at
// once: a program of its own, so the thread sanitizer build runs it without the whole desktop test
// program. Each test asserts only what must hold however the threads interleave.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/history/light_recorder.h"
#include "desktop/pelorin_desktop/status/status_board.h"
#include "engine_folder_fixture.h"

namespace desktop::testing {
namespace {

class ThreadsTest : public EngineFolderTest {};

TEST(StatusBoard, ManyThreadsSetExpireAndListen) {
  StatusBoard board;
  std::atomic<int> told{0};
  board.listen([&](const Status&) { told.fetch_add(1); });
  constexpr int THREADS = 4;
  constexpr int SETS = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < SETS; ++i) {
        board.set(i % 2 == 0 ? Status::green() : Status::amber("t" + std::to_string(t)));
        board.expire(0);
        (void)board.snapshot();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Every set and every expire that changed the board told the listener once and counted.
  EXPECT_EQ(board.generation(), static_cast<unsigned long long>(told.load()));
  EXPECT_GE(board.generation(), static_cast<unsigned long long>(THREADS * SETS));
}

TEST_F(ThreadsTest, TheRecorderListensToTheBoardFromManyThreads) {
  StatusBoard board;
  put("engine.json", "{}\n");
  Recorder recorder(root, system_clock());
  recorder.opened();
  board.listen([&](const Status& s) { recorder.heard(s); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        board.set(Status::amber("thread " + std::to_string(t) + " turn " + std::to_string(i)));
    });
  }
  for (auto& thread : threads) thread.join();
  recorder.closed();
  // Every line is written whole: each one reads back.
  const std::string text = read_at(root / "jobs/light.jsonl");
  const auto lines = read_light(root);
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), lines.size());
  EXPECT_GE(lines.size(), 2u + 200u);
  EXPECT_TRUE(lines.front().is_open());
}

TEST_F(ThreadsTest, ManyWritersAtOnceLeaveOnlyWholeRows) {
  fs::create_directories(root / "pelorin");
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        record(root / "pelorin", t == 0 ? "start" : "check", "ok", std::nullopt, std::nullopt);
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string bytes = read_at(root / "pelorin-state/agent_checks.ring");
  ASSERT_EQ(bytes.size(), 16384u);
  for (std::size_t i = 0; i < 64; ++i) {
    const std::string one = bytes.substr(i * 256, 256);
    EXPECT_TRUE(parse_slot(one) || one == std::string(256, '\0')) << i;
  }
  EXPECT_FALSE(read_ring(root / "pelorin").empty());
}

}  // namespace
}  // namespace desktop::testing
