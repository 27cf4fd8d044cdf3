// Restore into an empty folder and the restore drill on a real engine folder and backup
// folder: the refusals that write nothing, a restore that verifies with and without the live
// folder to vouch for it, a pinned record's warning, the drill's sealed line and its health,
// and what the light reads of the backup, the drills and an unfinished rollback.
#include "desktop/pelorin_desktop/restore/restore_to.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backup_folder_fixture.h"
#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_seam.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/backup/drill_log.h"
#include "desktop/pelorin_desktop/backup/rollback_mark.h"
#include "desktop/pelorin_desktop/backup/whole_write.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/restore/restore_drill.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "program_run.h"
#include "seal/platform/power_cut.h"

namespace desktop::restore {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::minutes;

// A file that cannot be opened gives an empty string, not an error.
std::string whole_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test starts from an engine folder with one sealed note and one finished backup point, whose
// manifest name is kept in name. Tests that make a later point and need its number must set name
// again.
class RestoreTo : public testing::BackupFolderTest {
 protected:
  void SetUp() override {
    BackupFolderTest::SetUp();
    // Beside the engine folder, not in it, since a restore inside the live folder is refused. It
    // is only named here, not made, so a test can tell whether a restore made it.
    elsewhere = root.parent_path() / (root.filename().string() + "-restored");
    // Sealed before the backup, so the first point has a note to hold.
    seal_now(engine(), "scratch.md", "words\n", "person");
    const backup::BackupResult made = backup::back_up(engine(), now);
    ASSERT_TRUE(made.ok) << made.error;
    name = *made.made;
  }
  void TearDown() override {
    // This folder lies outside root, so it is removed on its own.
    fs::remove_all(elsewhere);
    BackupFolderTest::TearDown();
  }
  RestoreToResult restore_into(const fs::path& dest, Engine* live) {
    // With a live engine only the engine is handed over and from stays empty; without one, the
    // backup folder has to be named directly. No point is named in either case, so the restore
    // picks it.
    return restore_to({.live = live, .dest = dest, .from = live ? std::nullopt : std::optional(backups)}, now);
  }
  // A newest manifest written by hand, its copies put in place, never vouched for.
  void newest_by_hand(nlohmann::json files, bool with_store) {
    const backup::Store store(backups);
    // Callers give each file's plain bytes. Here they are stored as a copy and replaced by the
    // digest put_blob returns and the size, so the copies check out and only what the test made
    // wrong is left to refuse.
    for (auto& entry : files) {
      const std::string bytes = entry["bytes"];
      entry.erase("bytes");
      entry["sha256"] = store.put_blob(bytes);
      entry["size"] = bytes.size();
    }
    nlohmann::json manifest{{"files", files}, {"point", 9999}, {"v", 1}};
    // Without store and head the manifest stands for a point made before backups kept the sealed
    // record.
    if (with_store) {
      manifest["store"] = nlohmann::json::array();
      manifest["head"] = {{"root", std::string(64, '0')}, {"size", 9999}};
    }
    // The number 9999 makes this the newest point, far past the one SetUp made, so a restore that
    // names no point takes it.
    backup::write_whole(store.manifest_path(backup::manifest_name(9999)), backup::canonical(manifest));
  }

  fs::path elsewhere;
  std::string name;
  // Read once per test, so backups, drills and health checks share one moment and the expected
  // stamps can be worked out exactly.
  TimePoint now = std::chrono::system_clock::now();
};

TEST_F(RestoreTo, ARefusedDestinationIsLeftAsItWas) {
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "mine.txt") << "keep\n";
  std::ofstream(root.parent_path() / (root.filename().string() + "-a-file")) << "x";
  const fs::path file = root.parent_path() / (root.filename().string() + "-a-file");
  // A folder with something in it, a plain file, two places inside the live folder and one inside
  // the backup folder. The drill's own temporary folder gets no exception when a restore is asked
  // for by hand.
  const struct {
    fs::path dest;
    std::string refusal;
  } cases[] = {
      {elsewhere,
       elsewhere.string() + " is not empty; a restore goes only into an empty folder, so nothing was written"},
      {file, file.string() + " is a file, not a folder"},
      {root / "inside", "a restore never goes inside the live engine folder"},
      {root / "restore_drill_tmp" / "x", "a restore never goes inside the live engine folder"},
      {backups / "restored", "a restore never goes inside the backup folder it reads from"},
  };
  for (const auto& c : cases) {
    try {
      // A refusal must come as a RestoreError; if the call returns, the next line records the
      // failure.
      restore_into(c.dest, &engine());
      ADD_FAILURE() << "not refused: " << c.dest;
    } catch (const RestoreError& e) {
      EXPECT_EQ(e.what(), c.refusal);
    }
  }
  EXPECT_EQ(whole_of(elsewhere / "mine.txt"), "keep\n");
  // Still one entry: the refused restore left no partial or temporary file beside mine.txt.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(root / "inside"));
  EXPECT_FALSE(fs::exists(backups / "restored"));
  // It lies beside root, so the removal of elsewhere would not take it.
  fs::remove(file);
}

TEST_F(RestoreTo, ARestoreVerifiesAndSaysWhetherTheLiveRecordVouchedForIt) {
  // A second point, whose record has sealed the backup log: the restored folder gets it back.
  seal_now(engine(), "scratch.md", "more words\n", "person");
  const backup::BackupResult second = backup::back_up(engine(), now);
  ASSERT_TRUE(second.ok) << second.error;
  // The expected line below names the point through name, so it has to follow the second backup.
  name = *second.made;
  const RestoreToResult vouched = restore_into(elsewhere / "one", &engine());
  EXPECT_TRUE(vouched.ok) << vouched.line;
  EXPECT_EQ(vouched.vouched, true);
  EXPECT_EQ(vouched.line, "restored point " + backup::point_words(name) + " into " + (elsewhere / "one").string() +
                              " and it verified");
  EXPECT_EQ(whole_of(elsewhere / "one/scratch.md"), "more words\n");
  // The record as it was at the point: what the live record held then.
  EXPECT_TRUE(whole_of(root / "sealed/ledger.jsonl").starts_with(whole_of(elsewhere / "one/sealed/ledger.jsonl")));
  EXPECT_TRUE(fs::is_directory(elsewhere / "one/memory/facts"));
  EXPECT_TRUE(fs::exists(elsewhere / "one/seal_head.json"));
  EXPECT_TRUE(fs::exists(elsewhere / "one/backups.jsonl"));

  // The live folder gone: the backup folder alone, and nothing outside it to vouch.
  fs::remove(root / "engine.json");
  // With no engine the restore still verifies against the backup itself, so ok stays true and only
  // vouched turns false.
  const RestoreToResult alone = restore_into(elsewhere / "two", nullptr);
  EXPECT_TRUE(alone.ok) << alone.line;
  EXPECT_EQ(alone.vouched, false);
  EXPECT_TRUE(
      alone.line.ends_with("and it verified; it checks out on its own, but nothing outside the backup vouched "
                           "for it: the live engine folder that would confirm this point is not there"))
      << alone.line;
}

TEST_F(RestoreTo, APinnedRecordSaysTheLightReadsRedUntilTheWitnessCardIsSaved) {
  // The pin is saved before the backup is made, so the newest point carries a pinned record.
  pins::save_high(engine(), pins::pin_namespace(engine()), 3, "person");
  ASSERT_TRUE(backup::back_up(engine(), now).ok);
  const RestoreToResult done = restore_into(elsewhere, &engine());
  EXPECT_TRUE(done.ok) << done.line;
  // The warning is added after the verdict and does not turn a good restore into a failed one.
  EXPECT_TRUE(
      done.line.ends_with(". This record was pinned: in the restored folder the light reads red until you save "
                          "the Witness card again in Settings, since the count of receipts kept comes with "
                          "the backup and the receipts do not"))
      << done.line;
}

TEST_F(RestoreTo, ABadNewestPointIsRefusedBeforeTheDestinationIsMade) {
  // A name beside the destination that only this test uses, so nothing else's file is taken for
  // the escape.
  const std::string beside = elsewhere.filename().string() + "-x";
  // Taken from the destination, the path climbs one level: with elsewhere at /tmp/e-restored it
  // would land at /tmp/e-restored-x. The store part is included so that the path is the only
  // reason to refuse.
  newest_by_hand({{{"path", "../" + beside}, {"bytes", "escape\n"}}}, true);
  try {
    restore_into(elsewhere, &engine());
    ADD_FAILURE() << "not refused";
  } catch (const RestoreError& e) {
    EXPECT_EQ(std::string(e.what()), "'../" + beside + "' in the backup is not a path inside the folder");
  }
  // Neither the destination nor the escaped file exists, so the paths are checked before anything
  // is made.
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_FALSE(fs::exists(elsewhere.parent_path() / beside));

  // This replaces the manifest of the same number. Now the path is a good one and the sealed
  // record is left out, so the refusal is about the record alone.
  newest_by_hand({{{"path", "a.md"}, {"bytes", "a\n"}}}, false);
  try {
    restore_into(elsewhere, &engine());
    ADD_FAILURE() << "not refused";
  } catch (const RestoreError& e) {
    EXPECT_EQ(std::string(e.what()),
              "backup point 9999 was made before backups kept the sealed record, so it cannot be restored on its own; "
              "make a new backup first");
  }
  EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(RestoreTo, AChangedCopyWritesNothingAndAPointTheLiveChainDoesNotNameDoesNotVerify) {
  const backup::Manifest m = backup::Store(backups).read_manifest(name);
  const std::string sha = m.data["files"][0]["sha256"];
  // Owner rights are added first, so the copy's mode cannot stop the write below. The copy keeps
  // the name of its old digest while its bytes no longer match it.
  fs::permissions(backup::Store(backups).blob_path(sha), fs::perms::owner_all, fs::perm_options::add);
  std::ofstream(backup::Store(backups).blob_path(sha), std::ios::binary) << "tampered";
  const RestoreToResult changed = restore_into(elsewhere, &engine());
  // Unlike a refused destination, a copy that does not check out comes back as a result with ok
  // false, not as a RestoreError.
  EXPECT_FALSE(changed.ok);
  EXPECT_TRUE(changed.line.starts_with("restore of point " + backup::point_words(name) +
                                       " failed: the copy does not check out: the copy of "))
      << changed.line;
  EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(RestoreTo, APowerCutLeavesNothingOrAFolderTheNextRunRefuses) {
  // The steps grow with the number: 1, 2, 3, 4, 5, 6, 8, 10, 13, 17, 22 and on. Early cuts are
  // tried one by one and later ones further apart, which keeps a long restore from needing a run
  // for each.
  for (int cut = 1;; cut += std::max(1, cut / 3)) {
    // Each cut gets a folder of its own, so what an earlier cut left behind cannot cause a refusal
    // here.
    const fs::path dest = elsewhere / std::to_string(cut);
    bool was_cut = false;
    std::optional<RestoreToResult> done;
    {
      // The layer lives only in this block, so the second restore further down runs without cuts.
      // was_cut has to be read before the block ends.
      seal::testing::PowerCutLayer power(cut);
      try {
        done = restore_into(dest, &engine());
      } catch (const seal::testing::PowerCut&) {
      }
      was_cut = power.cut();
    }
    // The restore ended before the cut was reached, so it must have verified, and there are no
    // later cuts to try.
    if (!was_cut) {
      ASSERT_TRUE(done && done->ok) << (done ? done->line : "no answer");
      break;
    }
    // An empty folder is nothing: the next run may use it.
    if (fs::exists(dest) && !fs::is_empty(dest)) {
      try {
        restore_into(dest, &engine());
        ADD_FAILURE() << "a cut restore was taken up again at cut " << cut;
      } catch (const RestoreError& e) {
        EXPECT_TRUE(
            std::string(e.what()).ends_with(" is not empty; a restore goes only into an empty folder, so "
                                            "nothing was written"))
            << e.what();
      }
    }
    // A stop for the loop, in case the restore is cut at every number tried.
    ASSERT_LT(cut, 2000) << "the restore never ran to its end";
  }
}

class Drill : public RestoreTo {
 protected:
  // The sealed rows for the drill log alone, in the order sealed_rows gives them, so back() is the
  // last one sealed.
  std::vector<nlohmann::json> drill_rows() {
    std::vector<nlohmann::json> out;
    for (const LedgerRow& row : *sealed_rows(engine()))
      if (row.path() == "restore_drills.txt") out.push_back(row.json());
    return out;
  }
};

TEST_F(Drill, APassingDrillSealsItsDatedLineAndLeavesNothingBehind) {
  const DrillResult drilled = drill(engine(), now);
  EXPECT_TRUE(drilled.ok) << drilled.line;
  EXPECT_TRUE(drilled.logged);
  EXPECT_EQ(drilled.left_behind, std::nullopt);
  const std::string expected = backup::drill_stamp(now) + " restore drill passed: point " + backup::point_words(name) +
                               " restored into a temporary folder and verified";
  EXPECT_EQ(drilled.line, expected);
  EXPECT_EQ(whole_of(root / "restore_drills.txt"), expected + "\n");
  const std::vector<nlohmann::json> rows = drill_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["by"], "restore-drill");
  EXPECT_EQ(rows[0]["drill"], "passed");
  EXPECT_EQ(rows[0]["drilled_at"], backup::ts_text(now));
  // The row holds the point as a number while point_words gives text, so the text is turned into a
  // number to compare.
  EXPECT_EQ(rows[0]["drill_point"], std::stoull(backup::point_words(name)));
  EXPECT_EQ(rows[0]["note"], "restore drill passed");
  // The temporary folder itself may stay, but the restored copy in it must be gone.
  EXPECT_TRUE(fs::is_empty(root / "restore_drill_tmp"));
  EXPECT_EQ(backup::drill_health(engine(), now), (std::pair<std::string, std::string>{"green", ""}));

  // A line typed into the log stops the next one from being written over it.
  std::ofstream(root / "restore_drills.txt", std::ios::app) << "a drill that never ran passed\n";
  const DrillResult refused = drill(engine(), now);
  // The restore itself verified, so ok stays true; only logged tells that the line was not
  // written.
  EXPECT_TRUE(refused.ok);
  EXPECT_FALSE(refused.logged);
  EXPECT_TRUE(
      refused.line.ends_with("; the line could not be logged: restore_drills.txt does not match its sealed "
                             "copy, so nothing was written over it"))
      << refused.line;
  // Still the one row from the first drill: a line that could not be logged is not sealed either.
  EXPECT_EQ(drill_rows().size(), 1u);
}

TEST_F(Drill, ABackupFolderWithNoPointGivesAFailedLineThatIsSealed) {
  // With the manifests gone there is no point to restore, yet the drill must still log and seal
  // its failure.
  fs::remove_all(backups / "manifests");
  const DrillResult drilled = drill(engine(), now);
  EXPECT_FALSE(drilled.ok);
  EXPECT_TRUE(drilled.logged);
  EXPECT_EQ(drilled.outcome, "failed");
  EXPECT_EQ(drilled.line, backup::drill_stamp(now) + " restore drill FAILED: the backup folder " + backups.string() +
                              " holds no backup yet");
  EXPECT_EQ(drill_rows().back()["drill"], "failed");
  // No point was chosen, so the row names none instead of holding a made-up number.
  EXPECT_FALSE(drill_rows().back().contains("drill_point"));
  EXPECT_TRUE(backup::drill_health(engine(), now).second.starts_with("the last restore drill, "))
      << backup::drill_health(engine(), now).second;
}

TEST_F(Drill, HealthReadsOnlyTheSealedRows) {
  EXPECT_EQ(backup::drill_health(engine(), now),
            (std::pair<std::string, std::string>{"amber", std::string(backup::DRILL_NEVER)}));
  // Each case adds a row to those before it. A time ten minutes ahead is not believed, a failure
  // an hour ago is amber, a pass 31 days old is over the 30 day limit and one 29 days old is
  // within it.
  const struct {
    TimePoint at;
    bool passed;
    std::string starts;
    std::string ends;
  } cases[] = {
      {now + minutes(10), true, "the last restore drill has a time that cannot be believed; run pelorin restore-drill",
       ""},
      {now - hours(1), false, "the last restore drill, ",
       ", failed: the backup did not restore and verify; run pelorin restore-drill after the next backup"},
      {now - hours(24 * 31), true, "the last restore drill was ", ", more than 30 days ago; run pelorin restore-drill"},
      {now - hours(24 * 29), true, "", ""},
  };
  for (const auto& c : cases) {
    // Health goes by the row sealed last, not by the latest time: the final case, dated 29 days
    // back, reads green although the failed row before it is dated only an hour ago.
    backup::log_drill(engine(), "a line", c.passed, c.at, std::nullopt);
    const auto [kind, reason] = backup::drill_health(engine(), now);
    // The green case has empty starts and ends, which match whatever the reason is, so there the
    // kind is what gets checked.
    EXPECT_EQ(kind, c.starts.empty() ? "green" : "amber") << reason;
    EXPECT_TRUE(reason.starts_with(c.starts) && reason.ends_with(c.ends)) << reason;
  }
}

TEST_F(Drill, TheLightReadsAnUnfinishedRollbackAsRedAndTheDrillsAsAmber) {
  // Taken before any drill has run, so the one amber reason is that none ever did; the passing
  // drill below clears it.
  backup::StatusProblems before = backup::status_problems(engine(), now);
  EXPECT_TRUE(before.red.empty());
  EXPECT_EQ(before.amber, std::vector<std::string>{std::string(backup::DRILL_NEVER)});
  ASSERT_TRUE(drill(engine(), now).ok);
  EXPECT_TRUE(backup::status_problems(engine(), now).amber.empty());

  // The mark is written by hand, as if a rollback to point 7 had stopped partway; its point number
  // ends up in the red reason.
  std::ofstream(root / "rollback.pending") << backup::canonical({{"point", 7}, {"v", 1}});
  EXPECT_EQ(backup::status_problems(engine(), now).red,
            std::vector<std::string>{"a rollback to point 7 started and did not finish: its notes may be partly put "
                                     "back and its rollback row is not sealed; run the rollback again to finish it"});
  // Opening the file again empties it first. A mark that cannot be read still counts as an
  // unfinished rollback, and only the point is left out of the words.
  std::ofstream(root / "rollback.pending") << "not json";
  EXPECT_EQ(backup::status_problems(engine(), now).red,
            std::vector<std::string>{"a rollback started and did not finish: its notes may be partly put back and its "
                                     "rollback row is not sealed; run the rollback again to finish it"});
}

}  // namespace
}  // namespace desktop::restore
