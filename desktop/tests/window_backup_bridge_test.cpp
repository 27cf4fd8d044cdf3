// The Backup page's operations through the bridge: the size limit read from a number or a text
// in GB, the folder from the system's dialog with the words for a closed one, restore and
// rollback only after the system's own yes, and the page's reads, hostile names among them.
#include <gtest/gtest.h>

#include <cmath>

#include "bridge_page_fixture.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/target_check.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using window::Answer;

class BackupBridgeTest : public BridgePageTest {
 protected:
  fs::path suggested() const { return home.path() / "Documents" / "Pelorin backup"; }
  std::string newest_point() const {
    std::vector<std::string> names = names_in(home.path() / "backups" / "manifests");
    return names.empty() ? "" : names.back();
  }
};

TEST_F(BackupBridgeTest, TheSizeLimitIsANumberOfGigabytesRoundedToTheByte) {
  Controller controller(page_inputs());
  const auto api = bridge(controller);
  const std::string NUMBER = "The size limit must be a number of GB, such as 5.";
  const std::string ZERO = "The size limit must be above zero.";
  // Refused: nothing is written.
  const std::vector<std::pair<nlohmann::json, std::string>> refused{
      {"abc", NUMBER},
      {"", NUMBER},
      {"0x10", NUMBER},
      {"5 GB", NUMBER},
      {"1__0", NUMBER},
      {"inf", NUMBER},
      {"-Infinity", NUMBER},
      {"nan", NUMBER},
      {"1e400", NUMBER},
      {1e300, NUMBER},  // finite, but not once it is counted in bytes
      {true, NUMBER},
      {nullptr, NUMBER},
      {nlohmann::json::array({5}), NUMBER},
      {0, ZERO},
      {"0", ZERO},
      {0.0000000001, ZERO},
      {"1e-400", ZERO},
      {-3, ZERO},
      // Half a byte rounds to the even whole byte, none.
      {std::ldexp(0.5, -30), ZERO},
  };
  const std::string before = read("backup.json");
  for (const auto& [given, error] : refused) {
    EXPECT_EQ(api->call("set_backup_limit", nlohmann::json::array({given})), (Answer{{"ok", false}, {"error", error}}))
        << given;
  }
  EXPECT_EQ(read("backup.json"), before);

  // Taken: bytes = GB x 1073741824, to the nearest byte, a half to the even one.
  const std::vector<std::pair<nlohmann::json, std::uint64_t>> taken{
      {0.5, 536870912u},     {" 2.5\n", 2684354560u},    {"1_000", 1073741824000u},  {"+.25", 268435456u},
      {"1E1", 10737418240u}, {std::ldexp(1.5, -30), 2u}, {std::ldexp(2.5, -30), 2u}, {5, 5368709120u},
  };
  for (const auto& [given, bytes] : taken) {
    const Answer answer = api->call("set_backup_limit", nlohmann::json::array({given}));
    ASSERT_EQ(answer["ok"], true) << given << " " << answer.dump();
    EXPECT_EQ(backup::read_settings(engine()).limit_bytes, bytes) << given;
  }
}

TEST_F(BackupBridgeTest, TheFolderComesOnlyFromTheDialog) {
  Controller controller(page_inputs());
  EXPECT_EQ(bridge(controller, false)->call("pick_folder", nullptr),
            (Answer{{"ok", false}, {"error", "The window is not ready."}}));
  const auto api = bridge(controller);
  dialogs.failure = "no portal";
  EXPECT_EQ(api->call("pick_folder", nullptr),
            (Answer{{"ok", false}, {"error", "The folder picker failed: no portal"}}));
  EXPECT_EQ(api->call("pick_folder", nullptr),
            (Answer{{"ok", false},
                    {"error",
                     "No folder was picked, so nothing changed. If no folder window opened, type the folder's full "
                     "path in the box instead."},
                    {"cancelled", true},
                    {"suggested", suggested().string()}}));
  const fs::path chosen = home.path() / "elsewhere";
  dialogs.picks.push_back({chosen});
  EXPECT_EQ(api->call("pick_folder", nlohmann::json::array({"/ignored"})),
            (Answer{{"ok", true}, {"folder", chosen.string()}}));
  // Picking writes nothing.
  EXPECT_EQ(backup::read_settings(engine()).folder, home.path() / "backups");

  // Use this folder, for any value that says yes.
  for (const nlohmann::json& yes : {nlohmann::json(true), nlohmann::json(1), nlohmann::json("yes")}) {
    backup::save_settings(engine(), (home.path() / "backups").string(), std::nullopt);
    const Answer used = api->call("set_backup_folder", nlohmann::json::array({yes}));
    ASSERT_EQ(used["ok"], true) << used.dump();
    EXPECT_EQ(used["settings"], suggested().string());
  }
  const std::size_t asked = dialogs.asked.size();
  dialogs.picks.push_back({chosen});
  const Answer set = api->call("set_backup_folder", nlohmann::json::array({false}));
  ASSERT_EQ(set["ok"], true) << set.dump();
  EXPECT_EQ(backup::read_settings(engine()).folder, chosen);
  EXPECT_EQ(dialogs.asked.size(), asked + 1);
  // A folder inside the engine folder is refused by the folder's own check.
  dialogs.picks.push_back({root() / "inside"});
  EXPECT_EQ(api->call("set_backup_folder", nullptr)["error"], backup::INSIDE_ENGINE);
}

TEST_F(BackupBridgeTest, AClosedFolderDialogSaysWhatStays) {
  const std::string NOT_PICKED = "No folder was picked, so nothing changed.";
  {
    Controller controller(page_inputs());
    const auto api = bridge(controller);
    const Answer chosen = api->call("set_backup_folder", nullptr);
    EXPECT_EQ(chosen["error"], NOT_PICKED + " The backup folder stays as it is.");
    EXPECT_EQ(chosen["cancelled"], true);
  }
  // No folder chosen yet: the suggested one is named with the button that keeps it.
  fs::remove(root() / "backup.json");
  {
    Controller controller(page_inputs());
    const auto api = bridge(controller);
    EXPECT_EQ(api->call("set_backup_folder", nlohmann::json::array({false})),
              (Answer{{"ok", false},
                      {"error",
                       NOT_PICKED + " Press Use this folder to keep the backup copy in " + suggested().string() + "."},
                      {"cancelled", true},
                      {"suggested", suggested().string()}}));
  }
  ControllerInputs bare = page_inputs();
  bare.documents.reset();
  Controller controller(std::move(bare));
  const auto api = bridge(controller);
  EXPECT_EQ(api->call("set_backup_folder", nullptr),
            (Answer{{"ok", false}, {"error", NOT_PICKED}, {"cancelled", true}, {"suggested", ""}}));
  EXPECT_FALSE(fs::exists(root() / "backup.json"));
}

TEST_F(BackupBridgeTest, RestoreAndRollbackNeedTheSystemsOwnYes) {
  connect();
  Controller controller(page_inputs());
  const std::string point = newest_point();
  ASSERT_FALSE(point.empty());
  const std::size_t rows_before = rows().size();
  EXPECT_EQ(bridge(controller, false)->call("restore", nlohmann::json::array({point})),
            (Answer{{"ok", false}, {"error", "Nothing was restored: the window cannot ask you to confirm."}}));
  EXPECT_EQ(bridge(controller, false)->call("rollback", nlohmann::json::array({"v", "why"})),
            (Answer{{"ok", false}, {"error", "Nothing was rolled back: the window cannot ask you to confirm."}}));

  const auto api = bridge(controller);
  dialogs.failure = "no portal";
  EXPECT_EQ(api->call("restore", nlohmann::json::array({point})),
            (Answer{{"ok", false}, {"error", "Nothing was restored: the confirmation failed: no portal"}}));
  dialogs.confirms.push_back(false);
  EXPECT_EQ(api->call("restore", nlohmann::json::array({point})),
            (Answer{{"ok", false}, {"error", "Nothing was restored."}, {"cancelled", true}}));
  dialogs.failure = "no portal";
  EXPECT_EQ(api->call("rollback", nlohmann::json::array({"v", "why"})),
            (Answer{{"ok", false}, {"error", "Nothing was rolled back: the confirmation failed: no portal"}}));
  dialogs.confirms.push_back(false);
  EXPECT_EQ(api->call("rollback", nlohmann::json::array({"v", "why"})),
            (Answer{{"ok", false}, {"error", "Nothing was rolled back."}, {"cancelled", true}}));
  EXPECT_EQ(rows().size(), rows_before);
  ASSERT_EQ(dialogs.asked.size(), 4u);
  EXPECT_EQ(dialogs.asked[1].name, "Restore this point?");
  EXPECT_EQ(dialogs.asked[1].text,
            "Your engine files will be put back as they were at this point. Every change is sealed as yours, and "
            "the restore itself is recorded.");
  EXPECT_EQ(dialogs.asked[3].name, "Roll back to this version?");
  EXPECT_EQ(dialogs.asked[3].text,
            "Your record will be put back as it was at this version. What is there now is kept aside in the backup "
            "folder as evidence, and the rollback itself is recorded with your reason.");

  // After a yes, the record reads green: the rollback refuses with its own sentence, no status.
  const Answer versions = api->call("rollback_versions", nullptr);
  ASSERT_EQ(versions["ok"], true) << versions.dump();
  ASSERT_FALSE(versions["versions"].empty());
  dialogs.confirms.push_back(true);
  const Answer green = api->call("rollback", nlohmann::json::array({versions["versions"][0]["id"], "it looked wrong"}));
  EXPECT_EQ(green["ok"], false);
  EXPECT_TRUE(green["error"].get<std::string>().starts_with("the record reads green")) << green.dump();
  EXPECT_FALSE(green.contains("status"));
  EXPECT_EQ(rows().size(), rows_before);

  // A yes restores, as the owner.
  dialogs.confirms.push_back(true);
  const Answer restored = api->call("restore", nlohmann::json::array({point}));
  ASSERT_EQ(restored["ok"], true) << restored.dump();
  EXPECT_TRUE(restored["restored"].is_object());
  EXPECT_TRUE(restored.contains("status"));
  // A name that is not text names no point, even after a yes.
  dialogs.confirms.push_back(true);
  const Answer unnamed = api->call("restore", nlohmann::json::array({7}));
  EXPECT_EQ(unnamed["ok"], false) << unnamed.dump();
  EXPECT_FALSE(unnamed.contains("status"));
}

TEST_F(BackupBridgeTest, ThePagesReadsComeThroughWithHostileNamesAsText) {
  connect();
  Controller controller(page_inputs());
  const auto api = bridge(controller);
  const std::string point = newest_point();
  const std::string hostile = "<img src=x onerror=alert(1)> \"q\" javascript:.json";
  write_file(home.path() / "backups" / "manifests" / hostile, "<script>alert('x')</script>");

  const Answer page = api->call("backup_info", nullptr);
  ASSERT_EQ(page["ok"], true) << page.dump();
  EXPECT_EQ(page["suggested"], suggested().string());
  bool found = false;
  for (const auto& row : page["points"]) {
    if (row["name"] != hostile) continue;
    found = true;
    EXPECT_EQ(row["trusted"], false);
    EXPECT_FALSE(row["problem"].get<std::string>().empty());
  }
  EXPECT_TRUE(found) << page.dump();

  EXPECT_EQ(api->call("suggested_backup_folder", nullptr), (Answer{{"ok", true}, {"folder", suggested().string()}}));
  const Answer preview = api->call("restore_preview", nlohmann::json::array({point}));
  ASSERT_EQ(preview["ok"], true) << preview.dump();
  EXPECT_EQ(preview["preview"]["name"], point);
  const Answer refused = api->call("restore_preview", nlohmann::json::array({hostile}));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused["error"].get<std::string>().find(hostile), std::string::npos) << refused.dump();
  // A backup folder holding a manifest that is not one refuses the backup; the page says why
  // in the manifest's own name.
  const Answer now = api->call("back_up_now", nullptr);
  EXPECT_EQ(now["ok"], false) << now.dump();
  EXPECT_NE(now["error"].get<std::string>().find(hostile), std::string::npos) << now.dump();
  EXPECT_FALSE(now["points"].empty());

  // Names on disk that are not UTF-8 still give the page its answer, such a byte as the
  // replacement character: the backup page's point, and a folder picked in the dialog.
  write_file(home.path() / "backups" / "manifests" / "\xff.json", "{}");
  const nlohmann::json listed = nlohmann::json::parse(api->call_text(R"({"op": "backup_info"})"));
  EXPECT_EQ(listed["suggested"], suggested().string()) << listed.dump();
  EXPECT_NE(listed.dump().find("\xef\xbf\xbd.json"), std::string::npos) << listed.dump();
  dialogs.picks.push_back({home.path() / "\xff"});
  const nlohmann::json picked = nlohmann::json::parse(api->call_text(R"({"op": "pick_folder"})"));
  EXPECT_EQ(picked["folder"], (home.path() / "\xef\xbf\xbd").string()) << picked.dump();
}

}  // namespace
}  // namespace desktop::testing
