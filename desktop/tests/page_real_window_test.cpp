// The page driven in the real window: the built program with its WebKitGTK window and tray under
// a virtual display (Xvfb), inside a session bus of its own (dbus-run-session) whose notification
// server records every notification, over a home folder of the test's own. The test runs a copy
// of the built program whose page carries one more place script, a driver that presses the
// page's own buttons as a person would, so every call goes through the window's real bridge; the
// program itself is the one built. What the run did is read from outside: the light's history,
// the ledger, tour.json and the notifications. The driver's last press is Settings' Light theme,
// made only once the page showed everything it waited for (Automatic when it gave up). Skipped
// where the window's object, the tray's object, the virtual display, dbus-run-session or the
// tests' notification server is not there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bus_session.h"
#include "desktop/pelorin_desktop/app/gui_program.h"
#include "desktop/pelorin_desktop/app/tray_object.h"
#include "desktop/pelorin_desktop/app/window_library.h"
#include "desktop/pelorin_desktop/layout/theme_file.h"

namespace desktop::testing::real_page {
namespace {

namespace fs = std::filesystem;

// The tray's alert, which only a page that did not paint in time raises.
constexpr const char* ALERT_TITLE = "Pelorin could not draw its window.";
constexpr std::string_view PRACTICE_RED = "changed, and you have not approved it: practice/practice_note.txt";

std::string missing_part() { return real_window_missing_part(); }

// Each line of a JSON-lines file that reads as a JSON object.
std::vector<nlohmann::json> json_lines(const fs::path& file) {
  std::vector<nlohmann::json> all;
  std::istringstream lines(file_text(file));
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json one = nlohmann::json::parse(line, nullptr, false);
    if (one.is_object()) all.push_back(std::move(one));
  }
  return all;
}

// A copy of the built program beside its window's and tray's objects, build marker, pictures and
// page, with the driver (a file of real_page/) as the last of the page's places' scripts.
fs::path program_with_driver(const fs::path& folder, std::string_view driver) {
  const fs::path built = fs::path(PELORIN_PROGRAM).parent_path();
  for (const std::string_view name :
       {std::string_view("pelorin"), std::string_view("pelorin-source-build"), WINDOW_OBJECT, TRAY_OBJECT}) {
    fs::copy_file(built / name, folder / name);
  }
  fs::copy(built / WEB_FOLDER, folder / WEB_FOLDER, fs::copy_options::recursive);
  fs::copy(built / "assets", folder / "assets", fs::copy_options::recursive);
  fs::copy_file(fs::path(DESKTOP_TEST_SOURCE_DIR) / "real_page" / driver,
                folder / WEB_FOLDER / "places" / "zzz_driver.js");
  return folder / "pelorin";
}

// The program in its session, and what the run left to read from outside.
class WindowRun : public BusSession {
 public:
  WindowRun(const fs::path& home, const fs::path& program) : BusSession(home, program) {}

  // The notifications the server was asked to show, but for the alert a page slow to paint on a
  // loaded machine raises.
  std::vector<nlohmann::json> notifications() const {
    std::vector<nlohmann::json> shown;
    for (nlohmann::json& one : json_lines(record()))
      if (one.value("summary", "") != ALERT_TITLE) shown.push_back(std::move(one));
    return shown;
  }
  // The light's colour lines, each "state: reason", oldest first.
  std::vector<std::string> light() const {
    std::vector<std::string> colours;
    for (const nlohmann::json& line : json_lines(engine() / "jobs/light.jsonl"))
      if (line.contains("state")) colours.push_back(line.value("state", "") + ": " + line.value("reason", ""));
    return colours;
  }
  // The theme the driver pressed last: light once the page showed everything it waited for,
  // auto when it gave up; empty while it drives.
  std::string driven() const {
    const nlohmann::json kept = nlohmann::json::parse(file_text(engine() / THEME_FILE), nullptr, false);
    return kept.is_object() ? kept.value("theme", "") : "";
  }
  // Waits for the driver's end; whether it reached it having seen everything.
  bool drive_ends_well() const {
    display::wait_until([&] { return !driven().empty(); }, std::chrono::seconds(300));
    return driven() == "light";
  }
  // What the test prints when something did not come.
  std::string story() const {
    std::string told = "window log:\n" + file_text(engine() / "jobs/window.log") + "light:\n";
    for (const std::string& line : light()) told += "  " + line + "\n";
    told += "notifications:\n" + file_text(record()) + "tour.json: " + file_text(engine() / "tour.json") + "errors:\n" +
            file_text(err_file());
    return told;
  }
};

// The ledger's rows for one path, oldest first.
std::vector<nlohmann::json> rows_of(const fs::path& engine, std::string_view path) {
  std::vector<nlohmann::json> rows;
  for (nlohmann::json& row : json_lines(engine / "sealed/ledger.jsonl"))
    if (row.value("path", "") == path) rows.push_back(std::move(row));
  return rows;
}

TEST(RealWindowPage, TheTourRunsFromTheFirstLaunchToFinishWithOneRedAndOneNotification) {
  if (const std::string missing = missing_part(); !missing.empty()) GTEST_SKIP() << missing;
  TempFolder home;
  TempFolder copy;
  // A first launch: nothing set up in the home folder.
  WindowRun run(home.path(), program_with_driver(copy.path(), "tour_driver.js"));
  ASSERT_TRUE(run.started()) << file_text(run.err_file());
  ASSERT_TRUE(run.drive_ends_well()) << "the page did not show every step: " << run.story();

  const nlohmann::json tour = nlohmann::json::parse(file_text(run.engine() / "tour.json"), nullptr, false);
  EXPECT_EQ(tour.value("finished", false), true) << tour;
  EXPECT_EQ(tour.value("step", 0), 5) << tour;
  EXPECT_TRUE(tour.contains("finished_at") && tour["finished_at"].is_string()) << tour;

  // The practice change is the run's one red, its reason exactly the tour's; the tour's I Approve
  // turns it green again, and once Finish ends the preview the light without an agent is grey.
  const std::vector<std::string> light = run.light();
  const auto red =
      std::find_if(light.begin(), light.end(), [](const std::string& l) { return l.starts_with("red: "); });
  ASSERT_NE(red, light.end()) << run.story();
  for (auto it = red; it != light.end(); ++it) {
    if (it->starts_with("red: ")) {
      EXPECT_EQ(*it, "red: " + std::string(PRACTICE_RED)) << run.story();
    }
  }
  EXPECT_TRUE(std::any_of(red, light.end(), [](const std::string& l) { return l.starts_with("green: "); }))
      << run.story();
  EXPECT_TRUE(light.back().starts_with("grey: ")) << run.story();

  const std::vector<nlohmann::json> rows = rows_of(run.engine(), "practice/practice_note.txt");
  ASSERT_FALSE(rows.empty()) << run.story();
  const nlohmann::json& approved = rows.back();
  EXPECT_EQ(approved.value("by", ""), "tour") << approved;
  EXPECT_EQ(approved.value("sample", false), true) << approved;
  EXPECT_EQ(approved.value("approved", false), true) << approved;
  EXPECT_EQ(approved.value("note", ""), "the tour approved its own practice change") << approved;

  EXPECT_EQ(run.quit(), std::optional<int>(0)) << run.story();
  // The tray ran all along: the notification went through it.
  EXPECT_EQ(file_text(run.engine() / "jobs/window.log").find("the tray icon could not be"), std::string::npos)
      << run.story();
  // Read once the program is gone, so no late notification is missed.
  const std::vector<nlohmann::json> shown = run.notifications();
  ASSERT_EQ(shown.size(), 1u) << run.story();
  EXPECT_EQ(shown[0].value("app", ""), "Pelorin") << shown[0];
  EXPECT_EQ(shown[0].value("summary", ""), "A note in your agent's engine folder changed.") << shown[0];
  const std::string body = shown[0].value("body", "");
  EXPECT_TRUE(body.starts_with("practice/practice_note.txt changed at ") && body.ends_with(" and was not approved."))
      << body;
}

TEST(RealWindowPage, IApproveOnTheChangesPageSealsAFileWrittenBehindTheProgramsBack) {
  if (const std::string missing = missing_part(); !missing.empty()) GTEST_SKIP() << missing;
  TempFolder home;
  TempFolder copy;
  // Set up with a backup folder, Claude Code connected and the tour finished: the light is green.
  const fs::path engine = home.path() / ".local/share/pelorin";
  ASSERT_EQ(
      run_program(PELORIN_PROGRAM,
                  {"--setup", "--person", "Ana", "--agent", "Bo", "--backup-to", (home.path() / "backups").string()},
                  home.path())
          .exit_code,
      0);
  ASSERT_EQ(connect_tool_in(home.path(), engine).exit_code, 0);
  std::ofstream(engine / "tour.json")
      << R"({"finished": true, "finished_at": "2026-01-01T00:00:00Z", "step": 5, "v": 1})"
      << "\n";
  ASSERT_EQ(
      run_program(DESKTOP_TEST_HELPER, {"seal", engine.string(), "tour.json", "--by", "tour"}, home.path()).exit_code,
      0);

  WindowRun run(home.path(), program_with_driver(copy.path(), "approve_driver.js"));
  ASSERT_TRUE(run.started()) << file_text(run.err_file());
  ASSERT_TRUE(display::wait_until(
      [&] {
        const std::vector<std::string> light = run.light();
        return !light.empty() && light.back().starts_with("green: ");
      },
      std::chrono::seconds(120)))
      << run.story();

  // Behind the program's back, while it runs.
  constexpr std::string_view RULES = "{\"v\": 1, \"rules\": []}\n";
  std::ofstream(engine / "rules/rules.json", std::ios::binary | std::ios::trunc) << RULES;
  ASSERT_TRUE(run.drive_ends_well()) << "the page did not show every step: " << run.story();

  const std::vector<std::string> light = run.light();
  const auto red =
      std::find(light.begin(), light.end(), "red: changed, and you have not approved it: rules/rules.json");
  ASSERT_NE(red, light.end()) << run.story();
  EXPECT_TRUE(std::any_of(red, light.end(), [](const std::string& line) { return line.starts_with("green: "); }))
      << run.story();
  EXPECT_TRUE(light.back().starts_with("green: ")) << run.story();

  const std::vector<nlohmann::json> rows = rows_of(engine, "rules/rules.json");
  ASSERT_FALSE(rows.empty());
  const nlohmann::json& sealed = rows.back();
  EXPECT_EQ(sealed.value("by", ""), "person") << sealed;
  EXPECT_EQ(sealed.value("approved", false), true) << sealed;
  EXPECT_EQ(sealed.value("note", ""), "I Approve") << sealed;
  // python3: hashlib.sha256(b'{"v": 1, "rules": []}\n').hexdigest()
  EXPECT_EQ(sealed.value("sha256", ""), "9198da7d38e6a9faf5a68a6e357272a7c9100cd68227a024f2ba561b39f02c88") << sealed;
  EXPECT_EQ(file_text(engine / "rules/rules.json"), RULES);

  EXPECT_EQ(run.quit(), std::optional<int>(0)) << run.story();
}

}  // namespace
}  // namespace desktop::testing::real_page
