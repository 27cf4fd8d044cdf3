// What follows a seal pass in the watcher's turns: a backup when one is due (after every pass
// that sealed something, its row after the pass's rows; none after a quiet pass while the last
// backup is young), and the trim of old versions at most once an hour after a pass that sealed,
// tried again at once when the clock was set back or the last trim failed.
#include <gtest/gtest.h>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/old_versions/old_versions.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AfterPassTest : public ControllerGuardTest {
 protected:
  std::vector<std::string> writers() const {
    std::vector<std::string> all;
    for (const nlohmann::json& row : rows()) all.push_back(row.value("by", ""));
    return all;
  }
  std::size_t backup_rows() const {
    const std::vector<std::string> all = writers();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), "backup"));
  }
  std::size_t old_versions() const {
    std::size_t count = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root() / "sealed" / "versions", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file()) ++count;
    }
    return count;
  }
  // A backup folder beside the engine folder, picked as the person would.
  fs::path picked_backups() {
    const fs::path folder = home.path() / "backups";
    fs::create_directories(folder);
    backup::save_settings(engine(), folder.string(), std::nullopt, home.path());
    return folder;
  }
  // Writes the file and polls until a pass seals it (the second look at the same bytes).
  void sealed_by_polls(Controller& controller, const std::string& text) {
    put("notes/a.md", text);
    mono += 20;
    controller.poll();
    mono += 20;
    controller.poll();
    ASSERT_EQ(read("sealed/notes/notes/a.md"), text);
  }
};

TEST_F(AfterPassTest, APassThatSealedBacksUpAfterItsRows) {
  const fs::path folder = picked_backups();
  Controller controller(inputs());
  controller.set_watching_here(true);
  controller.backups = true;
  // No good backup yet: due after the first pass, whatever it sealed.
  controller.poll();
  ASSERT_EQ(backup_rows(), 1u) << nlohmann::json(writers()).dump();
  // Quiet passes while the last backup is young make none.
  for (int i = 0; i < 3; ++i) {
    mono += 20;
    controller.poll();
  }
  EXPECT_EQ(backup_rows(), 1u);
  sealed_by_polls(controller, "one\n");
  const std::vector<std::string> after = writers();
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[after.size() - 2], "watcher");
  EXPECT_EQ(after.back(), "backup");
  EXPECT_EQ(backup_rows(), 2u);
  EXPECT_FALSE(fs::is_empty(folder));
  // A run that did not switch backups on never backs up.
  controller.backups = false;
  sealed_by_polls(controller, "two\n");
  EXPECT_EQ(writers().back(), "watcher");
  EXPECT_EQ(backup_rows(), 2u);
}

TEST_F(AfterPassTest, ABlockedPassMakesNoBackup) {
  const fs::path folder = picked_backups();
  Controller controller(inputs());
  controller.set_watching_here(true);
  controller.backups = true;
  controller.poll();
  ASSERT_EQ(backup_rows(), 1u);
  const auto entries = [&] {
    return std::distance(fs::recursive_directory_iterator(folder), fs::recursive_directory_iterator());
  };
  const auto entries_before = entries();
  // Rows added without the saved head: the store does not check out, and the pass that would
  // seal the change is blocked.
  std::ofstream(root() / "sealed" / "ledger.jsonl", std::ios::app) << read("sealed/ledger.jsonl");
  const std::size_t before = rows().size();
  put("notes/a.md", "x\n");
  for (int i = 0; i < 3; ++i) {
    mono += 20;
    EXPECT_EQ(controller.poll().state(), State::RED);
  }
  EXPECT_EQ(rows().size(), before);
  EXPECT_EQ(entries(), entries_before);
}

TEST_F(AfterPassTest, OldVersionsAreTrimmedAtMostOnceAnHourAfterAPassThatSealed) {
  Controller controller(inputs());
  controller.set_watching_here(true);
  controller.poll();
  // Versions kept now are all within the keep window: the first trim keeps every one.
  for (int i = 0; i < 6; ++i) sealed_by_polls(controller, "version " + std::to_string(i) + "\n");
  const std::size_t young = old_versions();
  ASSERT_GE(young, 5u);
  // Two months on every old version is past the keep window. The last trim began two months
  // ago on the controller's clock, so the next pass that seals trims.
  clock.set(clock.now() + 24h * 61);
  sealed_by_polls(controller, "after two months\n");
  const std::size_t trimmed = old_versions();
  ASSERT_LT(trimmed, young);
  // Within the hour, no second trim: each seal keeps one more old version.
  clock.set(clock.now() + 30min);
  sealed_by_polls(controller, "a\n");
  sealed_by_polls(controller, "b\n");
  EXPECT_EQ(old_versions(), trimmed + 2);
  // A pass that seals nothing trims nothing, even an hour later; the next that seals does.
  clock.set(clock.now() + 1h);
  mono += 20;
  controller.poll();
  EXPECT_EQ(old_versions(), trimmed + 2);
  sealed_by_polls(controller, "c\n");
  EXPECT_EQ(old_versions(), trimmed);
  // The clock set back before the last trim's start: the next pass that seals trims again.
  sealed_by_polls(controller, "d\n");
  EXPECT_EQ(old_versions(), trimmed + 1);
  clock.set(clock.now() - 2h);
  sealed_by_polls(controller, "e\n");
  EXPECT_EQ(old_versions(), trimmed);
}

TEST_F(AfterPassTest, ATrimThatFailedIsTriedAgainAtTheNextPassThatSeals) {
  Controller controller(inputs());
  controller.set_watching_here(true);
  controller.poll();
  for (int i = 0; i < 6; ++i) sealed_by_polls(controller, "version " + std::to_string(i) + "\n");
  // A folder where the trim's notice is written: the trim takes the old versions away, then
  // fails to keep its notice.
  const fs::path notice = root() / "jobs" / std::string(old_versions::NOTICE_FILE);
  fs::remove(notice);
  fs::create_directories(notice);
  clock.set(clock.now() + 24h * 61);
  sealed_by_polls(controller, "after two months\n");
  const std::size_t trimmed = old_versions();
  ASSERT_TRUE(fs::is_directory(notice));
  fs::remove(notice);
  // Within the hour of that trim's start, the next pass that seals trims again, and keeps its
  // notice this time; the one after it, within the hour of a trim that went through, does not.
  clock.set(clock.now() + 10min);
  sealed_by_polls(controller, "a\n");
  EXPECT_EQ(old_versions(), trimmed);
  EXPECT_TRUE(fs::is_regular_file(notice));
  sealed_by_polls(controller, "b\n");
  EXPECT_EQ(old_versions(), trimmed + 1);
}

}  // namespace
}  // namespace desktop::testing
