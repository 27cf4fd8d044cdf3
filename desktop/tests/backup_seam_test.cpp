// The backup folder's check, and the answers for a folder where no backup folder was picked.
#include "desktop/pelorin_desktop/backup/backup_seam.h"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/pelorin_desktop/backup/drill_log.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

TEST(BackupTarget, FullPathsOutsideTheEngineFolder) {
  TempFolder home;
  // Three levels below home, so home, "/" and "~" all hold the engine folder and a sibling name
  // can be tested next to it.
  const fs::path engine_root = home.path() / ".local/share/pelorin";
  Engine engine(engine_root);
  std::filesystem::create_directories(engine_root);
  std::ofstream(home.path() / "file") << "x";
  const std::string h = home.path().string();
  // The path with "sub/.." names a folder that was never created, so the refusal must come from
  // working out the path and not from looking it up on disk. The last row is the one place where
  // the disk decides: the path exists but is a file.
  const struct {
    std::string given;
    std::string refusal;
  } refused[] = {
      {"", "pick a backup folder outside the memory folder"},
      {"  \t", "pick a backup folder outside the memory folder"},
      {"rel/x", "the backup folder must be a full path, such as D:\\Pelorin backup"},
      {engine_root.string(), "the backup folder cannot be inside the memory folder; pick a folder outside it"},
      {engine_root.string() + "/", "the backup folder cannot be inside the memory folder; pick a folder outside it"},
      {engine_root.string() + "/sub/../b",
       "the backup folder cannot be inside the memory folder; pick a folder outside it"},
      {h, "the backup folder cannot hold the memory folder; pick a folder beside it"},
      {"/", "the backup folder cannot hold the memory folder; pick a folder beside it"},
      {"~", "the backup folder cannot hold the memory folder; pick a folder beside it"},
      {h + "/file", h + "/file is a file, not a folder"},
  };
  for (const auto& c : refused) {
    try {
      // Home is passed in, so "~" means the temporary folder and not the real home of the account
      // running the tests.
      backup::check_target(engine, c.given, home.path());
      ADD_FAILURE() << "not refused: " << c.given;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.refusal) << c.given;
    }
  }
  // Blanks and the newline around the text are dropped before "~" is expanded, while the space
  // inside the name is kept.
  EXPECT_EQ(backup::check_target(engine, " ~/Pelorin backup \n", home.path()), home.path() / "Pelorin backup");
  // The name begins with the engine folder's whole name, so comparing plain text prefixes would
  // refuse it. Whole path parts have to be compared.
  EXPECT_EQ(backup::check_target(engine, h + "/.local/share/pelorin-backup", home.path()),
            home.path() / ".local/share/pelorin-backup");
  // Checking a folder must not create it, even when the answer is yes.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Pelorin backup"));
}

TEST(BackupTarget, NothingPickedAnswers) {
  TempFolder folder;
  Engine engine(folder.path());
  const TimePoint now = std::chrono::system_clock::now();
  // With no folder picked, back_up reports the reason in its result and does not throw. The
  // scheduled run puts the same reason into its line.
  EXPECT_EQ(backup::back_up(engine, now).error, backup::NOT_PICKED);
  EXPECT_EQ(backup::run_scheduled(engine, now).line, "the backup did not happen: " + std::string(backup::NOT_PICKED));
  EXPECT_EQ(backup::standing(engine), (nlohmann::json{{"last_ok", nullptr}}));
  EXPECT_EQ(backup::line(backup::standing(engine), now),
            (std::pair<std::string, std::string>{"never", "Not backed up yet"}));
  const std::string never_drilled(backup::DRILL_NEVER);
  // The order counts: the backup's own problem comes first, then the drill that never ran.
  EXPECT_EQ(backup::status_problems(engine, now).amber,
            (std::vector<std::string>{std::string(backup::NOT_PICKED), never_drilled}));
  // A folder named "backup" inside the engine folder is enough to change the first problem, even
  // when it is empty. The one about the drill stays.
  std::filesystem::create_directories(engine.root() / "backup");
  EXPECT_EQ(backup::status_problems(engine, now).amber,
            (std::vector<std::string>{std::string(backup::LEGACY), never_drilled}));
}

}  // namespace
}  // namespace desktop::testing
