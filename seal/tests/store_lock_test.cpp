/*
 * Tests the store's lock between processes and threads, the folder its lock files live in, and the
 * path and error rules of other platforms. Where a second process is needed, a LockChild runs a
 * body there: it calls ready, usually once it holds the lock, then waits until the parent releases
 * or kills it, so the parent must see wait_ready succeed before it relies on the lock being busy.
 * LocksKeptIn moves the locks of stores below a scratch folder into that folder while it is
 * registered. The last tests pass made-up values to the detail functions, so Windows and macOS
 * rules are checked on any host.
 */
#include "seal/store/store_lock.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "seal/core/sha256.h"
#include "seal/tests/lock_child.h"
#include "seal/tests/scratch_folder.h"

namespace seal {
namespace {

namespace fs = std::filesystem;
using testing::LockChild;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

// Stores in these tests keep their locks in the test's own folder, never the user's.
class StoreLockTest : public ::testing::Test {
 protected:
  // The order of these members matters: kept registers dir's path, so dir must be built first, and
  // as destruction runs backwards the registration ends before dir goes.
  ScratchFolder dir;
  LocksKeptIn kept{dir.path()};
  fs::path store = dir / "store";
};

// The entry must exist, since the result of look is dereferenced unchecked. Callers compare the
// mode with bare permission bits such as 0700.
std::uint32_t looked_mode(const fs::path& path) { return look(path)->mode; }

TEST_F(StoreLockTest, FirstHoldMakesLockFolderAndStoreFolderPrivate) {
  // The mask is fixed so that the default mode is known: 0777 without 022 is 0755, which the check
  // on the store's parent relies on. It belongs to the whole process, so it is put back right
  // after the hold.
  mode_t old_mask = ::umask(022);
  {
    StoreLock lock = hold_store_lock(store / "deeper");
    EXPECT_EQ(lock.lock_file().parent_path(), kept.folder());
    EXPECT_FALSE(lock.holds_old_lock_file());
  }
  ::umask(old_mask);
  EXPECT_EQ(looked_mode(kept.folder()), 0700u);
  EXPECT_EQ(looked_mode(store / "deeper"), 0700u);
  EXPECT_EQ(looked_mode(store), 0755u);  // the folders above keep the system's default
  // The hold ended with the block above, so this also shows that the lock file outlasts it.
  EXPECT_TRUE(fs::exists(store_lock_path(store / "deeper")));
  EXPECT_FALSE(fs::exists(store / "deeper" / "ledger.lock"));  // never made
}

TEST_F(StoreLockTest, LockFileIsNamedByTheRealPathWhateverPathWasGiven) {
  fs::create_directories(store);
  fs::create_directory_symlink(store, dir / "via_link");
  // canonical fails on a missing path, so the store is made first. It also resolves links in the
  // scratch folder's own path.
  const fs::path real = fs::canonical(store);
  const fs::path expected = kept.folder() / (sha256_hex(real.string()) + ".lock");

  EXPECT_EQ(store_lock_path(store), expected);
  EXPECT_EQ(store_lock_path(dir / "via_link"), expected);
  // "sub" is never made, so the path has to be resolved even where a part of it does not exist.
  EXPECT_EQ(store_lock_path(dir / "." / "store" / "sub" / ".."), expected);
  const fs::path old_cwd = fs::current_path();
  // A relative path depends on the working folder, which the whole process shares; it is put back
  // before the next check.
  fs::current_path(dir.path());
  EXPECT_EQ(store_lock_path("store"), expected);
  fs::current_path(old_cwd);
  EXPECT_NE(store_lock_path(dir / "other"), expected);
}

TEST_F(StoreLockTest, SecondProcessTimesOutNamingTheHolder) {
  LockChild child([&](const LockChild::Channel& channel) {
    // The role is set in the child's process, and the parent reads it back below from the holder
    // record.
    set_role("watcher");
    StoreLock lock = hold_store_lock(store);
    channel.ready();
    channel.wait_for_parent();
  });
  ASSERT_TRUE(child.wait_ready());
  const fs::path lock_file = store_lock_path(store);

  // The holder record exists only while held, private to the user.
  const fs::path holder = holder_file(lock_file);
  ASSERT_TRUE(fs::exists(holder));
  EXPECT_EQ(looked_mode(holder), 0600u);

  try {
    // The child keeps the lock until released, so this call must use up its 0.2 seconds and throw;
    // the message repeats that limit.
    hold_store_lock(store, 0.2);
    FAIL() << "the lock was had twice";
  } catch (const LockTimeout& e) {
    EXPECT_EQ(std::string(e.what()), "could not lock " + lock_file.string() + " within 0.2 seconds; process " +
                                         std::to_string(child.pid()) + " (watcher) held it");
    ASSERT_TRUE(e.holder);
    EXPECT_EQ(e.holder->pid, child.pid());
    EXPECT_EQ(e.holder->role, "watcher");
    ASSERT_TRUE(e.holder->since);
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // since counts seconds from the Unix epoch. A value in milliseconds would be about a thousand
    // times too large and fall far outside the 60-second margin.
    EXPECT_NEAR(*e.holder->since, now, 60.0);
  }
  EXPECT_EQ(child.release_and_wait(), 0);
  EXPECT_FALSE(fs::exists(holder));
  // With a limit of 0.0 there is no time to wait, so this passes only if the child's exit left the
  // lock free.
  StoreLock again = hold_store_lock(store, 0.0);  // had at once now
}

TEST_F(StoreLockTest, WaiterTakesTheLockSoonAfterItIsLetGo) {
  LockChild child([&](const LockChild::Channel& channel) {
    StoreLock lock = hold_store_lock(store);
    channel.ready();
    channel.wait_for_parent();
  });
  ASSERT_TRUE(child.wait_ready());
  // Atomic because the waiter thread sets it while this thread reads it.
  std::atomic<bool> had{false};
  std::thread waiter([&] {
    StoreLock lock = hold_store_lock(store, 10.0);
    had = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A slow start cannot fail this check: a waiter that has not begun also leaves had false. Only a
  // lock given out while the child still holds it can.
  EXPECT_FALSE(had);
  EXPECT_EQ(child.release_and_wait(), 0);
  // The join comes before the last read of had, so the waiter has finished by then.
  waiter.join();
  EXPECT_TRUE(had);
}

TEST_F(StoreLockTest, AHolderThatDiesLeavesNoStuckLock) {
  LockChild child([&](const LockChild::Channel& channel) {
    set_role("hook");
    StoreLock lock = hold_store_lock(store);
    channel.ready();
    channel.wait_for_parent();
  });
  ASSERT_TRUE(child.wait_ready());
  // A killed process runs no destructors, so its StoreLock never lets go by itself. The hold
  // below, with no time to wait, works only because the system drops a dead process's lock.
  child.kill_now();
  StoreLock lock = hold_store_lock(store, 0.0);
  // A record the dead holder left is replaced by ours while we hold the lock.
  auto record = read_holder(lock.lock_file());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pid, ::getpid());
}

TEST_F(StoreLockTest, WritersInSeveralProcessesTakeTurns) {
  // Each process adds to a counter in a read-then-write that only the lock keeps whole.
  const fs::path counter = dir / "counter";
  write_text(counter, "0");
  constexpr int PROCESSES = 4;
  constexpr int ROUNDS = 100;
  std::vector<std::unique_ptr<LockChild>> children;
  for (int p = 0; p < PROCESSES; ++p) {
    children.push_back(std::make_unique<LockChild>([&](const LockChild::Channel& channel) {
      // Ready is sent before any lock is taken here, unlike in the tests above, so the children
      // compete freely for their turns.
      channel.ready();
      for (int i = 0; i < ROUNDS; ++i) {
        StoreLock lock = hold_store_lock(store);
        // Without the lock two processes could both read 7 and both write 8, and one addition
        // would be lost. The lock is taken anew in each round and lives to the end of the loop
        // body, so it covers both the read and the write.
        int n = std::stoi(read_text(counter));
        write_text(counter, std::to_string(n + 1));
      }
      channel.wait_for_parent();
    }));
  }
  for (auto& c : children) ASSERT_TRUE(c->wait_ready());
  // An exit code of 0 from each child means its rounds are done, so the counter read next is
  // final: 4 processes times 100 rounds is 400.
  for (auto& c : children) EXPECT_EQ(c->release_and_wait(), 0);
  EXPECT_EQ(read_text(counter), std::to_string(PROCESSES * ROUNDS));
}

TEST_F(StoreLockTest, ThreadsExcludeEachOtherAndTheLockIsNotReentrant) {
  StoreLock lock = hold_store_lock(store);
  try {
    // The second hold on the same thread is refused like a stranger's, and the message names this
    // very process as the holder. Code that already has the lock must not ask for it again.
    hold_store_lock(store, 0.0);
    FAIL() << "the same thread had the lock twice";
  } catch (const LockTimeout& e) {
    EXPECT_NE(std::string(e.what()).find(" within 0.0 seconds; process " + std::to_string(::getpid())),
              std::string::npos)
        << e.what();
  }
  // A lock owned by the process as a whole, as POSIX record locks are, would not keep out a second
  // thread of that process; this one must.
  std::thread other([&] { EXPECT_THROW(hold_store_lock(store, 0.05), LockTimeout); });
  other.join();
}

TEST_F(StoreLockTest, AnOldInStoreLockFileIsHeldTooButNeverMade) {
  fs::create_directories(store);
  // The old file has to be there before the child takes its hold, because a hold never makes it.
  write_text(store / "ledger.lock", "");
  LockChild child([&](const LockChild::Channel& channel) {
    StoreLock lock = hold_store_lock(store);
    // A failed EXPECT in the child's process would not count in the parent's test, so the child
    // throws instead, before it sends ready.
    if (!lock.holds_old_lock_file()) throw std::runtime_error("old lock file not held");
    channel.ready();
    channel.wait_for_parent();
  });
  ASSERT_TRUE(child.wait_ready());
  // The old lock file alone is busy too, as an older writer would find it.
  EXPECT_THROW(if_present(store / "ledger.lock", {.timeout = 0.05}), LockTimeout);
  EXPECT_EQ(child.release_and_wait(), 0);
  // No holder record is kept for the old lock file.
  EXPECT_EQ(read_holder(store / "ledger.lock"), std::nullopt);
}

TEST_F(StoreLockTest, AnUnusableLockFolderStopsEverythingBeforeTheStoreIsMade) {
  fs::create_directories(kept.folder());
  // permissions sets the mode outright, whatever the umask: 0770 here, where the group's write bit
  // is what gets the folder refused.
  fs::permissions(kept.folder(), fs::perms::owner_all | fs::perms::group_all);
  try {
    hold_store_lock(store);
    FAIL();
  } catch (const LockFolderUnusable& e) {
    EXPECT_EQ(std::string(e.what()), "the lock folder " + kept.folder().string() +
                                         " can be written by other users, so no lock was "
                                         "taken and nothing was written");
  }
  // The store's folder would have been made by a successful hold, so its absence shows that the
  // lock folder is judged first.
  EXPECT_FALSE(fs::exists(store));
}

TEST(LocksKeptIn, StoresInsideUseTheFoldersSealLocksAndOnlyWhileRegistered) {
  ScratchFolder dir;
  const fs::path store = dir / "copy" / "store";
  // Only the path is worked out, before anything is registered; no lock is taken in the user's own
  // folder.
  const fs::path user_lock = store_lock_path(store);
  EXPECT_EQ(user_lock.parent_path(), locks_folder());
  {
    LocksKeptIn kept = locks_kept_in(dir.path());
    EXPECT_EQ(kept.folder(), fs::canonical(dir.path()) / "seal-locks");
    EXPECT_EQ(store_lock_path(store).parent_path(), kept.folder());
    // The file name comes from the store's path alone, so registering a folder moves the lock file
    // but does not rename it.
    EXPECT_EQ(store_lock_path(store).filename(), user_lock.filename());
    // The folder itself is not inside itself.
    EXPECT_EQ(store_lock_path(dir.path()).parent_path(), locks_folder());
  }
  EXPECT_EQ(store_lock_path(store), user_lock);
}

TEST(LocksKeptIn, OverlappingRegistrationsAreRefused) {
  ScratchFolder dir;
  fs::create_directories(dir / "outer" / "inner");
  fs::create_directories(dir / "outer2");
  LocksKeptIn outer = locks_kept_in(dir / "outer");
  // The three ways to overlap the registered folder: the same folder, one inside it, and one that
  // holds it.
  for (const fs::path& again : {dir / "outer", dir / "outer" / "inner", dir.path()}) {
    try {
      LocksKeptIn twice(again);
      // ADD_FAILURE lets the loop go on to the next path, where FAIL would leave the test.
      ADD_FAILURE() << again;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), again.string() +
                                           " is, or is inside or holds, a folder whose stores already "
                                           "keep their locks apart; no lock folder was changed");
    }
  }
  // A sibling whose name merely begins the same way is no overlap.
  LocksKeptIn sibling(dir / "outer2");
  EXPECT_EQ(store_lock_path(dir / "outer2" / "s").parent_path(), sibling.folder());
  EXPECT_EQ(store_lock_path(dir / "outer" / "s").parent_path(), outer.folder());
}

TEST(LocksKeptIn, TheFolderMustBeTheUsersOwn) {
  ScratchFolder dir;
  fs::create_directory(dir / "open");
  fs::permissions(dir / "open", fs::perms::all);
  // Had the refused folder stayed registered, the registration below would fail as an overlap,
  // since dir.path() holds "open".
  EXPECT_THROW(LocksKeptIn(dir / "open"), LockFolderUnusable);
  // After a refusal nothing stays registered.
  LocksKeptIn fine(dir.path());
}

TEST(LocksFolder, ComesFromTheUserDatabaseNotTheEnvironment) {
  const char* old_home = std::getenv("HOME");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  std::string saved = old_home ? old_home : "";
  ::setenv("HOME", "/nonexistent-home", 1);
  fs::path folder = locks_folder();
  // Done before the ASSERT below, which could leave the test early with the false HOME still set.
  if (old_home) ::setenv("HOME", saved.c_str(), 1);
  struct passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(folder, fs::path(entry->pw_dir) / ".pelorin-seal" / "locks");
}

TEST(MakeLocksFolder, MakesBothLevelsPrivateAndKeepsExistingOnes) {
  ScratchFolder dir;
  mode_t old_mask = ::umask(022);
  // None of these folders exists yet. The last two must come out private, while "home" gets the
  // default mode, 0755 under the mask set above.
  const fs::path folder = dir / "home" / "deep" / ".pelorin-seal" / "locks";
  EXPECT_EQ(make_locks_folder(folder), folder);
  ::umask(old_mask);
  EXPECT_EQ(looked_mode(folder), 0700u);
  EXPECT_EQ(looked_mode(folder.parent_path()), 0700u);
  EXPECT_EQ(looked_mode(dir / "home"), 0755u);
  // This makes the mode 0750. The group may read but not write, so the folder is accepted and its
  // mode is left as it is, not tightened to 0700.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(make_locks_folder(folder), folder);  // readable by others is fine
  EXPECT_EQ(looked_mode(folder), 0750u);
}

TEST(MakeLocksFolder, RefusesFoldersThatAreNotTheUsersOwn) {
  ScratchFolder dir;
  auto sentence = [](const fs::path& f, const std::string& why) {
    return "the lock folder " + f.string() + " " + why + ", so no lock was taken and nothing was written";
  };
  // Returns "made" when nothing is thrown, so a folder wrongly accepted shows up as a plain
  // mismatch of sentences.
  auto refusal = [](const fs::path& folder) -> std::string {
    try {
      make_locks_folder(folder);
    } catch (const LockFolderUnusable& e) {
      return e.what();
    }
    return "made";
  };

  // Group-writable.
  fs::create_directories(dir / "a" / "locks");
  fs::permissions(dir / "a" / "locks", fs::perms::owner_all | fs::perms::group_write);
  EXPECT_EQ(refusal(dir / "a" / "locks"), sentence(dir / "a" / "locks", "can be written by other users"));
  // The folder above is checked first.
  fs::create_directories(dir / "b" / "locks");
  // Only the upper folder is writable by others (0702). The sentence must therefore name "b" and
  // not "b/locks".
  fs::permissions(dir / "b", fs::perms::owner_all | fs::perms::others_write);
  EXPECT_EQ(refusal(dir / "b" / "locks"), sentence(dir / "b", "can be written by other users"));
  // A symbolic link, even to a good folder, and a file.
  fs::create_directories(dir / "c" / "real");
  // The link's target would pass by itself, so the refusal shows that the link is looked at and
  // not followed.
  fs::create_directory_symlink(dir / "c" / "real", dir / "c" / "locks");
  EXPECT_EQ(refusal(dir / "c" / "locks"), sentence(dir / "c" / "locks", "is not a plain folder (a link or a file)"));
  fs::create_directories(dir / "d");
  write_text(dir / "d" / "locks", "");
  EXPECT_EQ(refusal(dir / "d" / "locks"), sentence(dir / "d" / "locks", "is not a plain folder (a link or a file)"));
  // Cannot be made at all.
  write_text(dir / "e", "");
  // Here "e" is a file, so nothing can be made below it. rfind with position 0 tests for a prefix,
  // leaving out the system's own error text at the end.
  EXPECT_EQ(refusal(dir / "e" / "x" / "locks")
                .rfind("the lock folder " + (dir / "e" / "x" / "locks").string() + " cannot be made: ", 0),
            0u);
  // Another user's.
  if (::geteuid() == 0) {
    fs::create_directories(dir / "f" / "locks");
    // Giving a folder to another user needs root, hence the check around this. Id 4242 is simply
    // not root's 0.
    ASSERT_EQ(::chown((dir / "f" / "locks").c_str(), 4242, 4242), 0);
    EXPECT_EQ(refusal(dir / "f" / "locks"), sentence(dir / "f" / "locks", "belongs to another user"));
  }
}

TEST(OwnFolderProblem, RulesOverMadeUpStatuses) {
  const fs::path f = "/x/locks";
  // Builds a status without touching the disk, so owners, modes and Windows attributes can be
  // combined freely on any host.
  auto status = [](EntryType type, std::uint32_t mode, std::uint32_t owner, std::uint32_t attributes = 0) {
    FileStatus s;
    s.type = type;
    s.mode = mode;
    s.owner = owner;
    s.attributes = attributes;
    return std::optional<FileStatus>(s);
  };
  const std::string tail = ", so no lock was taken and nothing was written";
  std::error_code none;
  // The 7 is the user's own id, to be matched against the status's owner; the last argument says
  // whether owners and modes count at all.
  EXPECT_EQ(detail::own_folder_problem(f, status(EntryType::directory, 0700, 7), none, 7, true), std::nullopt);
  EXPECT_EQ(detail::own_folder_problem(f, status(EntryType::directory, 0700, 8), none, 7, true),
            "the lock folder /x/locks belongs to another user" + tail);
  // In 0702 the final 2 is the write bit for others, enough for a refusal although the owner is
  // right.
  EXPECT_EQ(detail::own_folder_problem(f, status(EntryType::directory, 0702, 7), none, 7, true),
            "the lock folder /x/locks can be written by other users" + tail);
  // Windows: owners and modes are not asked; a junction is refused.
  EXPECT_EQ(detail::own_folder_problem(f, status(EntryType::directory, 0777, 8), none, 7, false), std::nullopt);
  // The type still says directory, so only the attribute bit gives the junction away.
  EXPECT_EQ(detail::own_folder_problem(f, status(EntryType::directory, 0, 0, REPARSE_POINT | 0x10), none, 7, false),
            "the lock folder /x/locks is a junction or another reparse point" + tail);
  // With no status to judge, the error decides, and its sentence ends with the system's message in
  // place of the usual tail.
  EXPECT_EQ(detail::own_folder_problem(f, std::nullopt, std::make_error_code(std::errc::permission_denied), 7, true),
            "the lock folder /x/locks cannot be read: Permission denied");
}

TEST(LockPlatform, WindowsAndMacPathKeys) {
  using detail::lock_key;
  using detail::PathRules;
  EXPECT_EQ(lock_key("/Users/Ann/Store", PathRules::posix), "/Users/Ann/Store");
  // Case is folded for macOS, so two spellings of one folder that differ only in case share a
  // lock.
  EXPECT_EQ(lock_key("/Users/Ann/Store", PathRules::macos), "/users/ann/store");
  EXPECT_EQ(lock_key("C:/Users/ANN/Störe", PathRules::windows), "c:\\users\\ann\\störe");
  EXPECT_EQ(lock_key("C:\\Users\\Ann", PathRules::windows), lock_key("c:/users/ann", PathRules::windows));
}

TEST(LockPlatform, WindowsLockFolder) {
  using detail::windows_locks_folder;
  // A local folder that is given wins over the home folder, which is then not used.
  EXPECT_EQ(windows_locks_folder(std::string("D:/Local"), "C:/Users/ann"),
            fs::path("D:/Local") / "pelorin-seal" / "locks");
  EXPECT_EQ(windows_locks_folder(std::string(""), "C:/Users/ann"),
            fs::path("C:/Users/ann") / "AppData" / "Local" / "pelorin-seal" / "locks");
  // Without a local folder the path is built below the home folder instead.
  EXPECT_EQ(windows_locks_folder(std::nullopt, "C:/Users/ann"),
            fs::path("C:/Users/ann") / "AppData" / "Local" / "pelorin-seal" / "locks");
}

TEST(LockPlatform, WindowsBusyAnswers) {
  // These are error numbers of the Windows C runtime, and the host's own constants would not do:
  // on Linux, for one, 36 means a file name that is too long.
  EXPECT_TRUE(detail::windows_lock_busy(13));  // access denied
  EXPECT_TRUE(detail::windows_lock_busy(36));  // refused to avoid a deadlock
  EXPECT_FALSE(detail::windows_lock_busy(9));  // a bad handle is a failure
  EXPECT_FALSE(detail::windows_lock_busy(0));
}

}  // namespace
}  // namespace seal
