#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/store/sealed_watch.h"
#include "engine_folder_fixture.h"

namespace desktop {
namespace {

using testing::EngineFolderTest;
namespace fs = std::filesystem;

// Another process that opens a sealed copy to read and write, maps it shared, and writes
// through the mapping only when told; it holds the mapping until it is killed. A write
// through a mapping is reported by no write event, only by the open.
class MappingWriter {
 public:
  MappingWriter(const fs::path& file, const std::string& bytes) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      char c = 0;
      const int fd = ::open(file.c_str(), O_RDWR);
      void* map = fd < 0 ? MAP_FAILED : ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (map == MAP_FAILED) ::_exit(1);
      ::close(fd);  // the mapping keeps the file open for writing
      if (::write(ready[1], "r", 1) != 1) ::_exit(1);
      if (::read(go[0], &c, 1) != 1) ::_exit(1);
      for (std::size_t i = 0; i < bytes.size(); ++i) static_cast<char*>(map)[i] = bytes[i];
      if (::write(ready[1], "w", 1) != 1) ::_exit(1);
      while (true) ::pause();
    }
    ready_ = ready[0];
    go_ = go[1];
    char c = 0;
    ok_ = pid_ > 0 && ::read(ready_, &c, 1) == 1 && c == 'r';
  }
  ~MappingWriter() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(ready_);
    ::close(go_);
  }
  bool ok() const { return ok_; }
  bool write_now() {
    char c = 0;
    return ::write(go_, "g", 1) == 1 && ::read(ready_, &c, 1) == 1 && c == 'w';
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
  int go_ = -1;
  bool ok_ = false;
};

class SealedWatchTest : public EngineFolderTest {
 protected:
  void SetUp() override {
    EngineFolderTest::SetUp();
    // As the watcher's run does: it keeps each verify answer.
    settings.keeps_answers = true;
  }
  // One row written by another store object, as another writer would.
  void write_row(const std::string& path, const std::string& text) {
    std::unique_ptr<seal::Store> other = fresh_store(engine());
    seal::write(path, text, seal::StoreRoot(*other));
  }
  seal::Problems check() { return engine_verify(engine(), false, {steady_clock_source(), system_clock()}); }
  WatchCounts counts() {
    ProcessVerifyLock verifying(engine());
    return watch_counts(engine());
  }
  // Whether this system reports changes here; a test of the reports is skipped where not.
  bool reported() { return counts().full > 0; }
  static std::string first(const seal::Problems& problems) {
    return problems.empty() ? std::string("no problem") : problems.front().line();
  }
};

TEST_F(SealedWatchTest, AfterARowIsAddedTheNextCheckOpensOnlyItsNote) {
  for (int i = 0; i < 3; ++i) write_row("n" + std::to_string(i) + ".md", "x");
  EXPECT_TRUE(check().empty());
  if (!reported()) GTEST_SKIP() << "this system reports no changes here";
  EXPECT_TRUE(check().empty());
  WatchCounts now = counts();
  EXPECT_EQ(now.full, 1);
  EXPECT_EQ(now.vouched, 3);
  EXPECT_EQ(now.looked, 0);

  write_row("n3.md", "x");
  write_row("n0.md", "y");
  const seal::Problems after = check();
  EXPECT_TRUE(after.empty()) << first(after);
  now = counts();
  EXPECT_EQ(now.full, 1);
  EXPECT_EQ(now.looked, 2);  // n0.md's new row and n3.md
  EXPECT_EQ(now.vouched, 3 + 2);
}

// Each tampering made right after a check that left notes unopened is caught by the very next
// check, whatever it kept of the file's size and times.
TEST_F(SealedWatchTest, EveryTamperingRightAfterACheckIsCaughtByTheNextCheck) {
  const fs::path notes = root / "sealed" / "notes";
  struct Case {
    const char* what;
    std::function<void()> tamper;
  };
  const std::vector<Case> cases = {
      {"a copy rewritten in place, its size and times put back",
       [&] {
         struct stat before {};
         ASSERT_EQ(::stat((notes / "a/n1.md").c_str(), &before), 0);
         put_at(notes / "a/n1.md", "y");
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, (notes / "a/n1.md").c_str(), times, 0), 0);
       }},
      {"a copy written through a second name outside the store",
       [&] {
         fs::create_hard_link(notes / "a/n1.md", root / "other-name");
         put_at(root / "other-name", "y");
       }},
      {"a copy replaced by another file moved over it",
       [&] {
         put_at(root / "stand-in", "y");
         fs::rename(root / "stand-in", notes / "a/n1.md");
       }},
      {"a copy removed", [&] { fs::remove(notes / "a/n1.md"); }},
      {"a file with no row put beside the copies", [&] { put_at(notes / "a/stray.md", "s"); }},
      {"a file with no row put in a new folder", [&] { put_at(notes / "b/stray.md", "s"); }},
      {"the notes folder moved aside and a changed one put in its place",
       [&] {
         fs::rename(notes, root / "sealed" / "notes-aside");
         fs::copy(root / "sealed" / "notes-aside", notes, fs::copy_options::recursive);
         put_at(notes / "a/n1.md", "y");
       }},
      {"a byte of the ledger's first row changed, its length kept",
       [&] {
         const fs::path ledger = root / "sealed" / "ledger.jsonl";
         std::string bytes = read_at(ledger);
         bytes[bytes.find("n0.md")] = 'm';
         put_at(ledger, bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "sealed");
    fs::remove_all(root / "other-name");
    {
      ProcessVerifyLock verifying(engine());
      kept_verify_store(engine()).forget_kept();
    }
    for (int i = 0; i < 3; ++i) write_row("a/n" + std::to_string(i) + ".md", "x");
    EXPECT_TRUE(check().empty());
    if (!reported()) GTEST_SKIP() << "this system reports no changes here";
    const WatchCounts before = counts();
    EXPECT_TRUE(check().empty());
    ASSERT_GT(counts().vouched, before.vouched);  // that check left the notes unopened
    c.tamper();
    EXPECT_FALSE(check().empty());
    EXPECT_FALSE(check().empty());  // and so does every check after it
  }
}

// A process holding a copy open for writing may change it through a mapping with no report
// of the write: the copy is opened again on every check until nobody holds it.
TEST_F(SealedWatchTest, ACopyHeldOpenForWritingIsOpenedOnEveryCheck) {
  for (int i = 0; i < 3; ++i) write_row("n" + std::to_string(i) + ".md", "x");
  EXPECT_TRUE(check().empty());
  if (!reported()) GTEST_SKIP() << "this system reports no changes here";
  EXPECT_TRUE(check().empty());
  MappingWriter writer(root / "sealed" / "notes" / "n1.md", "y");
  ASSERT_TRUE(writer.ok());
  const WatchCounts before = counts();
  EXPECT_TRUE(check().empty());  // opened again, still the sealed bytes
  EXPECT_TRUE(check().empty());
  EXPECT_EQ(counts().looked, before.looked + 2);
  ASSERT_TRUE(writer.write_now());
  const seal::Problems found = check();
  ASSERT_FALSE(found.empty());
  EXPECT_NE(first(found).find("n1.md"), std::string::npos) << first(found);
}

// A writer that had the copy open before the watch began is found when the watch begins.
TEST_F(SealedWatchTest, AWriterOpenBeforeTheWatchBeganIsFound) {
  for (int i = 0; i < 3; ++i) write_row("n" + std::to_string(i) + ".md", "x");
  MappingWriter writer(root / "sealed" / "notes" / "n1.md", "y");
  ASSERT_TRUE(writer.ok());
  EXPECT_TRUE(check().empty());
  if (!reported()) GTEST_SKIP() << "this system reports no changes here";
  EXPECT_TRUE(check().empty());
  ASSERT_TRUE(writer.write_now());
  EXPECT_FALSE(check().empty());
}

}  // namespace
}  // namespace desktop
