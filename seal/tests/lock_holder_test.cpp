#include "seal/store/lock_holder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "seal/core/sha256.h"
#include "seal/platform/link_safety.h"
#include "seal/store/lock_folders.h"
#include "seal/tests/scratch_folder.h"

namespace seal {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

// A scratch folder whose lock files keep their records in its own lock folder, made here, so
// no test reaches the user's lock folder.
class LockPlace {
 public:
  LockPlace() { fs::create_directory(kept_.folder()); }
  const fs::path& path() const { return dir_.path(); }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  const fs::path& locks() const { return kept_.folder(); }

 private:
  ScratchFolder dir_;
  LocksKeptIn kept_{dir_.path()};
};

TEST(SecondsText, WrittenAsTheNumberWasGiven) {
  // Expected values are Python's repr of the same floats.
  const std::pair<double, const char*> cases[] = {
      {30.0, "30.0"},
      {1.5, "1.5"},
      {0.05, "0.05"},
      {0.0, "0.0"},
      {0.2, "0.2"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1e16, "1e+16"},
      {123456789.0, "123456789.0"},
      {1765718000.123, "1765718000.123"},
      {-2.5, "-2.5"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(seconds_text(value), text) << text;
}

TEST(HolderRecord, TextIsTheFixedLayout) {
  // python3: json.dumps({"pid": 12, "role": "wä", "since": round(1765718000.12345, 3)})
  EXPECT_EQ(holder_record_text(12, std::string("w\xc3\xa4"), 1765718000.12345),
            R"({"pid": 12, "role": "w\u00e4", "since": 1765718000.123})");
  EXPECT_EQ(holder_record_text(7, std::nullopt, 1700000000.0), R"({"pid": 7, "role": null, "since": 1700000000.0})");
}

TEST(HolderRecord, ReadingBackTakesOnlyWhatIsUsable) {
  struct Case {
    const char* text;
    std::optional<HolderRecord> expected;
  };
  const std::string role41(41, 'a');
  const std::string role40(40, 'a');
  const Case cases[] = {
      {R"({"pid": 5, "role": "watcher", "since": 1.5})", HolderRecord{5, "watcher", 1.5}},
      {R"({"pid": 5, "role": "hook run 2"})", HolderRecord{5, "hook run 2", std::nullopt}},
      {R"({"pid": 5, "role": "restore-drill", "since": 3})", HolderRecord{5, std::nullopt, 3.0}},
      {R"({"pid": 5, "role": "   "})", HolderRecord{5, std::nullopt, std::nullopt}},
      {R"({"pid": 5, "role": ""})", HolderRecord{5, std::nullopt, std::nullopt}},
      {R"({"pid": 5, "role": 7, "since": "now"})", HolderRecord{5, std::nullopt, std::nullopt}},
      {R"({"pid": 5, "role": "w\u00e4"})", HolderRecord{5, std::nullopt, std::nullopt}},
      {R"({"pid": 5, "since": true})", HolderRecord{5, std::nullopt, std::nullopt}},
      {R"({"pid": true, "role": "watcher"})", std::nullopt},
      {R"({"pid": 5.0})", std::nullopt},
      {R"({"pid": "5"})", std::nullopt},
      {R"({"role": "watcher"})", std::nullopt},
      {R"([5])", std::nullopt},
      {R"({"pid": 5)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_holder_record(c.text), c.expected) << c.text;
  EXPECT_EQ(parse_holder_record(R"({"pid": 1, "role": ")" + role40 + "\"}")->role, role40);
  EXPECT_EQ(parse_holder_record(R"({"pid": 1, "role": ")" + role41 + "\"}")->role, std::nullopt);
}

TEST(HolderWords, WithAndWithoutARole) {
  EXPECT_EQ(holder_words({42, "watcher", std::nullopt}), "process 42 (watcher)");
  EXPECT_EQ(holder_words({42, std::nullopt, 1.0}), "process 42");
}

TEST(HolderFile, NamedByTheLockFilesRealPath) {
  LockPlace dir;
  write_text(dir / "a.lock", "");
  fs::create_directory(dir / "sub");
  // A lock file kept among other files has its record in the lock folder, never beside it.
  const fs::path expected = dir.locks() / (sha256_hex(fs::canonical(dir / "a.lock").string()) + ".holder");
  EXPECT_EQ(holder_file(dir / "a.lock"), expected);
  EXPECT_EQ(holder_file(dir / "sub" / ".." / "a.lock").filename(), expected.filename());
  // A store's lock file, in the lock folder, has it beside it.
  write_text(dir.locks() / "s.lock", "");
  EXPECT_EQ(holder_file(dir.locks() / "s.lock"),
            dir.locks() / (sha256_hex(fs::canonical(dir.locks() / "s.lock").string()) + ".holder"));
}

TEST(NotingHolder, WritesAPrivateRecordAndTakesItAway) {
  LockPlace dir;
  const fs::path lock = dir / "s.lock";
  write_text(lock, "");
  set_role("command");
  {
    HolderNote note = noting_holder(lock);
    EXPECT_TRUE(note.written());
    EXPECT_EQ(look(holder_file(lock))->mode, 0600u);
    auto record = read_holder(lock);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, ::getpid());
    EXPECT_EQ(record->role, "command");
  }
  set_role(std::nullopt);
  EXPECT_FALSE(fs::exists(holder_file(lock)));
  EXPECT_EQ(read_holder(lock), std::nullopt);
}

TEST(NotingHolder, ALeftoverRecordIsReplacedAndMadePrivate) {
  LockPlace dir;
  const fs::path lock = dir / "s.lock";
  write_text(lock, "");
  write_text(holder_file(lock), std::string(600, 'x'));
  fs::permissions(holder_file(lock), fs::perms::all);
  HolderNote note = noting_holder(lock);
  EXPECT_EQ(look(holder_file(lock))->mode, 0600u);
  ASSERT_TRUE(read_holder(lock));
  EXPECT_EQ(read_holder(lock)->pid, ::getpid());
}

TEST(NotingHolder, NeverMakesTheFolderNorWritesThroughALinkOrIntoAFolder) {
  LockPlace dir;
  { HolderNote note = noting_holder(dir / "missing" / "s.lock"); }
  EXPECT_FALSE(fs::exists(dir / "missing"));
  {
    // A lock folder that is not there is not made for a record.
    ScratchFolder bare;
    LocksKeptIn kept{bare.path()};
    write_text(bare / "s.lock", "");
    HolderNote note = noting_holder(bare / "s.lock");
    EXPECT_FALSE(note.written());
    EXPECT_FALSE(fs::exists(kept.folder()));
  }

  const fs::path lock = dir / "s.lock";
  write_text(lock, "");
  fs::create_symlink(dir / "target", holder_file(lock));
  {
    HolderNote note = noting_holder(lock);
    EXPECT_FALSE(note.written());
  }
  EXPECT_FALSE(fs::exists(dir / "target"));
  EXPECT_TRUE(fs::is_symlink(holder_file(lock)));  // left alone

  const fs::path lock2 = dir / "t.lock";
  write_text(lock2, "");
  fs::create_directory(holder_file(lock2));
  {
    HolderNote note = noting_holder(lock2);
    EXPECT_FALSE(note.written());
  }
  EXPECT_TRUE(fs::is_directory(holder_file(lock2)));

  const fs::path lock3 = dir / "u.lock";
  write_text(lock3, "");
  ASSERT_EQ(::mkfifo(holder_file(lock3).c_str(), 0600), 0);
  HolderNote note = noting_holder(lock3);  // does not wait for a reader
  EXPECT_FALSE(note.written());
}

TEST(ReadHolder, NothingUnreadableOrTooLong) {
  LockPlace dir;
  const fs::path lock = dir / "s.lock";
  write_text(lock, "");
  EXPECT_EQ(read_holder(lock), std::nullopt);
  // Only 512 bytes are read: a longer record is cut and cannot be read.
  write_text(holder_file(lock), R"({"since": 1.)" + std::string(600, '0') + R"(, "pid": 5})");
  EXPECT_EQ(read_holder(lock), std::nullopt);
  write_text(holder_file(lock), R"({"since": 1.)" + std::string(400, '0') + R"(, "pid": 5})");
  ASSERT_TRUE(read_holder(lock));
  EXPECT_EQ(read_holder(lock)->pid, 5);
  fs::remove(holder_file(lock));
  write_text(dir / "elsewhere", R"({"pid": 5})");
  fs::create_symlink(dir / "elsewhere", holder_file(lock));
  EXPECT_EQ(read_holder(lock), std::nullopt);
}

TEST(Roles, TheThreadsWordWinsForItsBlock) {
  set_role("watcher");
  EXPECT_EQ(current_role(), "watcher");
  {
    ActingAs outer = acting_as("hook");
    EXPECT_EQ(current_role(), "hook");
    std::thread other([] { EXPECT_EQ(current_role(), "watcher"); });
    other.join();
    {
      ActingAs inner = acting_as(std::nullopt);
      EXPECT_EQ(current_role(), "watcher");
    }
    EXPECT_EQ(current_role(), "hook");
  }
  EXPECT_EQ(current_role(), "watcher");
  set_role(std::nullopt);
  EXPECT_EQ(current_role(), std::nullopt);
}

}  // namespace
}  // namespace seal
