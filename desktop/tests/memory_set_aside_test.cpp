// The set-aside of memory files written behind the one write path, over a real engine store:
// the file moved into quarantine/{stamp}/ and sealed there by the watcher, the last sealed
// bytes put back, one stamp per pass, nothing done while another process holds the memory
// lock, and the person's approval taking it off the waiting list.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/locks/engine_lock_file.h"
#include "desktop/pelorin_desktop/memory/fact_ops.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/memory/set_aside.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "let_go_file.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

std::string aside_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Counts ledger lines, one per sealed row. Tests compare the count before and after a pass, so
// they do not depend on how many rows the setup made.
std::size_t aside_rows(Engine& engine) {
  std::size_t count = 0;
  std::stringstream in(aside_read(engine.root() / "sealed/ledger.jsonl"));
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

// Needs at least one row: parsing the empty string left by an empty ledger would throw.
nlohmann::json aside_last_row(Engine& engine) {
  std::stringstream in(aside_read(engine.root() / "sealed/ledger.jsonl"));
  std::string last;
  for (std::string line; std::getline(in, line);) last = line;
  return nlohmann::json::parse(last);
}

// Gives each test its own store, with the engine folder and the helper's home in separate
// temporary folders, so files put in the home do not show up in the engine folder.
class SetAsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "sealed");
    put("engine.json", R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
    // The marker file lies there just for the helper's --setup seal and is removed before anything
    // else is sealed.
    put("seal_setup.pending", "");
    ASSERT_EQ(run_program(DESKTOP_TEST_HELPER, {"seal", root().string(), "engine.json", "--by", "setup", "--setup"},
                          home.path())
                  .exit_code,
              0);
    fs::remove(root() / "seal_setup.pending");
    // seal_memory refuses a write made without the memory lock. The lock is let go when SetUp
    // returns, so the test body starts without it.
    const memory::MemoryLock lock(engine());
    memory::seal_memory(engine(), {{"memory/INDEX.md", "# Memory\n\n## Facts\n\n(none yet)\n"}}, "setup",
                        {.note = "the engine folder set up"});
  }
  fs::path root() const { return folder.path() / "engine"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  // Mutable so that the const engine() can fill it; it is empty until SetUp has created the folder
  // the engine stands on.
  mutable std::optional<Engine> engine_;
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary) << bytes;
  }
  // Goes through memory::add, so the fact is sealed and has bytes that can be put back, unlike a
  // file written with put.
  void add_fact(const std::string& name) {
    memory::add(engine(),
                {{"type", "person"}, {"rank", "2"}, {"source", "s"}, {"subject", name}, {"date", "2026-01-02"}},
                "About " + name + ".", name);
  }
  // 2026-10-17 09:00:05 UTC.
  FixedClock clock{TimePoint(std::chrono::seconds(1792227605))};
  TempFolder folder;
  TempFolder home;
};

TEST_F(SetAsideTest, AnEditorsSaveOverALiveFact) {
  add_fact("a");
  // The sealed bytes must be read before the overwrite; they are what the pass has to restore.
  const std::string sealed = aside_read(root() / "memory/facts/a.md");
  const std::size_t before = aside_rows(engine());
  put("memory/facts/a.md", "edited by hand\n");
  const memory::Quarantined moved = memory::quarantine(engine(), {.clock = &clock});
  ASSERT_EQ(moved.paths.size(), 1u);
  const std::string& path = moved.paths[0];
  // The clock fixes the date and time of the stamp, but the six hex digits after it are matched
  // only by shape.
  EXPECT_TRUE(std::regex_match(path, std::regex("quarantine/20261017-090005-[0-9a-f]{6}/memory/facts/a\\.md"))) << path;
  // One row for one file: the quarantined copy is sealed, while putting the old bytes back adds no
  // row.
  EXPECT_EQ(aside_rows(engine()), before + 1);
  const nlohmann::json row = aside_last_row(engine());
  EXPECT_EQ(row["path"], path);
  EXPECT_EQ(row["by"], "watcher");
  EXPECT_EQ(row["set_aside_from"], "memory/facts/a.md");
  EXPECT_EQ(row["note"],
            "set aside: written under memory/ outside pelorin memory, so it is kept out of memory (memory/facts/a.md)");
  EXPECT_EQ(aside_read(root() / path), "edited by hand\n");
  EXPECT_EQ(aside_read(root() / "memory/facts/a.md"), sealed);
  EXPECT_EQ(memory::set_aside(engine()),
            (std::vector<memory::SetAsideFile>{{path, "memory/facts/a.md", row["ts"].get<std::string>()}}));
  // The next pass finds nothing more to set aside.
  EXPECT_TRUE(memory::quarantine(engine(), {.clock = &clock}).paths.empty());
  EXPECT_EQ(aside_rows(engine()), before + 1);

  // The person's approval seals it as theirs with the seen note; it no longer waits.
  std::vector<std::string> done;
  std::vector<std::string> changed;
  // Approving with SEEN_NOTE seals the quarantined path again as the person's, and that is what
  // empties the waiting list below.
  seal_approved(engine(), {{path, {{"note", std::string(memory::SEEN_NOTE)}, {"approved", true}}}}, "person", done,
                changed);
  EXPECT_EQ(done, std::vector<std::string>{path});
  EXPECT_TRUE(memory::set_aside(engine()).empty());
}

TEST_F(SetAsideTest, NewFilesOfOnePassShareOneStampAndNothingIsPutBack) {
  put("memory/notes.txt", "never sealed\n");
  put("memory/facts/b.md", "by hand\n");
  const memory::Quarantined moved = memory::quarantine(engine(), {.clock = &clock});
  ASSERT_EQ(moved.paths.size(), 2u);
  // Cuts the path before "/memory/", leaving "quarantine/" and the stamp, so the two checks below
  // prove that both files share it.
  const std::string stamp = moved.paths[0].substr(0, moved.paths[0].find("/memory/"));
  // The facts file comes first although it was written second, so the order of the paths is not
  // the order of writing.
  EXPECT_EQ(moved.paths[0], stamp + "/memory/facts/b.md");
  EXPECT_EQ(moved.paths[1], stamp + "/memory/notes.txt");
  EXPECT_FALSE(fs::exists(root() / "memory/notes.txt"));
  EXPECT_FALSE(fs::exists(root() / "memory/facts/b.md"));
  EXPECT_EQ(memory::set_aside(engine()).size(), 2u);
}

TEST_F(SetAsideTest, SetupsOwnBytesStay) {
  // A file is spared only while its bytes equal those given here for its path; the later write to
  // the same path is set aside.
  const std::map<std::string, std::string, std::less<>> own = {{"memory/MISTAKES.md", "setup's\n"}};
  put("memory/MISTAKES.md", "setup's\n");
  EXPECT_TRUE(memory::quarantine(engine(), {.own = &own, .clock = &clock}).paths.empty());
  EXPECT_TRUE(fs::exists(root() / "memory/MISTAKES.md"));
  put("memory/MISTAKES.md", "changed after setup\n");
  EXPECT_EQ(memory::quarantine(engine(), {.own = &own, .clock = &clock}).paths.size(), 1u);
}

TEST_F(SetAsideTest, NothingWhileAnotherProcessHoldsTheMemoryLock) {
  put("memory/stray.md", "stray\n");
  const fs::path release = home.path() / "let-go";
  // Runs on its own thread because run_program returns only when the helper ends, and the helper
  // holds the lock until it is told to let go.
  std::future<ChildResult> holder = std::async(std::launch::async, [&] {
    return run_program(DESKTOP_TEST_HELPER, {"hold-memory-lock", root().string(), "command", "120", release.string()},
                       home.path());
  });
  // Declared after the future and so destroyed before it, which matters on an early return: the
  // future's destructor waits for the helper to end.
  LetGoFile let_go(release);
  const fs::path record = engine_lock_holder_file(root() / "memory.lock");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The holder record exists while the lock is held, so its appearance shows that the helper has
  // the lock. The deadline keeps a helper that fails to start from hanging the test.
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(record));
  const std::size_t before = aside_rows(engine());
  // A busy lock gives an empty answer and no exception, and the stray file stays for a later pass.
  EXPECT_TRUE(memory::quarantine(engine(), {.clock = &clock}).paths.empty());
  EXPECT_EQ(aside_read(root() / "memory/stray.md"), "stray\n");
  EXPECT_EQ(aside_rows(engine()), before);
  let_go.let_go();
  // Waiting for the helper's end makes sure the lock is free before the next pass, which then
  // takes the file.
  EXPECT_EQ(holder.get().out, "held\n");
  EXPECT_EQ(memory::quarantine(engine(), {.clock = &clock}).paths.size(), 1u);
}

TEST_F(SetAsideTest, AStoreThatDoesNotCheckOutSetsNothingAside) {
  put("memory/stray.md", "stray\n");
  // Appended straight to the ledger, this row has no chain or path, so the store no longer checks
  // out. The pass must then answer with nothing moved instead of throwing.
  std::ofstream(root() / "sealed/ledger.jsonl", std::ios::app) << "{}\n";
  EXPECT_TRUE(memory::quarantine(engine(), {.clock = &clock}).paths.empty());
  EXPECT_TRUE(fs::exists(root() / "memory/stray.md"));
}

}  // namespace
}  // namespace desktop::testing
