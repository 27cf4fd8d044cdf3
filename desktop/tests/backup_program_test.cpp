// Backups as whole processes with HOME set to a folder of the test's own: setup given a backup
// folder makes the first backup, the nightly verify reads the backup's health, and the
// scheduled tick backs up when one is due.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// Runs the real program as child processes and judges it by its output, exit codes and the files
// it leaves. The commands of a test share one home folder, so what one process leaves on disk is
// what the next one finds, and setup has to run before the others. The number of entries under
// manifests stands for the number of backups made; a folder that is missing or cannot be read
// counts as 0, so a test can ask before any backup exists.
std::size_t manifests_in(const fs::path& backups) {
  std::size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(backups / "manifests", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    ++count;
  return count;
}

// GoogleTest builds a new fixture object for each test, so no engine or backup carries over from
// one test to another.
class BackupProgram : public ::testing::Test {
 protected:
  // No command here is told this path. The program works it out from its home, and the tests look
  // in the same place.
  fs::path engine() const { return home.path() / ".local/share/pelorin"; }
  fs::path backups() const { return home.path() / "Backups"; }
  ChildResult pelorin(const std::vector<std::string>& words) const {
    return run_program(PELORIN_PROGRAM, words, home.path());
  }
  TempFolder home;
};

TEST_F(BackupProgram, SetupMakesTheFirstBackupAndTheNightlyVerifyFindsItGood) {
  const ChildResult run = pelorin({"--setup", "--person", "Ana", "--agent", "Bo", "--backup-to", backups().string()});
  EXPECT_NE(run.out.find("backups go to " + backups().string() + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("made the first backup\n"), std::string::npos) << run.out;
  EXPECT_EQ(manifests_in(backups()), 1u);

  const ChildResult verify = pelorin({"--job", "verify"});
  // Good health is shown by silence: the verify job has nothing to say about the backup, so the
  // word must not appear in its output.
  EXPECT_EQ(verify.out.find("backup"), std::string::npos) << verify.out;
  EXPECT_EQ(verify.exit_code, 0) << verify.out;
}

TEST_F(BackupProgram, RestoreGoesOnlyIntoAnEmptyFolderAndSaysWhetherItVerified) {
  ASSERT_EQ(pelorin({"--setup", "--person", "Ana", "--agent", "Bo", "--backup-to", backups().string()}).exit_code, 0);
  const fs::path taken = home.path() / "Taken";
  fs::create_directories(taken);
  // One file of the person's own is enough to make the folder count as not empty. It must still be
  // the single entry after the refusal.
  std::ofstream(taken / "mine.txt") << "mine\n";
  const ChildResult refused = pelorin({"restore", "--to", taken.string()});
  EXPECT_EQ(refused.out, "refused: " + taken.string() +
                             " is not empty; a restore goes only into an empty folder, so nothing was written\n");
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(taken), fs::directory_iterator()), 1);

  // This folder does not exist yet, and the restore still succeeds.
  const fs::path fresh = home.path() / "Restored";
  const ChildResult restored = pelorin({"restore", "--to", fresh.string()});
  EXPECT_EQ(restored.exit_code, 0) << restored.out << restored.err;
  // The name of the point differs from run to run, so the line is matched at its two ends.
  EXPECT_TRUE(restored.out.starts_with("restored point ")) << restored.out;
  EXPECT_TRUE(restored.out.ends_with(" into " + fresh.string() + " and it verified\n")) << restored.out;

  // Options that do not parse: exit 2, nothing made.
  const ChildResult unparsed = pelorin({"restore"});
  EXPECT_EQ(unparsed.exit_code, 2);
  const ChildResult help = pelorin({"restore", "--help"});
  EXPECT_TRUE(
      help.out.ends_with("\nA pinned record restored into a new folder reads red until you save the Witness "
                         "card again in Settings: the count of receipts kept comes with the backup, and the "
                         "receipts do not.\n"))
      << help.out;
}

TEST_F(BackupProgram, TheDrillCommandRunsLogsAndTakesNothingMore) {
  ASSERT_EQ(pelorin({"--setup", "--person", "Ana", "--agent", "Bo", "--backup-to", backups().string()}).exit_code, 0);
  // Setup ran the first drill.
  std::ifstream first(engine() / "restore_drills.txt");
  std::string line;
  ASSERT_TRUE(std::getline(first, line));
  EXPECT_NE(line.find(" restore drill passed: point "), std::string::npos) << line;

  // The extra word is refused with code 2 and no drill line, unlike a drill whose line cannot be
  // logged, which ends with 1 below.
  const ChildResult more = pelorin({"restore-drill", "x"});
  EXPECT_EQ(more.out, "refused: restore-drill takes nothing more\n");
  EXPECT_EQ(more.exit_code, 2);
  const ChildResult drill = pelorin({"restore-drill"});
  EXPECT_EQ(drill.exit_code, 0) << drill.out << drill.err;
  EXPECT_NE(drill.out.find(" restore drill passed: point "), std::string::npos) << drill.out;
  EXPECT_TRUE(drill.out.ends_with(" restored into a temporary folder and verified\n")) << drill.out;

  // The added line makes the log differ from its sealed copy. The next drill must then leave the
  // log alone and say so, because writing would cover up the edit.
  std::ofstream(engine() / "restore_drills.txt", std::ios::app) << "typed by hand\n";
  const ChildResult edited = pelorin({"restore-drill"});
  EXPECT_EQ(edited.exit_code, 1) << edited.out;
  EXPECT_TRUE(
      edited.out.ends_with("the line could not be logged: restore_drills.txt does not match its sealed copy, "
                           "so nothing was written over it\n"))
      << edited.out;
}

TEST_F(BackupProgram, ASetupBackupFolderInsideTheEngineFolderIsRefusedBeforeAnythingIsWritten) {
  const ChildResult run =
      pelorin({"--setup", "--person", "Ana", "--agent", "Bo", "--backup-to", (engine() / "b").string()});
  EXPECT_EQ(run.out, "refused: the backup folder cannot be inside the memory folder; pick a folder outside it\n");
  EXPECT_EQ(run.exit_code, 2);
  // Setup would have made the sealed folder, so its absence shows that the backup folder is
  // checked first.
  EXPECT_FALSE(fs::exists(engine() / "sealed"));
}

TEST_F(BackupProgram, TheTickBacksUpWhenOneIsDueAndOnlyThen) {
  ASSERT_EQ(pelorin({"--setup", "--person", "Ana", "--agent", "Bo"}).exit_code, 0);
  // Setup ran without a backup folder, so no first backup was made. Writing the settings file
  // directly leaves a folder chosen and no backup in it, which is what makes one due at the first
  // tick.
  std::ofstream(engine() / "backup.json") << R"({"v": 1, "folder": ")" + backups().string() + "\"}\n";
  const ChildResult first = pelorin({"lifecycle", "tick"});
  EXPECT_NE(first.out.find("The backup ran: backed up point "), std::string::npos) << first.out;
  EXPECT_EQ(manifests_in(backups()), 1u);
  // Run straight after the first, this tick finds a fresh backup and none due. The output and the
  // count are both checked, so a backup made without a word would be noticed too.
  const ChildResult second = pelorin({"lifecycle", "tick"});
  EXPECT_EQ(second.out.find("The backup ran"), std::string::npos) << second.out;
  EXPECT_EQ(manifests_in(backups()), 1u);
}

}  // namespace
}  // namespace desktop::testing
