/*
 * Checks appends, reads, folder listings and locks by their effect on real files in a temporary
 * folder. The append and read tests compare what was written with what comes back, and also cover
 * what happens when there is nothing to read. The lock tests prove exclusion by timing: one counts
 * the threads inside the lock, the other watches whether a forked child is still waiting.
 */
#include "witness/lib/platform/platform_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "witness/tests/client_test_folder.h"

namespace witness::platform {
namespace {

using Files = witness::client::testing::TempFolder;

TEST_F(Files, AppendLineMakesGrowsAndNeverReplaces) {
  auto p = path("a.jsonl");
  append_line(p, "one\n");
  append_line(p, "two\n");
  EXPECT_EQ(read(p), "one\ntwo\n");
  EXPECT_EQ(mode_of(p) & 0600, 0600u);

  // A new file is made by exclusive create only.
  EXPECT_THROW(append_line(p, "three\n", true), FileExists);
  EXPECT_EQ(read(p), "one\ntwo\n");
  append_line(path("b"), "x\n", true);
  EXPECT_EQ(read(path("b")), "x\n");

  // A link is never written through.
  std::filesystem::create_symlink(p, path("link"));
  EXPECT_THROW(append_line(path("link"), "y\n"), std::system_error);
  EXPECT_EQ(read(p), "one\ntwo\n");
}

TEST_F(Files, ReadsSizesAndNames) {
  EXPECT_FALSE(size_of(path("none")));
  EXPECT_FALSE(read_file(path("none")));
  EXPECT_FALSE(read_at(path("none"), 0, 4));
  EXPECT_FALSE(anything_at(path("none")));
  append_line(path("f"), "0123456789");
  EXPECT_EQ(*size_of(path("f")), 10u);
  EXPECT_EQ(*read_at(path("f"), 3, 4), "3456");
  // Only two of the four bytes asked for lie before the end at 10, so the read comes back short.
  // Past the end it gives an empty string, while a missing file gives no value.
  EXPECT_EQ(*read_at(path("f"), 8, 4), "89");
  EXPECT_EQ(*read_at(path("f"), 20, 4), "");
  EXPECT_TRUE(is_plain_file(path("f")));
  std::filesystem::create_symlink(path("missing"), path("dangling"));
  EXPECT_TRUE(anything_at(path("dangling")));
  EXPECT_FALSE(is_plain_file(path("dangling")));
  auto names = folder_names(dir_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling", "f"}));
  EXPECT_TRUE(folder_names(path("nothing")).empty());
  sync_folder(dir_);
}

TEST_F(Files, TwoHoldsInOneProcessExcludeEachOther) {
  auto lock = path("n.lock");
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        FileLock hold(lock, false);
        // The count rises once the lock is had and falls before `hold` is destroyed, so a value of
        // 2 would mean that two holds overlapped.
        int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(mode_of(lock) & 0077, 0u);
}

TEST_F(Files, SharedHoldsMeetButKeepAnExclusiveOneOut) {
  auto lock = path("gate.lock");
  auto a = std::make_unique<FileLock>(lock, true);
  auto b = std::make_unique<FileLock>(lock, true);  // would wait forever if shared holds excluded each other
  // The child leaves by _exit, so it runs neither the test's cleanup nor the destructors of its
  // copies of `a` and `b`.
  pid_t child = ::fork();
  if (child == 0) {
    // The child takes the lock exclusive; it must wait for both shared holds.
    FileLock hold(lock, false);
    ::_exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int status = 0;
  // With WNOHANG, 0 means that the child has not ended yet, so it is still waiting for the lock.
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the exclusive hold did not wait";
  a.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the exclusive hold did not wait for the second";
  b.reset();
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace witness::platform
