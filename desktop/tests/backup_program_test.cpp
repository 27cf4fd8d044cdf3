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

std::size_t manifests_in(const fs::path& backups) {
  std::size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(backups / "manifests", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    ++count;
  return count;
}

class BackupProgram : public ::testing::Test {
 protected:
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
  EXPECT_EQ(verify.out.find("backup"), std::string::npos) << verify.out;
  EXPECT_EQ(verify.exit_code, 0) << verify.out;
}

TEST_F(BackupProgram, ASetupBackupFolderInsideTheEngineFolderIsRefusedBeforeAnythingIsWritten) {
  const ChildResult run =
      pelorin({"--setup", "--person", "Ana", "--agent", "Bo", "--backup-to", (engine() / "b").string()});
  EXPECT_EQ(run.out, "refused: the backup folder cannot be inside the memory folder; pick a folder outside it\n");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_FALSE(fs::exists(engine() / "sealed"));
}

TEST_F(BackupProgram, TheTickBacksUpWhenOneIsDueAndOnlyThen) {
  ASSERT_EQ(pelorin({"--setup", "--person", "Ana", "--agent", "Bo"}).exit_code, 0);
  std::ofstream(engine() / "backup.json") << R"({"v": 1, "folder": ")" + backups().string() + "\"}\n";
  const ChildResult first = pelorin({"lifecycle", "tick"});
  EXPECT_NE(first.out.find("The backup ran: backed up point "), std::string::npos) << first.out;
  EXPECT_EQ(manifests_in(backups()), 1u);
  const ChildResult second = pelorin({"lifecycle", "tick"});
  EXPECT_EQ(second.out.find("The backup ran"), std::string::npos) << second.out;
  EXPECT_EQ(manifests_in(backups()), 1u);
}

}  // namespace
}  // namespace desktop::testing
