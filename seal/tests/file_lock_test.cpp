#include "seal/store/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "seal/core/refused.h"
#include "seal/platform/close_wait.h"
#include "seal/platform/file_io.h"
#include "seal/store/lock_folders.h"
#include "seal/tests/lock_child.h"
#include "seal/tests/scratch_folder.h"

namespace seal {
namespace {

namespace fs = std::filesystem;
using testing::LockChild;
using testing::ScratchFolder;
using testing::write_text;

TEST(Exclusive, MakesTheFileAndNotesNoHolderOutsideAStoreLockFolder) {
  ScratchFolder dir;
  const fs::path path = dir / "some.lock";
  {
    FileLock lock = exclusive(path);
    EXPECT_TRUE(lock.held());
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_FALSE(fs::exists(holder_file(path)));
  }
  EXPECT_TRUE(fs::exists(path));  // lock files stay
}

TEST(Exclusive, NeverThroughALink) {
  ScratchFolder dir;
  fs::create_symlink(dir / "elsewhere", dir / "link.lock");
  EXPECT_THROW(exclusive(dir / "link.lock"), std::system_error);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  write_text(dir / "real", "");
  fs::create_symlink(dir / "real", dir / "link2.lock");
  EXPECT_THROW(if_present(dir / "link2.lock"), std::system_error);
}

TEST(Exclusive, APipeAtTheNameIsRefusedAndNeverWaitedOn) {
  ScratchFolder dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.lock").c_str(), 0644), 0);
  EXPECT_THROW(exclusive(dir / "pipe.lock"), Refused);
  EXPECT_THROW(if_present(dir / "pipe.lock"), Refused);
}

TEST(Exclusive, TimeoutWithoutAHolderRecordNamesNobody) {
  ScratchFolder dir;
  const fs::path path = dir / "plain.lock";
  FileLock first = exclusive(path);
  try {
    exclusive(path, {.timeout = 0.01});
    FAIL();
  } catch (const LockTimeout& e) {
    EXPECT_EQ(std::string(e.what()), "could not lock " + path.string() + " within 0.01 seconds");
    EXPECT_FALSE(e.holder);
  }
  first.release();
  EXPECT_FALSE(first.held());
  EXPECT_TRUE(exclusive(path, {.timeout = 0.0}).held());
}

TEST(Exclusive, WaitsAboutAsLongAsAsked) {
  ScratchFolder dir;
  const fs::path path = dir / "timed.lock";
  FileLock first = exclusive(path);
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(exclusive(path, {.timeout = 0.1}), LockTimeout);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.1);
  EXPECT_LT(waited, 2.0);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(CloseWait, AnotherOpenClosedEndsTheWait) {
  ScratchFolder dir;
  const fs::path path = dir / "watched.lock";
  write_text(path, "");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    CloseWait closes(fd);
#ifdef __linux__
    EXPECT_TRUE(closes.watching());
#endif
    std::thread closer([&] { ::close(::open(path.c_str(), O_RDWR | O_CLOEXEC)); });
    const auto start = std::chrono::steady_clock::now();
    if (closes.watching()) closes.wait(120.0);
    closer.join();
    EXPECT_LT(seconds_since(start), 60.0);
  }
  ::close(fd);
}

// However the holder lets go, a waiter gets the lock: by its close, by its exit when killed,
// and by an unlock that closes nothing since a child of the holder shares its open file (no
// close is reported then; the lock is had while that child still holds the file open).
TEST(Exclusive, AWaiterGetsTheLockHoweverTheHolderLetsGo) {
  enum class LetsGo { release, killed, unlock_while_shared };
  for (LetsGo way : {LetsGo::release, LetsGo::killed, LetsGo::unlock_while_shared}) {
    ScratchFolder dir;
    const fs::path path = dir / "held.lock";
    int sharer_go[2];
    ASSERT_EQ(::pipe(sharer_go), 0);
    LockChild child([&](const LockChild::Channel& channel) {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || lock_now(fd) != 0) throw std::runtime_error("not held");
      channel.ready();
      channel.wait_for_parent();
      if (way == LetsGo::unlock_while_shared) {
        const pid_t sharer = ::fork();
        if (sharer == 0) {
          char c;
          (void)!::read(sharer_go[0], &c, 1);  // the file stays open until the test has the lock
          ::_exit(0);
        }
        unlock(fd);
        ::waitpid(sharer, nullptr, 0);
      } else {
        ::close(fd);
      }
    });
    ASSERT_TRUE(child.wait_ready());
    std::thread letting_go([&] {
      if (way == LetsGo::killed)
        child.kill_now();
      else
        EXPECT_EQ(child.release_and_wait(), 0);
    });
    FileLock lock = exclusive(path, {.timeout = 60.0});
    EXPECT_TRUE(lock.held());
    (void)!::write(sharer_go[1], "g", 1);
    letting_go.join();
    ::close(sharer_go[0]);
    ::close(sharer_go[1]);
  }
}

TEST(IfPresent, AMissingFileRunsWithNoLockAndIsNotMade) {
  ScratchFolder dir;
  FileLock lock = if_present(dir / "absent.lock");
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(fs::exists(dir / "absent.lock"));
  // Even while "held", another taker is not held up by it.
  EXPECT_FALSE(if_present(dir / "absent.lock", {.timeout = 0.0}).held());
}

TEST(IfPresent, LocksAFileThatIsThereEvenWhenOnlyReadable) {
  ScratchFolder dir;
  const fs::path path = dir / "ro.lock";
  write_text(path, "");
  fs::permissions(path, fs::perms::owner_read);
  LockChild child([&](const LockChild::Channel& channel) {
    FileLock lock = if_present(path);
    if (!lock.held()) throw std::runtime_error("not held");
    channel.ready();
    channel.wait_for_parent();
  });
  ASSERT_TRUE(child.wait_ready());
  EXPECT_THROW(exclusive(path, {.timeout = 0.02}), LockTimeout);
  EXPECT_EQ(child.release_and_wait(), 0);
}

TEST(IfPresentUnlessAbandoned, AnEventSetAlreadyFailsAtOnce) {
  ScratchFolder dir;
  const fs::path path = dir / "x.lock";
  write_text(path, "");
  try {
    if_present_unless_abandoned(path, {.abandoned = [] { return true; }, .timeout = 30.0});
    FAIL();
  } catch (const Abandoned& e) {
    EXPECT_EQ(std::string(e.what()), "the caller stopped waiting, so " + path.string() + " was not locked");
  }
}

TEST(IfPresentUnlessAbandoned, WithoutAnEventItIsIfPresent) {
  ScratchFolder dir;
  EXPECT_FALSE(if_present_unless_abandoned(dir / "none.lock").held());
  write_text(dir / "some.lock", "");
  EXPECT_TRUE(if_present_unless_abandoned(dir / "some.lock").held());
}

// Waits on a store lock (with a holder record) that a child holds as "gate".
class AbandonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path store = dir / "store";
    fs::create_directories(store);
    lock_path = store_lock_path(store);
    make_locks_folder(lock_path.parent_path());
    child = std::make_unique<LockChild>([&](const LockChild::Channel& channel) {
      set_role("gate");
      FileLock lock = exclusive(lock_path);
      channel.ready();
      channel.wait_for_parent();
    });
    ASSERT_TRUE(child->wait_ready());
  }
  void TearDown() override { EXPECT_EQ(child->release_and_wait(), 0); }

  ScratchFolder dir;
  LocksKeptIn kept{dir.path()};
  fs::path lock_path;
  std::unique_ptr<LockChild> child;
};

TEST_F(AbandonTest, TheWholeWaitRunsOutWithTheHoldersRecordButNotItsWords) {
  try {
    if_present_unless_abandoned(lock_path, {.abandoned = [] { return false; }, .timeout = 0.2});
    FAIL();
  } catch (const LockTimeout& e) {
    EXPECT_EQ(std::string(e.what()), "could not lock " + lock_path.string() + " within 0.2 seconds");
    ASSERT_TRUE(e.holder);
    EXPECT_EQ(e.holder->pid, child->pid());
    EXPECT_EQ(e.holder->role, "gate");
  }
}

TEST_F(AbandonTest, AnEventSetWhileWaitingStopsTheWait) {
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(if_present_unless_abandoned(lock_path, {.abandoned = [&] { return stop.load(); }, .timeout = 30.0}),
               Abandoned);
  setter.join();
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(waited, 5.0);
}

}  // namespace
}  // namespace seal
