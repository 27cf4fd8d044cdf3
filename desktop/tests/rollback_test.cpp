// The rollback on a real engine folder and backup folder: a good version put back with its
// row, evidence and no mark left; the refusals that write nothing; the witness pin; a file the
// system will not let go of, which leaves the mark and a red light until a second run; an
// evidence copy that cannot be made; and the private staging folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "backup_folder_fixture.h"
#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_seam.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/backup_store.h"
#include "desktop/pelorin_desktop/backup/rollback_mark.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/restore/restore_drill.h"
#include "desktop/pelorin_desktop/rollback/roll_back.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"
#include "program_run.h"
#include "seal/platform/file_io.h"
#include "seal/platform/power_cut.h"
#include "seal/public/pin_evidence.h"

namespace desktop::rollback {
namespace {

namespace fs = std::filesystem;

// What the file layer sees, with a say in removals and writes: a file the system will not let
// go of, a write under a folder whose path the system will not take, and the modes of the
// staging folders seen while they stand.
class FileLayer : public seal::FileWatch {
 public:
  // The constructor puts this object in as the file watch and keeps the one it displaced; the
  // destructor puts that one back. A layer therefore acts for exactly the scope it lives in, and
  // nested layers have to end in reverse order.
  FileLayer() { before_ = seal::watch_files(this); }
  ~FileLayer() override { seal::watch_files(before_); }
  void changing(int fd) override {
    // The hook receives an open descriptor, not a path. On Linux the link under /proc/self/fd
    // names the file behind it, so this class depends on that file system being mounted.
    const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
    // The throw imitates a path that is too long without building one. The empty check comes first
    // because every string starts with the empty string, so an unset prefix would otherwise refuse
    // every write.
    if (!too_long_under.empty() && path.string().starts_with(too_long_under))
      throw fs::filesystem_error("cannot write", path, std::make_error_code(std::errc::filename_too_long));
    const std::string text = path.string();
    const std::size_t at = text.find("/pelorin-rollback-");
    if (at != std::string::npos) {
      // The search starts one past the slash just matched, so it finds the slash that ends the
      // folder name. For /tmp/pelorin-rollback-ab/x, at is 4 and end is 24, which cuts the text to
      // /tmp/pelorin-rollback-ab. With no later slash, end is npos and the whole path is taken.
      const std::size_t end = text.find('/', at + 1);
      struct stat st {};
      // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so the
      // result can be compared with 0700 directly. One entry is added per write seen, so a folder
      // may appear many times.
      if (::stat(text.substr(0, end).c_str(), &st) == 0) staging_modes.push_back(st.st_mode & 07777);
    }
  }
  void synced(int) override {}
  void renaming(const fs::path&, const fs::path&) override {}
  void folder_synced(const fs::path&) override {}
  // The value returned is an errno for the removal to fail with, and zero raises no objection. The
  // match is on the exact path, so held has to be spelled as the code under test spells it.
  int removing(const fs::path& path) override { return path == held ? EBUSY : 0; }

  fs::path held;
  std::string too_long_under;
  std::vector<unsigned> staging_modes;

 private:
  seal::FileWatch* before_ = nullptr;
};

// Reads the bytes as they are, with no newline translation. A file that cannot be opened gives an
// empty string, not an error, which is why the tests check separately that a file is gone.
std::string whole_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test starts from one backup holding the good words and two later writes by the agent. One
// write changed a file the backup has, the other made a file it lacks, so a rollback has one note
// to put back and one to take away.
class Rollback : public testing::BackupFolderTest {
 protected:
  void SetUp() override {
    BackupFolderTest::SetUp();
    seal_now(engine(), "scratch.md", "good words\n", "person");
    const backup::BackupResult made = backup::back_up(engine(), now);
    // A fatal failure here also keeps the test body from running, so no test goes on with an empty
    // version name.
    ASSERT_TRUE(made.ok) << made.error;
    good = *made.made;
    seal_now(engine(), "scratch.md", "nonsense\n", "agent");
    seal_now(engine(), "stray.md", "made since\n", "agent");
  }
  RollbackAsk asked(std::string reason = "the agent wrote nonsense") {
    return {.owner_confirmed = true, .reason = std::move(reason)};
  }
  std::vector<nlohmann::json> rows() {
    std::vector<nlohmann::json> out;
    for (const LedgerRow& row : *sealed_rows(engine())) out.push_back(row.json());
    return out;
  }

  // What must hold whatever moment a rollback was stopped at: once the next pass has run, a mark
  // left turns the light red with its sentence, and the rollback run again finishes.
  void finished_after_stop(const std::string& when) {
    // The pass runs first so that the light is judged after the files a stopped rollback left
    // behind have been looked at. A stop before the mark was written leaves no mark, so red is
    // demanded only when one can be read.
    seal_changes(engine());
    if (const std::optional<nlohmann::json> mark = backup::read_mark(engine())) {
      // Comparing the whole list demands that the mark's sentence is the one red problem, not
      // merely one among several.
      EXPECT_EQ(backup::status_problems(engine(), now).red, std::vector<std::string>{backup::mark_sentence(*mark)})
          << when;
    }
    // Nothing catches an exception here, so a second run that refuses or stops again fails the
    // test by itself.
    roll_back(engine(), good, asked(), now);
    EXPECT_FALSE(fs::exists(root / "rollback.pending")) << when;
    EXPECT_EQ(whole_of(root / "scratch.md"), "good words\n") << when;
    EXPECT_FALSE(fs::exists(root / "stray.md")) << when;
  }

  // The manifest name of the backup made in SetUp; roll_back and check take it as the version.
  std::string good;
  // Taken once per test and passed to every call, so the backup, the rollback and the status are
  // all judged at the same moment.
  TimePoint now = std::chrono::system_clock::now();
};

TEST_F(Rollback, AGoodVersionIsPutBackWithItsRowAndEvidenceAndNoMarkLeft) {
  // The head has to be read before the rollback changes the live one; it is compared below with
  // both the row and the evidence copy.
  const std::string before_head = whole_of(root / "seal_head.json");
  FileLayer layer;
  // The reason carries stray spaces and a line break on purpose: the row is expected to hold it
  // trimmed, with each run of white space turned into one space.
  const RollbackResult done = roll_back(engine(), good, asked("  the agent\n wrote   nonsense "), now);
  EXPECT_EQ(whole_of(root / "scratch.md"), "good words\n");
  EXPECT_FALSE(fs::exists(root / "stray.md"));
  EXPECT_FALSE(fs::exists(root / "rollback.pending"));
  // Staged in a folder of this account's alone.
  ASSERT_FALSE(layer.staging_modes.empty());
  // The check above that the list is not empty keeps this loop from passing without having looked
  // at a folder.
  for (unsigned mode : layer.staging_modes) EXPECT_EQ(mode, 0700u);

  const std::vector<nlohmann::json> kept = rollback_rows(engine());
  ASSERT_EQ(kept.size(), 1u);
  const nlohmann::json& row = kept[0];
  EXPECT_EQ(row["by"], "person");
  // The row ties itself to the version by the digest of the manifest, not by its file name.
  EXPECT_EQ(row["rolled_back"], backup::Store(backups).read_manifest(good).digest);
  EXPECT_EQ(row["rollback_reason"], "the agent wrote nonsense");
  EXPECT_EQ(row["record_was"], "not green");
  EXPECT_EQ(row["put_back"], nlohmann::json::array({"scratch.md"}));
  EXPECT_EQ(row["taken_away"], nlohmann::json::array({"stray.md"}));
  EXPECT_EQ(row["note"],
            "the owner rolled the notes back to point " + backup::point_words(good) + ": the agent wrote nonsense");
  EXPECT_EQ(row["replaced_head"]["size"], nlohmann::json::parse(before_head)["size"]);
  // What it replaced is kept aside, the whole live store with it.
  const fs::path evidence = done.evidence;
  EXPECT_EQ(evidence.parent_path(), backups / "evidence");
  EXPECT_EQ(whole_of(evidence / "files/scratch.md"), "nonsense\n");
  EXPECT_EQ(whole_of(evidence / "files/stray.md"), "made since\n");
  EXPECT_EQ(whole_of(evidence / "seal_head.json"), before_head);
  EXPECT_TRUE(fs::exists(evidence / "sealed/ledger.jsonl"));
  EXPECT_FALSE(fs::exists(evidence / "sealed/ledger.lock"));
  // The row names the removal before the file went.
  bool removed_row = false;
  // Most rows have no removes field, so value supplies an empty string for them instead of
  // throwing.
  for (const nlohmann::json& r : rows()) removed_row = removed_row || r.value("removes", "") == "stray.md";
  EXPECT_TRUE(removed_row);
}

TEST_F(Rollback, RefusalsWriteNothing) {
  // The same point copied in by hand under another name: its chain verifies, and no row names it.
  const std::string copied = backup::manifest_name(999);
  std::string text = whole_of(backup::Store(backups).manifest_path(good));
  // The closing comma makes the match cover the whole number: a search for point 1 would otherwise
  // also fit the start of point 12.
  const std::string from = "\"point\":" + backup::point_words(good) + ",";
  // The number inside has to change along with the file name, so that the missing row is what gets
  // the copy refused. If the field were not found, replace would throw at npos and the test would
  // fail instead of running on an unchanged copy.
  text.replace(text.find(from), from.size(), "\"point\":999,");
  std::ofstream(backup::Store(backups).manifest_path(copied), std::ios::binary) << text;

  const std::string ledger = whole_of(root / "sealed/ledger.jsonl");
  // Each case leaves the rest of its request in order, so the sentence that comes back shows which
  // check refused it.
  const struct {
    std::string name;
    RollbackAsk ask;
    std::string refusal;
  } cases[] = {
      {good,
       {.owner_confirmed = false, .reason = "x"},
       "a rollback needs the owner's confirmation; nothing was rolled back"},
      {good,
       {.owner_confirmed = true, .reason = " \n\t"},
       "say in a few words why you are rolling back; nothing was rolled back"},
      {copied, asked(),
       "version " + copied +
           " cannot be rolled back to: no backup row in the live record names it, so it is not "
           "trusted; nothing was rolled back"},
      {good,
       {.owner_confirmed = true, .reason = "x", .pin = nlohmann::json{{"n", "ten"}}},
       "version " + good +
           " cannot be rolled back to: the pin given is not a head with n and chain; nothing was "
           "rolled back"},
  };
  for (const auto& c : cases) {
    try {
      roll_back(engine(), c.name, c.ask, now);
      ADD_FAILURE() << "not refused: " << c.refusal;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.refusal);
    }
    // The state is compared after each case, so a write is pinned on the refusal that made it. The
    // ledger is compared in full because one added row would already break the rule.
    EXPECT_EQ(whole_of(root / "sealed/ledger.jsonl"), ledger);
    EXPECT_EQ(whole_of(root / "scratch.md"), "nonsense\n");
    EXPECT_FALSE(fs::exists(root / "rollback.pending"));
  }
}

TEST_F(Rollback, AGreenRecordIsRolledBackOnlyWhenAskedEvenIfGreen) {
  // With the SetUp state alone a rollback records the version as not green, as the first test
  // shows. The drill and a fresh backup bring the record to green, which the refusal below depends
  // on.
  ASSERT_TRUE(restore::drill(engine(), now).ok);
  ASSERT_TRUE(backup::back_up(engine(), now).ok);
  try {
    roll_back(engine(), good, asked(), now);
    ADD_FAILURE() << "a green record was rolled back";
  } catch (const RollbackError& e) {
    EXPECT_EQ(std::string(e.what()),
              "the record reads green, so there is nothing to roll back; to roll back anyway, ask for it with your "
              "reason, which is sealed with the rollback; nothing was rolled back");
  }
  RollbackAsk anyway = asked();
  anyway.even_if_green = true;
  roll_back(engine(), good, anyway, now);
  // The override leaves a trace: the row says that the record was green when it was rolled back.
  EXPECT_EQ(rollback_rows(engine()).back()["record_was"], "green");
}

TEST_F(Rollback, TheWitnessPinDecidesWhetherAnOlderVersionIsGood) {
  // Never pinned: good, and not pinned.
  const Verdict never = check(engine(), good);
  EXPECT_TRUE(never.good) << never.problem;
  EXPECT_EQ(never.pin, "not pinned");

  // The witness took a head of the record as it is now: the version has fewer rows.
  const LedgerRows live = sealed_rows(engine());
  // A pin is a row count with the chain value after that many rows. This one covers the whole live
  // record, including the agent's rows sealed after the backup, so the version is too short to
  // reach it.
  const auto n = static_cast<std::int64_t>(live->size());
  const nlohmann::json head = seal::pin_evidence::head_after(n, live->back().line());
  const Verdict older = check(engine(), good, nlohmann::json{{"n", n}, {"chain", head.at("chain")}});
  EXPECT_FALSE(older.good);
  EXPECT_EQ(older.pin, "disagrees");
  EXPECT_TRUE(older.problem.starts_with("it does not agree with the witness pin: your record has ")) << older.problem;

  // A head the version grows from agrees.
  const std::int64_t first = 1;
  // The first row was sealed before the backup, so the live record and the version share it, and a
  // pin at n = 1 fits both.
  const nlohmann::json early = seal::pin_evidence::head_after(first, (*live)[0].line());
  const Verdict agrees = check(engine(), good, nlohmann::json{{"n", first}, {"chain", early.at("chain")}});
  EXPECT_TRUE(agrees.good) << agrees.problem;
  EXPECT_EQ(agrees.pin, "agrees");

  const std::vector<Verdict> listed = versions(engine());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].last_good);
  EXPECT_EQ(listed[0].verdict, "good, the last good one");
}

TEST_F(Rollback, AVersionNamingAnotherWitnessKeyThanTheKeptOneIsRefused) {
  pins::Settings settings;
  settings.url = "https://witness.example/v1";
  settings.client = {"pelorin-witness"};
  settings.key = (root.parent_path() / "owner.key").string();
  // 64 characters is the length of a SHA-256 in hex, so the id has the right form and differs only
  // in value from the key kept below.
  settings.witness_key_id = std::string(64, 'a');
  pins::save_settings(engine(), settings);
  // The SetUp backup was made before these settings were saved, so a second one is needed to get a
  // version that names this witness key.
  const backup::BackupResult made = backup::back_up(engine(), now);
  ASSERT_TRUE(made.ok) << made.error;
  // The key the client kept: 32 bytes of 0x11, named by their SHA-256 (worked out with python3).
  fs::create_directories(root / "receipts");
  std::ofstream(root / "receipts/witness.json")
      << R"({"key_id": "02d449a31fbb267c8f352e9968a79e3e5fc95c1bbeaa502fd6454ebde5a4bedc", "public_key": ")" +
             std::string(64, '1') + "\"}\n";
  // No pin is passed in, yet the verdict is disagrees and not merely not pinned: the clash of keys
  // is enough to refuse the version.
  const Verdict verdict = check(engine(), *made.made);
  EXPECT_FALSE(verdict.good);
  EXPECT_EQ(verdict.pin, "disagrees");
  EXPECT_EQ(verdict.problem,
            "the pin cannot be confirmed: the witness key kept with the receipts is not the one the version names");
}

TEST_F(Rollback, AFileTheSystemHoldsStopsItWithTheMarkAndASecondRunFinishes) {
  const std::string first_head = whole_of(root / "seal_head.json");
  {
    // The layer lives only in this block, so the file is free again when the second run starts.
    FileLayer layer;
    // The held file is the one to be taken away. The note to be put back goes through first, which
    // gives the 1 of 2 in the message.
    layer.held = root / "stray.md";
    try {
      roll_back(engine(), good, asked(), now);
      ADD_FAILURE() << "the rollback went through";
    } catch (const RollbackError& e) {
      const std::string said = e.what();
      EXPECT_TRUE(
          said.starts_with("the rollback stopped partway: 1 of 2 notes were put back, and stray.md stopped it: "
                           "it could not be written, most likely because another program has it open. The "
                           "light stays red until it finishes. Everything it replaced is kept in "))
          << said;
    }
  }
  const std::optional<nlohmann::json> mark = backup::read_mark(engine());
  ASSERT_TRUE(mark.has_value());
  EXPECT_EQ((*mark)["manifest"], good);
  EXPECT_EQ(backup::status_problems(engine(), now).red, std::vector<std::string>{backup::mark_sentence(*mark)});
  EXPECT_EQ(whole_of(root / "scratch.md"), "good words\n");
  // The row is written only by a rollback that finishes; until then the mark alone tells of it.
  EXPECT_TRUE(rollback_rows(engine()).empty());

  roll_back(engine(), good, asked(), now);
  EXPECT_FALSE(fs::exists(root / "rollback.pending"));
  EXPECT_FALSE(fs::exists(root / "stray.md"));
  const std::vector<nlohmann::json> kept = rollback_rows(engine());
  ASSERT_EQ(kept.size(), 1u);
  // The second run takes the replaced head from the mark, so its row tells of the record as it
  // stood before the first run, not of the half-finished state between the two.
  EXPECT_EQ(kept[0]["replaced_head"], (*mark)["replaced_head"]);
  EXPECT_EQ(kept[0]["replaced_head"]["size"], nlohmann::json::parse(first_head)["size"]);
  EXPECT_EQ(kept[0]["record_was"], "not green");
  EXPECT_TRUE(backup::status_problems(engine(), now).red.empty());
}

TEST_F(Rollback, AnEvidenceCopyThatCannotBeMadeStopsItBeforeAnythingIsPutBack) {
  FileLayer layer;
  // Only writes below the evidence folder fail, so the staging and everything else the rollback
  // does beforehand still work.
  layer.too_long_under = (backups / "evidence").string();
  try {
    roll_back(engine(), good, asked(), now);
    ADD_FAILURE() << "the rollback went through";
  } catch (const RollbackError& e) {
    const std::string said = e.what();
    EXPECT_TRUE(said.starts_with("what the rollback would replace could not be kept aside in " +
                                 (backups / "evidence").string()))
        << said;
    // The system's own wording for the error has to reach the owner inside the longer message.
    EXPECT_NE(said.find(": File name too long ("), std::string::npos) << said;
    EXPECT_TRUE(
        said.ends_with("; nothing was rolled back. The copy needs about 160 characters below the backup "
                       "folder, so on a computer that stops a path at 260 characters a backup folder with a "
                       "long path has no room for it"))
        << said;
  }
  EXPECT_EQ(whole_of(root / "scratch.md"), "nonsense\n");
  EXPECT_TRUE(fs::exists(root / "stray.md"));
  EXPECT_FALSE(fs::exists(root / "rollback.pending"));
}

TEST_F(Rollback, APowerCutAfterTheMarkLeavesTheLightRedAndARerunFinishes) {
  // The cut point moves through 1, 2, 3, 4, 6, 9, 13, 19 and so on: the first steps are tried one
  // by one, later ones with growing gaps so that the test stays short.
  for (int cut = 1;; cut += std::max(1, cut / 2)) {
    // The round before put the good words back, so each round spoils the notes afresh. The number
    // keeps the contents different from round to round.
    seal_now(engine(), "scratch.md", "nonsense " + std::to_string(cut) + "\n", "agent");
    seal_now(engine(), "stray.md", "made since " + std::to_string(cut) + "\n", "agent");
    bool was_cut = false;
    {
      // The layer has to be gone before the second run, which must work on files that no longer
      // fail. That is why the cut flag is copied out inside the block.
      seal::testing::PowerCutLayer power(cut);
      // The cut may surface as itself or as an error the rollback made of it. Both are dropped,
      // since what counts is the state left on disk.
      try {
        roll_back(engine(), good, asked(), now);
      } catch (const seal::testing::PowerCut&) {
      } catch (const Error&) {
      }
      was_cut = power.cut();
    }
    finished_after_stop("cut " + std::to_string(cut));
    // The round that ran through without a cut is checked as well before the loop ends.
    if (!was_cut) break;
    ASSERT_LT(cut, 5000) << "the rollback never ran to its end";
  }
}

TEST_F(Rollback, AProcessKilledAfterItsMarkLeavesTheLightRedAndARerunFinishes) {
  const testing::TempFolder home;
  // The kill points grow as 1, 2, 3, 5, 8, 13. The pair on the right is built from the old values
  // before tie assigns either of them, so no temporary is needed.
  for (long at = 1, before = 1;; std::tie(at, before) = std::pair(at + before, at)) {
    seal_now(engine(), "scratch.md", "nonsense " + std::to_string(at) + "\n", "agent");
    seal_now(engine(), "stray.md", "made since " + std::to_string(at) + "\n", "agent");
    // The rollback runs in a child program because a kill ends the whole process, with no
    // destructor or handler left to tidy up as there is after an exception.
    const ChildResult run = testing::run_program(
        DESKTOP_TEST_HELPER, {"roll-back", root.string(), good, "--kill-at-write", std::to_string(at)}, home.path());
    finished_after_stop("killed at write " + std::to_string(at));
    // Exit code 0 means the child finished before reaching the chosen write, so later kill points
    // would add nothing.
    if (run.exit_code == 0) break;
    ASSERT_LT(at, 100000) << run.out << run.err;
  }
}

}  // namespace
}  // namespace desktop::rollback
