#pragma once
// An engine folder set up for Ana and Bo whose backups go to a folder of the test's own beside
// it, removed afterwards.
#include <filesystem>

#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "engine_folder_fixture.h"

namespace desktop::testing {

class BackupFolderTest : public EngineFolderTest {
 protected:
  void SetUp() override {
    EngineFolderTest::SetUp();
    backups = root.parent_path() / (root.filename().string() + "-backups");
    setup(engine(), {.person = "Ana", .agent = "Bo"});
    backup::save_settings(engine(), backups.string(), std::nullopt);
  }
  void TearDown() override {
    std::filesystem::remove_all(backups);
    EngineFolderTest::TearDown();
  }

  std::filesystem::path backups;
};

}  // namespace desktop::testing
