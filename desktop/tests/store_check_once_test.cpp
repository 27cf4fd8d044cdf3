// The one-off store check: on a store that is whole and settled it reads the ledger once for the
// verify and the head, and lets the caller read while the store's lock is held; every tamper, before the first check
// or between two checks of one process (where the seal goes on from what it read), gets the
// full check's own sentence.
#include "desktop/pelorin_desktop/store_check/store_check_once.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/sealing_constants.h"
#include "desktop/pelorin_desktop/locks/process_locks.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/pending_marker.h"
#include "desktop/pelorin_desktop/store/engine_store.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "program_run.h"
#include "seal/platform/file_identity.h"
#include "store_as_set_up.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

std::string once_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void once_write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A folder as setup leaves it, with a few more rows.
class StoreCheckOnceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(set_up_store(engine(), home.path())); }
  fs::path root() const { return folder.path() / "engine"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  fs::path ledger() const { return root() / "sealed" / "ledger.jsonl"; }
  TempFolder folder;
  TempFolder home;
};

TEST_F(StoreCheckOnceTest, AWholeStoreChecksOutAndTheCallerReadsWhileTheLockIsHeld) {
  std::optional<std::string> read;
  const StoreChecked checked = check_store_once(engine(), [&] { read = once_read(ledger()); });
  EXPECT_EQ(checked, (StoreChecked{.problem = std::nullopt, .read_held = true}));
  EXPECT_EQ(read, once_read(ledger()));
  EXPECT_EQ(check_store_once(engine()), (StoreChecked{}));
}

// Each tamper, made before the first check or between two checks of one process: the answer is
// the full check's, never a pass.
TEST_F(StoreCheckOnceTest, EveryTamperGetsTheFullChecksSentence) {
  const std::string clean = once_read(ledger());
  struct Tamper {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Tamper> tampers = {
      {"a row appended outside the app",
       [&] {
         ASSERT_EQ(
             run_program("/usr/bin/python3", {"-c", ROW_APPENDED_OUTSIDE, root().string()}, home.path()).exit_code, 0);
       }},
      {"a sealed row's byte changed",
       [&] {
         std::string bytes = clean;
         const std::size_t at = bytes.find("\"sha256\":\"") + 10;
         bytes[at] = bytes[at] == 'a' ? 'b' : 'a';
         once_write(ledger(), bytes);
       }},
      {"the last row cut off", [&] { once_write(ledger(), clean.substr(0, clean.rfind('\n', clean.size() - 2) + 1)); }},
      {"the saved head deleted", [&] { fs::remove(root() / "seal_head.json"); }},
      {"an unfinished seal's marker",
       [&] {
         write_pending(
             engine(),
             PendingMarker{
                 .by = "watcher", .kind = std::nullopt, .path = "notes.txt", .rows = 3, .sha256 = "", .size = 0});
       }},
  };
  for (const bool checked_before : {false, true}) {
    for (const Tamper& tamper : tampers) {
      SCOPED_TRACE(std::string(tamper.what) + (checked_before ? ", after a first check" : ""));
      const std::string head = once_read(root() / "seal_head.json");
      if (checked_before) {
        ASSERT_EQ(check_store_once(engine()).problem, std::nullopt);
      }
      tamper.make();
      bool read = false;
      const StoreChecked checked = check_store_once(engine(), [&] { read = true; });
      ASSERT_TRUE(checked.problem.has_value());
      EXPECT_EQ(checked.problem, store_problem(engine()));
      EXPECT_FALSE(checked.read_held);
      EXPECT_FALSE(read);
      // Put back as it was, for the next tamper.
      once_write(ledger(), clean);
      once_write(root() / "seal_head.json", head);
      fs::remove(root() / "seal_pending.json");
      fs::remove(root() / "sealed" / "notes" / "x.txt");
      ASSERT_EQ(check_store_once(engine()).problem, std::nullopt);
    }
  }
}

// Within one process a second check goes on from the first: the seal proves the bytes it read
// unchanged by their digest and parses only the row added since.
TEST_F(StoreCheckOnceTest, ASecondCheckParsesOnlyTheRowAddedSince) {
  ASSERT_EQ(check_store_once(engine()).problem, std::nullopt);
  const auto fed = [&] {
    const ProcessVerifyLock verifying(engine());
    return leaves_fed(kept_verify_store(engine()));
  };
  const LeavesFed before = fed();
  // Sealed by another process, as the watcher would.
  once_write(root() / "notes.txt", "version 9\n");
  ASSERT_EQ(run_program(DESKTOP_TEST_HELPER, {"seal", root().string(), "notes.txt", "--by", "watcher"}, home.path())
                .exit_code,
            0);
  std::optional<std::string> read;
  const StoreChecked checked = check_store_once(engine(), [&] { read = once_read(ledger()); });
  EXPECT_EQ(checked.problem, std::nullopt);
  EXPECT_TRUE(checked.read_held);
  EXPECT_EQ(read, once_read(ledger()));
  const LeavesFed after = fed();
  EXPECT_EQ(after.rebuilds, before.rebuilds);
  EXPECT_EQ(after.lines, before.lines + 1);
}

// A check that passes lends its read of the ledger to this process's next seal of the store,
// which reads no row of it again; a ledger changed between the check and the seal (another
// process sealed meanwhile) makes the seal read it again, and its row follows the other's; a
// check that finds a problem lends nothing. Each case on a folder of its own whose write store
// is a row behind when the check runs (another process sealed just before), so what the seal
// read shows in the rows fed to that store: its own row alone after a lent read, every row it
// had not read otherwise.
TEST_F(StoreCheckOnceTest, APassingCheckLendsItsReadToTheNextSeal) {
  const auto seal_elsewhere = [&](const fs::path& root, const std::string& bytes) {
    once_write(root / "notes.txt", bytes);
    ASSERT_EQ(run_program(DESKTOP_TEST_HELPER, {"seal", root.string(), "notes.txt", "--by", "watcher"}, home.path())
                  .exit_code,
              0);
  };
  const auto fed = [](Engine& engine) {
    const ProcessWriteLock writing(engine);
    return leaves_fed(kept_write_store(engine));
  };
  struct Case {
    const char* what;
    bool sealed_between;
    std::int64_t rows_read;
  };
  for (const Case& one : {Case{"the ledger as checked", false, 1}, Case{"a row sealed between", true, 3}}) {
    SCOPED_TRACE(one.what);
    TempFolder own;
    const fs::path root = own.path() / "engine";
    Engine engine(root);
    ASSERT_TRUE(set_up_store(engine, home.path()));
    // The write store reads the ledger as it stands, then another process seals a row.
    seal_now(engine, "notes.txt", std::string("version 7\n"), "lifecycle");
    seal_elsewhere(root, "version 8\n");
    bool held = false;
    EXPECT_EQ(check_store_once_lending(engine, [&] { held = true; }),
              (StoreChecked{.problem = std::nullopt, .read_held = true}));
    EXPECT_TRUE(held);
    EXPECT_TRUE(lent_for_write(engine));
    if (one.sealed_between) seal_elsewhere(root, "version 9\n");
    const std::int64_t rows_before = whole_lines(*sealed_rows(engine));
    const LeavesFed before = fed(engine);
    seal_now(engine, "notes.txt", std::string("version 10\n"), "lifecycle");
    EXPECT_FALSE(lent_for_write(engine));
    const LeavesFed after = fed(engine);
    EXPECT_EQ(after.rebuilds, before.rebuilds);
    EXPECT_EQ(after.lines - before.lines, one.rows_read);
    EXPECT_EQ(whole_lines(*sealed_rows(engine)), rows_before + 1);
    EXPECT_EQ(check_store_once(engine).problem, std::nullopt);
  }

  std::string bytes = once_read(ledger());
  const std::size_t at = bytes.find("\"sha256\":\"") + 10;
  bytes[at] = bytes[at] == 'a' ? 'b' : 'a';
  once_write(ledger(), bytes);
  const StoreChecked tampered = check_store_once_lending(engine(), {});
  ASSERT_TRUE(tampered.problem.has_value());
  EXPECT_EQ(tampered.problem, store_problem(engine()));
  EXPECT_FALSE(lent_for_write(engine()));
}

// The digest handed on under the lock is that of the ledger's bytes as they stand, whether the
// seal took the head as it read it or read the ledger again (its change time moved, its bytes
// not); rows read before another row was sealed have other bytes, and so another digest. A
// tampered store gets the full check's sentence, and nothing is handed on.
TEST_F(StoreCheckOnceTest, TheDigestHandedOnIsThatOfTheLedgerUnderTheLock) {
  const auto digest_now = [&] {
    std::optional<std::string> handed;
    bool held = false;
    const StoreChecked checked =
        check_store_once_with_digest(engine(), [&](const std::optional<std::string>& verified) {
          held = true;
          handed = verified;
          EXPECT_EQ(verified, sha256_text(once_read(ledger())));
        });
    EXPECT_EQ(checked, (StoreChecked{.problem = std::nullopt, .read_held = true}));
    EXPECT_TRUE(held);
    return handed;
  };
  const LedgerRows before = sealed_rows(engine());
  EXPECT_EQ(digest_now(), sha256_text(bytes_of(*before)));
  fs::last_write_time(ledger(), fs::last_write_time(ledger()) + std::chrono::seconds(1));
  EXPECT_EQ(digest_now(), sha256_text(bytes_of(*before)));

  once_write(root() / "notes.txt", "version 9\n");
  ASSERT_EQ(run_program(DESKTOP_TEST_HELPER, {"seal", root().string(), "notes.txt", "--by", "watcher"}, home.path())
                .exit_code,
            0);
  const std::optional<std::string> grown = digest_now();
  EXPECT_NE(grown, sha256_text(bytes_of(*before)));
  EXPECT_EQ(grown, sha256_text(bytes_of(*sealed_rows(engine()))));

  std::string bytes = once_read(ledger());
  const std::size_t at = bytes.find("\"sha256\":\"") + 10;
  bytes[at] = bytes[at] == 'a' ? 'b' : 'a';
  once_write(ledger(), bytes);
  bool held = false;
  const StoreChecked tampered =
      check_store_once_with_digest(engine(), [&](const std::optional<std::string>&) { held = true; });
  ASSERT_TRUE(tampered.problem.has_value());
  EXPECT_EQ(tampered.problem, store_problem(engine()));
  EXPECT_FALSE(held);
}

// The ledger's identity handed on under the lock is the ledger's as it stands. A mark of it
// proves the ledger unchanged only while the ledger keeps that identity and its times lie more
// than the racy span before the first look: too soon after its last change, a row added, its
// times touched, the same bytes put in its place as another file, or no ledger at all, and the
// mark cannot tell.
TEST_F(StoreCheckOnceTest, TheLedgersMarkProvesItUnchangedOnlyWhileItsIdentityStandsLongEnough) {
  std::optional<seal::FileIdentity> handed;
  bool held = false;
  const StoreChecked checked = check_store_once_marked(
      engine(), [&](const std::optional<std::string>& verified, const std::optional<seal::FileIdentity>& identity) {
        held = true;
        handed = identity;
        EXPECT_EQ(verified, sha256_text(once_read(ledger())));
      });
  EXPECT_EQ(checked, (StoreChecked{.problem = std::nullopt, .read_held = true}));
  ASSERT_TRUE(held);
  ASSERT_TRUE(handed.has_value());
  EXPECT_EQ(handed, seal::identity_at(ledger()));

  const auto marks = [](const seal::FileIdentity& identity) {
    const std::int64_t last = std::max(identity.modified_ns, identity.changed_ns);
    return std::pair{LedgerMark{identity, last + RACY_NS + 1}, LedgerMark{identity, last + RACY_NS}};
  };
  const auto [old_enough, too_soon] = marks(*handed);
  EXPECT_TRUE(mark_proves(old_enough));
  EXPECT_TRUE(ledger_as_marked(engine(), old_enough));
  EXPECT_FALSE(mark_proves(too_soon));
  EXPECT_FALSE(ledger_as_marked(engine(), too_soon));

  const std::string bytes = once_read(ledger());
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"a row added", [&] { std::ofstream(ledger(), std::ios::app) << bytes.substr(0, bytes.find('\n') + 1); }},
      {"its times touched",
       [&] {
         // Once the file system's clock has moved past the ledger's last change, so that the
         // touch can show (a touch within the same tick is the racy case the span covers).
         const std::int64_t last = seal::identity_at(ledger())->changed_ns;
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         while (std::chrono::steady_clock::now() < deadline) {
           once_write(folder.path() / "probe", "x");
           if (seal::identity_at(folder.path() / "probe")->changed_ns > last) break;
         }
         fs::last_write_time(ledger(), fs::last_write_time(ledger()));
       }},
      {"the same bytes as another file",
       [&] {
         const std::string now = once_read(ledger());
         once_write(folder.path() / "ledger.copy", now);
         fs::rename(folder.path() / "ledger.copy", ledger());
         EXPECT_EQ(once_read(ledger()), now);
       }},
      {"no ledger", [&] { fs::remove(ledger()); }},
  };
  for (const auto& [name, change] : changes) {
    const std::optional<seal::FileIdentity> before = seal::identity_at(ledger());
    ASSERT_TRUE(before.has_value()) << name;
    const LedgerMark mark = marks(*before).first;
    ASSERT_TRUE(ledger_as_marked(engine(), mark)) << name;
    change();
    EXPECT_FALSE(ledger_as_marked(engine(), mark)) << name;
  }
}

}  // namespace
}  // namespace desktop::testing
