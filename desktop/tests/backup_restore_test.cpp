// Restore in place on a real engine folder and backup folder: what is put back, removed and
// never touched, the refusals that write nothing, a delete the system refuses part way with the
// run that finishes it, and the tray's and the Backup page's words for the backup.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "backup_folder_fixture.h"
#include "desktop/pelorin_desktop/backup/backup_error.h"
#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_info.h"
#include "desktop/pelorin_desktop/backup/backup_line.h"
#include "desktop/pelorin_desktop/backup/backup_seam.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/backup/restore_in_place.h"
#include "desktop/pelorin_desktop/backup/restore_preview.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/memory/outside_note.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"
#include "program_run.h"
#include "seal/platform/file_io.h"
#include "seal/platform/power_cut.h"

namespace desktop::backup {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::minutes;

// The system refuses to delete one file, as it does for a file another program holds open.
class HeldOpen : public seal::FileWatch {
 public:
  // watch_files installs this watcher and hands back the one it replaced. The destructor puts that
  // one back, so the refusal lasts exactly as long as the object's scope.
  explicit HeldOpen(fs::path held) : held_(std::move(held)) { before_ = seal::watch_files(this); }
  ~HeldOpen() override { seal::watch_files(before_); }
  void changing(int) override {}
  void synced(int) override {}
  void renaming(const fs::path&, const fs::path&) override {}
  void folder_synced(const fs::path&) override {}
  // A nonzero errno refuses the delete and 0 lets it through. The comparison is on the whole path,
  // so the held path must be spelled as the file layer passes it; the test builds it from root.
  int removing(const fs::path& path) override { return path == held_ ? EBUSY : 0; }

 private:
  fs::path held_;
  seal::FileWatch* before_ = nullptr;
};

class RestoreInPlace : public testing::BackupFolderTest {
 protected:
  // Sealing as the person gives the file a ledger row, so a later check does not see it as a
  // change made from outside.
  void write(const std::string& rel, const std::string& text) { seal_now(engine(), rel, text, "person"); }
  // An ASSERT cannot be used in a function that returns a value, so a failed backup is recorded
  // with EXPECT and an empty name is returned. The test then goes on with that name.
  std::string backed_up() {
    const BackupResult made = back_up(engine(), now);
    EXPECT_TRUE(made.ok) << made.error;
    return made.made.value_or("");
  }
  std::string bytes(const std::string& rel) const { return read_whole(root / rel); }
  // Binary mode keeps line endings as they are on disk, which the byte comparisons need. A file
  // that cannot be opened reads as an empty string, not as an error.
  static std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<nlohmann::json> rows() {
    std::vector<nlohmann::json> out;
    for (const LedgerRow& row : *sealed_rows(engine())) out.push_back(row.json());
    return out;
  }
  std::vector<nlohmann::json> log_rows_after(std::size_t from) {
    std::vector<nlohmann::json> all = rows(), out;
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].value("path", "") == "backups.jsonl") out.push_back(all[i]);
    return out;
  }

  // Read once per test, so the backup and the restore in a test are given the same moment.
  TimePoint now = std::chrono::system_clock::now();
};

TEST_F(RestoreInPlace, APointEqualToTheFolderWritesOnlyTheRestoreRow) {
  write("scratch.md", "kept\n");
  const std::string name = backed_up();
  // Counted after the backup, so any rows the backup itself adds are outside the comparison.
  const std::size_t before = rows().size();
  const RestoreResult done = restore(engine(), name, true, now);
  EXPECT_TRUE(done.ok);
  // The three counts are unsigned and cannot cancel out, so a sum of zero means each of them is
  // zero.
  EXPECT_EQ(done.added + done.removed + done.changed, 0u);
  const std::vector<nlohmann::json> after = rows();
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_EQ(after.back()["by"], "person");
  EXPECT_EQ(after.back()["note"], "the owner restored the engine files to point " + point_words(name));
  // The closing row carries the digest of the manifest, which ties it to the point's content and
  // not just to its number.
  EXPECT_EQ(after.back()["restore"], Store(backups).read_manifest(name).digest);
  // A row with no `seq` member is identified by its position counted from zero, which for the last
  // row is the size less one.
  EXPECT_EQ(done.row, after.back().value("seq", static_cast<std::int64_t>(after.size() - 1)));
}

TEST_F(RestoreInPlace, PutsBackEveryDifferenceAsThePersonsSealsAndNeverTheLogOrTheSettings) {
  write("scratch.md", "as it was\n");
  write("gone-later.md", "will be deleted by hand\n");
  const std::string name = backed_up();
  const std::string point = point_words(name);
  write("scratch.md", "changed since\n");
  write("added-later.md", "not in the point\n");
  // Deleted directly and not through a seal, so the ledger still lists the file while the disk
  // lacks it. The restore has to cope with that state.
  fs::remove(root / "gone-later.md");
  const std::string settings_before = bytes("backup.json");
  // This second backup makes the log on disk newer than the one at the chosen point. Without it, a
  // restore that wrongly put the log back could go unnoticed.
  back_up(engine(), now);
  const std::string log_before = bytes("backups.jsonl");

  const Preview seen = preview(engine(), name);
  EXPECT_TRUE(seen.trusted);
  // The first size is the file as it stands and the second is the one in the point: "changed
  // since" with its newline is 14 bytes, "as it was" with its newline is 10.
  EXPECT_EQ(seen.difference.changed, (std::vector<ChangedPath>{{"scratch.md", 14, 10}}));
  // Added and removed are seen from the restore's side: a file missing on disk is added back, and
  // one the point lacks is removed.
  EXPECT_EQ(seen.difference.added, (std::vector<SizedPath>{{"gone-later.md", 24}}));
  EXPECT_EQ(seen.difference.removed, (std::vector<SizedPath>{{"added-later.md", 17}}));

  // Taken after the second backup and the preview, so the rows from here on belong to the restore
  // alone.
  const std::size_t start = rows().size();
  const RestoreResult done = restore(engine(), name, true, now);
  EXPECT_EQ((std::vector<std::size_t>{done.changed, done.added, done.removed}), (std::vector<std::size_t>{1, 1, 1}));
  EXPECT_EQ(bytes("scratch.md"), "as it was\n");
  EXPECT_EQ(bytes("gone-later.md"), "will be deleted by hand\n");
  EXPECT_FALSE(fs::exists(root / "added-later.md"));
  EXPECT_EQ(bytes("backup.json"), settings_before);
  // Only the beginning is compared, which leaves the restore free to append its own lines to the
  // log.
  EXPECT_TRUE(bytes("backups.jsonl").starts_with(log_before)) << "the backup log was put back";

  // Every step is the person's, in order: changed, added, then the removal's row, then the end.
  const std::vector<nlohmann::json> added = rows();
  // One row for each of the three differences and one closing row. An extra row would mean that
  // something else had been sealed, such as the settings or the log.
  ASSERT_EQ(added.size(), start + 4);
  const std::string note = "restored from the backup of point " + point;
  EXPECT_EQ(added[start]["path"], "scratch.md");
  EXPECT_EQ(added[start]["reason"], note);
  EXPECT_EQ(added[start + 1]["path"], "gone-later.md");
  EXPECT_EQ(added[start + 2]["removes"], "added-later.md");
  EXPECT_EQ(added[start + 2]["note"], note + ": removed added-later.md");
  // The closing row comes last, so its presence tells a reader of the ledger that the steps before
  // it were completed.
  EXPECT_EQ(added[start + 3]["restore"], Store(backups).read_manifest(name).digest);
  for (std::size_t i = start; i < added.size(); ++i) EXPECT_EQ(added[i]["by"], "person") << i;
  // The folder and its record agree afterwards.
  EXPECT_EQ(store_problem(engine()), std::nullopt);
  // An empty list shows that the restored bytes match what was sealed for them, so the restore is
  // not reported afterwards as somebody's outside change.
  EXPECT_TRUE(changed_files(engine()).changed.empty());
}

TEST_F(RestoreInPlace, AMemoryFileGoesThroughTheMemoryWritePathEvenWhileTheAgentsWritesWait) {
  {
    // The lock is held only for this block and is released before the backup and the restore run.
    const memory::MemoryLock lock(engine());
    memory::seal_memory(engine(), {{"memory/facts/editor.md", "vim\n"}}, "person", {.note = "a fact"});
  }
  const std::string name = backed_up();
  {
    const memory::MemoryLock lock(engine());
    memory::seal_memory(engine(), {{"memory/facts/editor.md", "emacs\n"}}, "person", {.note = "changed"});
  }
  // The note is written after the backup and before the restore, so it is standing when the
  // restore writes the memory file. The restore is the person's act and must go through all the
  // same.
  memory::write_note(engine(), {{"s1", "", {"WebFetch"}, ""}});
  const RestoreResult done = restore(engine(), name, true, now);
  EXPECT_EQ(done.changed, 1u);
  EXPECT_EQ(bytes("memory/facts/editor.md"), "vim\n");
  const LedgerRows after = sealed_rows(engine());
  // The newest row on this path must be the restore's. Had the file been written without a seal,
  // the row found here would still be the one with the reason "changed".
  const nlohmann::json row = newest_row_on(*after, "memory/facts/editor.md")->json();
  EXPECT_EQ(row["by"], "person");
  EXPECT_EQ(row["reason"], "restored from the backup of point " + point_words(name));
}

TEST_F(RestoreInPlace, RefusalsWriteNothing) {
  write("scratch.md", "one\n");
  const std::string name = backed_up();
  write("scratch.md", "two\n");
  // A manifest the record does not vouch for: the same point copied in under a new name.
  const std::string copied = manifest_name(999);
  // The copy gets a new file name and a matching point number inside, so the two agree and the
  // chain is the only thing that does not know it. If the number were not found, replace would
  // throw and the test would fail.
  std::string text = read_whole(Store(backups).manifest_path(name));
  const std::string from = "\"point\":" + point_words(name) + ",", to = "\"point\":999,";
  text.replace(text.find(from), from.size(), to);
  std::ofstream(Store(backups).manifest_path(copied), std::ios::binary) << text;

  // Taken after all the preparation, so any difference found later comes from a refused restore.
  const std::string ledger = bytes("sealed/ledger.jsonl");
  // Each row breaks one rule only: a good name without confirmation, then two confirmed names that
  // fail for their own reasons. The message therefore shows which check refused.
  const struct {
    std::string name;
    bool confirmed;
    std::string refusal;
  } cases[] = {
      {name, false, "a restore needs the owner's confirmation; nothing was restored"},
      {copied, true, "point " + copied + " is not in the chain, so it is not trusted; nothing was restored"},
      {"../x.json", true, "'../x.json' is not a manifest name"},
  };
  for (const auto& c : cases) {
    try {
      restore(engine(), c.name, c.confirmed, now);
      ADD_FAILURE() << "not refused: " << c.name;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.refusal);
    }
    // Checked after each case and not once at the end, so the failing row is named. The folder
    // differs from the point here, so a restore that went ahead would have turned "two" into
    // "one".
    EXPECT_EQ(bytes("sealed/ledger.jsonl"), ledger) << c.name;
    EXPECT_EQ(bytes("scratch.md"), "two\n") << c.name;
  }
}

// The three differences are handled in a fixed order: the changed file first, then the removals
// with held.md before zz-later.md. That order is why exactly 1 of 3 is done when the delete is
// refused.
TEST_F(RestoreInPlace, ADeleteTheSystemRefusesStopsWithThePartialRowAndASecondRunFinishes) {
  write("scratch.md", "as it was\n");
  const std::string name = backed_up();
  write("scratch.md", "changed\n");
  write("held.md", "another program has this open\n");
  write("zz-later.md", "also not in the point\n");
  const std::size_t start = rows().size();
  {
    // The refusal ends with this block, which stands for the other program closing the file before
    // the second run.
    const HeldOpen held(root / "held.md");
    try {
      restore(engine(), name, true, now);
      ADD_FAILURE() << "the restore went through";
    } catch (const BackupError& e) {
      EXPECT_EQ(std::string(e.what()),
                "The restore stopped partway: 1 of 3 files were put back. held.md stopped it: it could not be "
                "written, most likely because another program has it open. Close any program that has it open and "
                "run the restore again to finish it.");
    }
  }
  EXPECT_EQ(bytes("scratch.md"), "as it was\n");
  EXPECT_TRUE(fs::exists(root / "held.md"));
  // The restore stops at the first file it cannot handle, so the removal that would have come next
  // was not tried.
  EXPECT_TRUE(fs::exists(root / "zz-later.md"));
  const std::vector<nlohmann::json> stopped = rows();
  // Four rows: scratch.md put back, the removal of held.md, the row saying that it stays after
  // all, and the closing partial row.
  ASSERT_EQ(stopped.size(), start + 4);
  // The removal is sealed before the file is deleted. A refused delete therefore leaves a row that
  // is no longer true, and the next row has to correct it.
  EXPECT_EQ(stopped[start + 1]["removes"], "held.md");
  // The file stayed, and the row after its removal says so.
  EXPECT_EQ(stopped[start + 2]["path"], "held.md");
  EXPECT_TRUE(stopped[start + 2]["reason"].get<std::string>().ends_with(
      ": held.md could not be removed, so it stays as it is (Device or resource busy)"))
      << stopped[start + 2];
  EXPECT_EQ(stopped[start + 3]["restore_partial"], Store(backups).read_manifest(name).digest);
  const std::string log = bytes("backups.jsonl");
  // The search starts two characters from the end, which steps over the final newline, and goes
  // back to the last opening brace. This finds the whole last line only while that entry holds no
  // nested object.
  const nlohmann::json partial = nlohmann::json::parse(log.substr(log.rfind('{', log.size() - 2)));
  EXPECT_EQ(partial["event"], "restore-partial");
  EXPECT_EQ(partial["done"], 1);
  EXPECT_EQ(partial["of"], 3);
  EXPECT_EQ(partial["stopped_at"], "held.md");
  // Even a stopped restore must leave the folder and its record in agreement, so the owner can go
  // on working before running it again.
  EXPECT_EQ(store_problem(engine()), std::nullopt);

  const RestoreResult finished = restore(engine(), name, true, now);
  // The second run works from what still differs: scratch.md already matches the point and is left
  // alone, and the two removals remain.
  EXPECT_EQ(finished.removed, 2u);
  EXPECT_EQ(finished.changed, 0u);
  EXPECT_FALSE(fs::exists(root / "held.md"));
  EXPECT_FALSE(fs::exists(root / "zz-later.md"));
  EXPECT_EQ(store_problem(engine()), std::nullopt);
  EXPECT_TRUE(changed_files(engine()).changed.empty());
}

TEST_F(RestoreInPlace, APowerCutAtAnyMomentLeavesAStoreThatChecksOutAndARerunThatFinishes) {
  write("scratch.md", "as it was\n");
  const std::string name = backed_up();
  // Cuts spread over the whole run, closer together at its start.
  for (int cut = 1;; cut += std::max(1, cut / 3)) {
    // The number makes the text new in every round. The rerun at the end of a round puts the
    // folder back to the point, so each round needs fresh differences to restore.
    write("scratch.md", "changed before cut " + std::to_string(cut) + "\n");
    write("later.md", "not in the point " + std::to_string(cut) + "\n");
    bool was_cut = false;
    {
      // The layer lives only in this block, so the recovery and the rerun below work on an
      // ordinary file layer.
      seal::testing::PowerCutLayer power(cut);
      try {
        restore(engine(), name, true, now);
      } catch (const seal::testing::PowerCut&) {
      } catch (const BackupError&) {
      }
      // Both exceptions above are swallowed, so the layer itself is asked whether the cut came. It
      // must be read before the layer goes out of scope.
      was_cut = power.cut();
    }
    // The next pass finishes or clears what a cut seal left, as the program's watcher does.
    seal_changes(engine());
    EXPECT_EQ(store_problem(engine()), std::nullopt) << "cut " << cut;
    // Nothing is caught around the rerun: a restore that throws here fails the test.
    restore(engine(), name, true, now);
    EXPECT_EQ(bytes("scratch.md"), "as it was\n") << "cut " << cut;
    EXPECT_FALSE(fs::exists(root / "later.md")) << "cut " << cut;
    EXPECT_EQ(store_problem(engine()), std::nullopt) << "cut " << cut;
    // Left only after the checks, so the first round that runs to its end without a cut is checked
    // as well.
    if (!was_cut) break;
    // Without this bound, a restore that never got past its cuts would keep the loop going
    // forever.
    ASSERT_LT(cut, 2000) << "the restore never ran to its end";
  }
}

TEST_F(RestoreInPlace, AProcessKilledAtAnyMomentLeavesAStoreThatChecksOutAndARerunThatFinishes) {
  write("scratch.md", "as it was\n");
  const std::string name = backed_up();
  // The child program is given this empty folder as its home, which keeps it away from the home of
  // whoever runs the tests.
  const testing::TempFolder home;
  // Killed after the n-th change the file layer makes, at moments spread through the whole run.
  for (long at = 1, before = 1;; std::tie(at, before) = std::pair(at + before, at)) {
    write("scratch.md", "changed before kill " + std::to_string(at) + "\n");
    write("later.md", "not in the point " + std::to_string(at) + "\n");
    // A kill takes the whole process with it, so nothing is unwound or tidied up. The restore
    // therefore runs in a child, and the test looks at what is left on disk.
    const ChildResult run = testing::run_program(
        DESKTOP_TEST_HELPER, {"restore-in-place", root.string(), name, "--kill-at-write", std::to_string(at)},
        home.path());
    seal_changes(engine());
    EXPECT_EQ(store_problem(engine()), std::nullopt) << "killed at write " << at;
    restore(engine(), name, true, now);
    EXPECT_EQ(bytes("scratch.md"), "as it was\n") << "killed at write " << at;
    EXPECT_FALSE(fs::exists(root / "later.md")) << "killed at write " << at;
    // Exit code 0 means the restore finished before reaching the chosen write, so later moments
    // would test nothing new.
    if (run.exit_code == 0) break;
    ASSERT_LT(at, 100000) << run.out << run.err;
  }
}

// The zone of these cases: UTC, so the clock times are the times written.
const ZoneOffset UTC = [](std::int64_t) { return 0; };

TEST(BackupLine, TheTrayAndPageWords) {
  const TimePoint now = *read_ts("2026-12-17T05:10:00.000000Z");
  // `last_ok` is always present and is null when no backup succeeded, while `last_failed` is left
  // out altogether when nothing failed. The cases cover both forms.
  const auto note = [](std::optional<TimePoint> ok, std::optional<TimePoint> failed) {
    nlohmann::json state = nlohmann::json::object();
    state["last_ok"] = ok ? nlohmann::json(ts_text(*ok)) : nlohmann::json(nullptr);
    if (failed) state["last_failed"] = ts_text(*failed);
    return state;
  };
  const TimePoint at_2_10 = *read_ts("2026-12-17T02:10:00.000000Z");
  // A failure at the same moment as the last success still counts as failed; only a later success
  // hides it. A success dated after `now` is treated as no backup at all, and 30 hours without one
  // is stale. Ages round down, so 61 minutes reads as 1 hour.
  const struct {
    nlohmann::json state;
    std::string kind;
    std::string text;
  } cases[] = {
      {note(at_2_10 - hours(1), at_2_10), "failed", "Backup failed at 2:10 AM, see why"},
      {note(at_2_10, at_2_10), "failed", "Backup failed at 2:10 AM, see why"},
      {note(std::nullopt, at_2_10), "failed", "Backup failed at 2:10 AM, see why"},
      {note(at_2_10, at_2_10 - minutes(1)), "ok", "Backed up 3 hours ago, all good"},
      {note(std::nullopt, std::nullopt), "never", "Not backed up yet"},
      {note(now + minutes(10), std::nullopt), "never", "Not backed up yet"},
      {note(now - hours(30), std::nullopt), "stale", "No backup in 30 hours"},
      {note(now - minutes(59), std::nullopt), "ok", "Backed up 59 min ago, all good"},
      {note(now - minutes(61), std::nullopt), "ok", "Backed up 1 hour ago, all good"},
      {note(now - std::chrono::seconds(20), std::nullopt), "ok", "Backed up just now, all good"},
      {nlohmann::json("not a map"), "never", "Not backed up yet"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(line(c.state, now, UTC), (std::pair<std::string, std::string>{c.kind, c.text})) << c.state;

  EXPECT_EQ(last_text(note(std::nullopt, std::nullopt), now, UTC), "No backup has been made yet.");
  EXPECT_EQ(last_text(note(now + minutes(10), std::nullopt), now, UTC), "No backup has been made yet.");
  EXPECT_EQ(last_text(note(at_2_10, std::nullopt), now, UTC), "Last backup: today at 2:10 AM, 3 hours ago.");
  // 48 hours before 2:10 on 17 December is 51 hours before `now`, which rounds down to 2 whole
  // days. The date is shown because the day is no longer today.
  EXPECT_EQ(last_text(note(at_2_10 - hours(48), std::nullopt), now, UTC), "Last backup: Dec 15, 2:10 AM, 2 days ago.");
}

TEST_F(RestoreInPlace, TheBackupPageShowsTheSettingsTheUseAndThePoints) {
  write("scratch.md", "x\n");
  const std::string name = backed_up();
  const nlohmann::json page = info(engine(), now);
  EXPECT_EQ(page["ok"], true);
  EXPECT_EQ(page["kind"], "ok");
  EXPECT_EQ(page["line"], "Backed up just now, all good");
  EXPECT_EQ(page["folder"], backups.string());
  EXPECT_EQ(page["chosen"], true);
  // Only the limit is compared, because the bytes in use depend on what the fixture's folder
  // happens to hold.
  EXPECT_TRUE(page["use_text"].get<std::string>().ends_with(" of 5 GB")) << page;
  ASSERT_EQ(page["points"].size(), 1u);
  EXPECT_EQ(page["points"][0]["name"], name);
  EXPECT_EQ(page["points"][0]["trusted"], true);

  // Written straight to disk, since this content could not come from a normal change of the
  // settings. The page must answer with the error as data and not throw.
  std::ofstream(root / "backup.json") << R"({"v": 2})";
  const nlohmann::json broken = info(engine(), now);
  EXPECT_EQ(broken["ok"], false);
  EXPECT_EQ(broken["error"], "backup.json is not version 1 backup settings");
}

}  // namespace
}  // namespace desktop::backup
