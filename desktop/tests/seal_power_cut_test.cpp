// The one seal through a simulated power cut: a layer over the seal library's file calls
// remembers what the disk would hold (a file's bytes as of its last sync, a rename only once its
// folder was synced) and puts the files back that way at the cut, at every step of a seal in
// turn. A seal the caller was told of is never lost, and the next passes finish, clear or seal
// what the cut seal left, with the store whole. And the store check's snapshot makes no lock
// file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"
#include "program_run.h"
#include "seal/platform/file_io.h"
#include "seal/public/locks.h"
#include "seal/public/seal.h"

namespace desktop::seal_power_cut_test {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string disk_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void disk_write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct PowerFailed : std::runtime_error {
  PowerFailed() : std::runtime_error("the power failed") {}
};

// Watches every change, sync and rename the seal library makes. At the cut it undoes each
// rename no folder sync made lasting (newest first) and gives each file changed since its last
// sync the bytes it had then; after it, every call through the layer fails, as in a process
// that no longer runs.
class PowerFailure : public seal::FileWatch {
 public:
  PowerFailure() { kept_ = seal::watch_files(this); }
  ~PowerFailure() override { seal::watch_files(kept_); }
  PowerFailure(const PowerFailure&) = delete;
  PowerFailure& operator=(const PowerFailure&) = delete;

  // The power fails just before the n-th call from now (counting from 1).
  void fail_before(int n) { fail_at_ = calls_ + n; }
  int calls() const { return calls_; }

  void changing(int fd) override {
    call();
    const auto id = file_id(fd);
    if (unsynced_.count(id) != 0) return;
    const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
    unsynced_[id] = {path, fs::exists(path) ? disk_bytes(path) : std::string()};
  }
  void synced(int fd) override {
    call();
    unsynced_.erase(file_id(fd));
  }
  void renaming(const fs::path& from, const fs::path& to) override {
    call();
    moves_.push_back({from, to, fs::is_regular_file(to) ? std::optional(disk_bytes(to)) : std::nullopt});
    // A file's unsynced bytes go with it: the power failure finds them wherever it now stands.
    for (auto& [id, file] : unsynced_)
      if (file.path == from) file.path = to;
  }
  void folder_synced(const fs::path& folder) override {
    call();
    std::erase_if(moves_, [&](const Move& m) { return m.to.parent_path() == folder; });
  }

 private:
  struct Unsynced {
    fs::path path;
    std::string bytes;
  };
  struct Move {
    fs::path from, to;
    std::optional<std::string> replaced;
  };
  void call() {
    if (failed_) throw PowerFailed();
    if (++calls_ == fail_at_) {
      failed_ = true;
      for (auto m = moves_.rbegin(); m != moves_.rend(); ++m) {
        std::error_code ec;
        fs::rename(m->to, m->from, ec);
        if (m->replaced) disk_write(m->to, *m->replaced);
      }
      for (const auto& [id, file] : unsynced_) {
        fs::path now = file.path;
        for (auto m = moves_.rbegin(); m != moves_.rend(); ++m)
          if (m->to == now) now = m->from;
        if (fs::exists(now)) disk_write(now, file.bytes);
      }
      throw PowerFailed();
    }
  }
  static std::pair<dev_t, ino_t> file_id(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::runtime_error("fstat");
    return {st.st_dev, st.st_ino};
  }

  seal::FileWatch* kept_ = nullptr;
  int calls_ = 0;
  int fail_at_ = -1;
  bool failed_ = false;
  std::map<std::pair<dev_t, ino_t>, Unsynced> unsynced_;
  std::vector<Move> moves_;
};

class SealPowerCut : public ::testing::Test {
 protected:
  // engine.json sealed as setup's first row, then the file the caller is told was sealed.
  void make_folder(Engine& engine) {
    fs::create_directories(engine.root() / "sealed");
    disk_write(engine.root() / "engine.json",
               R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
    disk_write(engine.root() / "seal_setup.pending", "");
    {
      const SetupRun run(engine, std::nullopt, false, std::nullopt);
      seal_now(engine, "engine.json", std::nullopt, "setup");
    }
    fs::remove(engine.root() / "seal_setup.pending");
    disk_write(engine.root() / "notes.md", "before\n");
  }
  static std::vector<nlohmann::json> rows_of(Engine& engine) {
    std::vector<nlohmann::json> rows;
    std::stringstream in(disk_bytes(engine.root() / "sealed/ledger.jsonl"));
    for (std::string line; std::getline(in, line);) rows.push_back(nlohmann::json::parse(line));
    return rows;
  }
  static std::optional<nlohmann::json> newest_of(Engine& engine, const std::string& path) {
    std::optional<nlohmann::json> found;
    for (const nlohmann::json& row : rows_of(engine)) {
      if (row.value("path", "") == path) found = row;
    }
    return found;
  }
  TempFolder folder;
};

const std::string TOLD = "told before the cut\n";
const std::string CUT = "written as the power failed\n";

// The cut falls before each call of the seal in turn, then one seal runs with no cut at all.
TEST_F(SealPowerCut, NoToldSealIsLostAndTheNextPassesFinishTheRest) {
  // How many calls a whole seal makes through the layer.
  int whole = 0;
  {
    const fs::path engine_root = folder.path() / "counted";
    Engine engine(engine_root);
    make_folder(engine);
    seal_now(engine, "told.md", TOLD, "person");
    const PowerFailure power;
    seal_now(engine, "cut.md", CUT, "person");
    whole = power.calls();
  }
  ASSERT_GT(whole, 0) << "the seal never made a call through the file layer";
  for (int at = 1; at <= whole + 1; ++at) {
    SCOPED_TRACE("power failed before call " + std::to_string(at));
    const fs::path engine_root = folder.path() / ("engine-" + std::to_string(at));
    Engine engine(engine_root);
    make_folder(engine);
    bool cut = false;
    bool told = false;
    {
      PowerFailure power;
      seal_now(engine, "told.md", TOLD, "person");
      power.fail_before(at);
      try {
        seal_now(engine, "cut.md", CUT, "person");
        told = true;
      } catch (const PowerFailed&) {
        cut = true;
      }
    }
    EXPECT_EQ(cut, at <= whole);
    EXPECT_NE(cut, told);

    // The machine starts again; the next passes run as the watcher's would.
    for (int pass = 0; pass < 2; ++pass) {
      const SealPass done = seal_changes(engine);
      EXPECT_EQ(done.blocked, std::nullopt) << *done.blocked;
    }
    EXPECT_FALSE(fs::exists(engine_root / "seal_pending.json"));
    EXPECT_EQ(store_problem(engine), std::nullopt);
    const std::vector<nlohmann::json> rows = rows_of(engine);
    const std::optional<seal::Head> head = read_head(engine);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), static_cast<std::int64_t>(rows.size()));
    // The seal the caller was told of stands, by its writer, with its copy.
    const std::optional<nlohmann::json> first = newest_of(engine, "told.md");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value("sha256", ""), seal::sha256_hex(TOLD));
    EXPECT_EQ(first->value("by", ""), "person");
    EXPECT_EQ(disk_bytes(engine_root / "sealed/notes/told.md"), TOLD);
    EXPECT_EQ(disk_bytes(engine_root / "told.md"), TOLD);
    // The cut one is sealed as its live file now stands, or is not there and was never sealed.
    const std::optional<nlohmann::json> second = newest_of(engine, "cut.md");
    if (told) {
      ASSERT_TRUE(second);
      EXPECT_EQ(second->value("by", ""), "person");
    }
    if (fs::exists(engine_root / "cut.md")) {
      ASSERT_TRUE(second);
      EXPECT_EQ(second->value("sha256", ""), seal::sha256_hex(disk_bytes(engine_root / "cut.md")));
      EXPECT_EQ(disk_bytes(engine_root / "sealed/notes/cut.md"), disk_bytes(engine_root / "cut.md"));
    } else {
      EXPECT_TRUE(!second || second->value("kind", "") == "removed") << second->dump();
    }
  }
}

// A rewrite also keeps the old version before the copy is replaced. A cut at each call in
// turn loses no seal the caller was told of, the next passes leave the store whole, and a copy
// replaced by a row always has the bytes it replaced kept in versions/.
TEST_F(SealPowerCut, ARewriteCutAnywhereLosesNoToldSealNorTheOldVersion) {
  const std::string OLD = "sealed before\n";
  const auto prepared = [&](Engine& engine) {
    make_folder(engine);
    seal_now(engine, "cut.md", OLD, "person");
    seal_now(engine, "told.md", TOLD, "person");
  };
  int whole = 0;
  {
    const fs::path engine_root = folder.path() / "counted";
    Engine engine(engine_root);
    prepared(engine);
    const PowerFailure power;
    seal_now(engine, "cut.md", CUT, "person");
    whole = power.calls();
  }
  ASSERT_GT(whole, 0);
  for (int at = 1; at <= whole + 1; ++at) {
    SCOPED_TRACE("power failed before call " + std::to_string(at));
    const fs::path engine_root = folder.path() / ("rewrite-" + std::to_string(at));
    Engine engine(engine_root);
    prepared(engine);
    bool told = false;
    {
      PowerFailure power;
      power.fail_before(at);
      try {
        seal_now(engine, "cut.md", CUT, "person");
        told = true;
      } catch (const PowerFailed&) {
      }
    }
    EXPECT_EQ(told, at > whole);
    for (int pass = 0; pass < 2; ++pass) {
      const SealPass done = seal_changes(engine);
      EXPECT_EQ(done.blocked, std::nullopt) << *done.blocked;
    }
    EXPECT_FALSE(fs::exists(engine_root / "seal_pending.json"));
    EXPECT_EQ(store_problem(engine), std::nullopt);
    const std::optional<seal::Head> head = read_head(engine);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), static_cast<std::int64_t>(rows_of(engine).size()));
    EXPECT_EQ(newest_of(engine, "told.md")->value("sha256", ""), seal::sha256_hex(TOLD));
    const std::optional<nlohmann::json> newest = newest_of(engine, "cut.md");
    ASSERT_TRUE(newest);
    const std::string live = disk_bytes(engine_root / "cut.md");
    EXPECT_EQ(newest->value("sha256", ""), seal::sha256_hex(live));
    EXPECT_EQ(disk_bytes(engine_root / "sealed/notes/cut.md"), live);
    if (told) {
      EXPECT_EQ(live, CUT);
    }
    if (live != OLD) {
      EXPECT_EQ(disk_bytes(engine_root / "sealed/versions" / seal::sha256_hex(OLD)), OLD);
    }
  }
}

// The last step of a whole seal, the marker's removal, is not synced on its own: a cut that
// loses it leaves the marker beside the row and the head it names, the state of a seal stopped
// after its head, which the next pass finishes. Nothing is lost and the store checks out.
TEST_F(SealPowerCut, AMarkerRemovalTheCutLostIsFinishedByTheNextPass) {
  for (const std::string by : {"watcher", "person"}) {
    SCOPED_TRACE(by);
    const fs::path engine_root = folder.path() / by;
    Engine engine(engine_root);
    make_folder(engine);
    std::string marker;
    SealArgs args;
    args.after_step = [&](std::string_view step) {
      if (step == "head") marker = disk_bytes(engine_root / "seal_pending.json");
    };
    seal_file(engine, "told.md", TOLD, by, args);
    ASSERT_FALSE(marker.empty());
    const std::vector<nlohmann::json> sealed = rows_of(engine);
    disk_write(engine_root / "seal_pending.json", marker);
    EXPECT_EQ(settle_pending(engine).blocked, std::nullopt);
    EXPECT_FALSE(fs::exists(engine_root / "seal_pending.json"));
    EXPECT_EQ(store_problem(engine), std::nullopt);
    const std::vector<nlohmann::json> rows = rows_of(engine);
    ASSERT_EQ(rows.size(), sealed.size() + (by == "watcher" ? 0 : 1));
    EXPECT_EQ(rows[sealed.size() - 1], sealed.back());
    // Another writer's row gets the watcher's claim; the watcher's own only its head again.
    if (by != "watcher") {
      EXPECT_EQ(rows.back().value("claimed_by", ""), by);
    }
    EXPECT_EQ(read_head(engine)->size(), static_cast<std::int64_t>(rows.size()));
  }
}

// The check's snapshot takes the store's lock only where its lock file is there already. A
// seal stopped after its row is answered from the snapshot alone, without the verify (which
// takes the lock itself): with the lock file gone, the check makes none.
TEST_F(SealPowerCut, TheStoreChecksSnapshotMakesNoLockFile) {
  const fs::path engine_root = folder.path() / "engine";
  Engine engine(engine_root);
  make_folder(engine);
  seal_now(engine, "told.md", TOLD, "person");
  SealArgs args;
  args.after_step = [](std::string_view step) {
    if (step == "row") throw std::runtime_error("stopped");
  };
  EXPECT_THROW(seal_file(engine, "stopped.md", "bytes\n", "watcher", args), std::runtime_error);
  ASSERT_TRUE(fs::exists(engine_root / "seal_pending.json"));
  const fs::path lock = seal::store_lock_path(engine_root / "sealed");
  std::error_code ec;
  fs::remove(lock, ec);
  fs::remove(seal::holder_file(lock), ec);
  const std::vector<std::string> before = testing::entries_under(engine.root());
  const std::optional<std::string> problem = store_problem(engine);
  ASSERT_TRUE(problem);
  EXPECT_TRUE(problem->ends_with("; the app finishes it on its next pass")) << *problem;
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_FALSE(fs::exists(seal::holder_file(lock)));
  EXPECT_EQ(testing::entries_under(engine.root()), before);
}

}  // namespace
}  // namespace desktop::seal_power_cut_test
