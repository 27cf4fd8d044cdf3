// The real program with its real window and tray under a virtual display (Xvfb), inside a
// session bus of its own (dbus-run-session), over an engine folder whose note went missing, so
// the first check is red and toasts. With the tests' notification server on the bus the toast
// reaches it exactly, through the tray's object, its body escaped for a server that reads
// markup; with none the run goes on, the toast's words go
// to the window log instead, and it quits as usual. Skipped where the window's object, the tray's
// object, the virtual display, dbus-run-session or the tests' notification server is not there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bus_session.h"
#include "desktop/pelorin_desktop/app/tray_object.h"
#include "desktop/pelorin_desktop/app/window_library.h"

namespace desktop::testing::real_notifications {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The toast for a red naming one missing note, with nothing held.
constexpr const char* TOAST_TITLE = "A note in your agent's engine folder changed.";
constexpr const char* TOAST_BODY = "1 file was missing from your agent's memory folder.";
// The tray's alert, which only a page that did not paint in time raises.
constexpr const char* ALERT_TITLE = "Pelorin could not draw its window.";

std::string missing_part() { return real_window_missing_part(); }

struct Notification {
  std::string app;
  std::string summary;
  std::string body;
  bool operator==(const Notification&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Notification& n) {
  return out << "(" << n.app << " | " << n.summary << " | " << n.body << ")";
}

std::vector<Notification> recorded(const fs::path& record) {
  std::vector<Notification> all;
  std::istringstream lines(file_text(record));
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json one = nlohmann::json::parse(line);
    all.push_back({one.at("app"), one.at("summary"), one.at("body")});
  }
  return all;
}

// The notification server a run's session has.
enum class Server { plain, markup, absent };

// The real program in a session bus of its own, with or without the notification server, over a
// set-up engine folder whose MISTAKES.md is gone; stopped and waited for when the value goes.
class BusRun {
 public:
  explicit BusRun(Server server, const fs::path& program = PELORIN_PROGRAM, bool red = true) {
    EXPECT_EQ(run_program(PELORIN_PROGRAM, {"--setup", "--person", "Ana", "--agent", "Bo"}, home_.path()).exit_code, 0);
    if (red) {
      EXPECT_TRUE(fs::remove(home_.path() / ".local/share/pelorin/MISTAKES.md"));
    }
    std::vector<std::string> words;
    if (server == Server::markup) words.emplace_back("--markup");
    if (server == Server::absent) words.emplace_back("--absent");
    session_.emplace(home_.path(), program, words);
  }

  bool started() const { return session_->started(); }
  fs::path engine() const { return session_->engine(); }
  fs::path record() const { return session_->record(); }
  fs::path err_file() const { return session_->err_file(); }
  std::string log() const { return file_text(engine() / "jobs/window.log"); }
  bool logged(const std::string& line) const { return log().find(" " + line + "\n") != std::string::npos; }
  std::optional<int> quit() { return session_->quit(); }

 private:
  TempFolder home_;
  std::optional<BusSession> session_;
};

void expect_one_toast(Server server, const std::string& body) {
  SCOPED_TRACE(server == Server::markup ? "a server that reads markup" : "a server of plain bodies");
  BusRun run(server);
  ASSERT_TRUE(run.started()) << file_text(run.err_file());
  ASSERT_TRUE(display::wait_until([&] { return !recorded(run.record()).empty(); }, std::chrono::seconds(90)))
      << run.log() << file_text(run.err_file());
  // The page is shown before the run ends, so a late paint's alert is not mistaken for a toast.
  EXPECT_TRUE(display::wait_until(
      [&] {
        return run.logged("the page painted") || run.logged("the tray alert could not be shown") ||
               run.log().find("did not paint") != std::string::npos;
      },
      std::chrono::seconds(90)))
      << run.log();
  EXPECT_EQ(run.quit(), std::optional<int>(0)) << file_text(run.err_file());

  std::vector<Notification> toasts;
  for (const Notification& n : recorded(run.record())) {
    // A page that did not paint in time on a loaded machine raises the tray's alert besides.
    if (n.summary != ALERT_TITLE) toasts.push_back(n);
  }
  EXPECT_EQ(toasts, (std::vector<Notification>{{"Pelorin", TOAST_TITLE, body}}));
  // Shown, so the window log does not carry it.
  EXPECT_EQ(run.log().find(TOAST_TITLE), std::string::npos) << run.log();
}

TEST(RealNotifications, TheRedsToastReachesTheNotificationServerExactly) {
  if (const std::string missing = missing_part(); !missing.empty()) GTEST_SKIP() << missing;
  expect_one_toast(Server::plain, TOAST_BODY);
  // The apostrophe would be markup's own to such a server: it gets the body escaped.
  expect_one_toast(Server::markup, "1 file was missing from your agent&apos;s memory folder.");
}

// A copy of the built program whose page never says it painted: its window's object, tray's
// object and build marker beside it, and a page with no script.
fs::path program_whose_page_never_paints(const fs::path& folder) {
  const fs::path built = fs::path(PELORIN_PROGRAM).parent_path();
  fs::create_directories(folder / "web");
  for (const std::string_view name :
       {std::string_view("pelorin"), std::string_view("pelorin-source-build"), WINDOW_OBJECT, TRAY_OBJECT}) {
    fs::copy_file(built / name, folder / name);
  }
  std::ofstream(folder / "web" / "index.html") << "<!doctype html><title>Pelorin</title><p>never ready</p>\n";
  return folder / "pelorin";
}

TEST(RealNotifications, APageThatNeverPaintsIsLoadedFromAFileThenGivesWayToThePlainPageWithOneAlert) {
  if (const std::string missing = missing_part(); !missing.empty()) GTEST_SKIP() << missing;
  TempFolder copy;
  BusRun run(Server::plain, program_whose_page_never_paints(copy.path()), false);
  ASSERT_TRUE(run.started()) << file_text(run.err_file());
  // Twenty seconds for the page, twenty for its copy from a file, then the plain page.
  ASSERT_TRUE(display::wait_until([&] { return !recorded(run.record()).empty(); }, std::chrono::seconds(120)))
      << run.log() << file_text(run.err_file());
  const std::string log = run.log();
  const std::size_t first = log.find(" the page did not paint within 20 seconds; window library ");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("; loading it from a file\n", first), std::string::npos) << log;
  EXPECT_NE(
      log.find(" the page did not paint from the file either within 20 seconds; showing the plain page with Retry\n",
               first),
      std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(run.engine() / "jobs" / "window-page.html"));
  const std::string plain = file_text(run.engine() / "jobs" / "window-fallback.html");
  EXPECT_NE(plain.find("default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'"), std::string::npos)
      << plain;
  EXPECT_EQ(run.quit(), std::optional<int>(0)) << file_text(run.err_file());
  EXPECT_EQ(recorded(run.record()),
            (std::vector<Notification>{{"Pelorin", ALERT_TITLE,
                                        "The tray icon still shows your memory folder's status. Details are in "
                                        "jobs/window.log in the app's folder."}}));
}

TEST(RealNotifications, APageThatNeverPaintsWithNoNotificationServerSaysSoInTheLog) {
  if (const std::string missing = missing_part(); !missing.empty()) GTEST_SKIP() << missing;
  TempFolder copy;
  BusRun run(Server::absent, program_whose_page_never_paints(copy.path()), false);
  ASSERT_TRUE(run.started()) << file_text(run.err_file());
  ASSERT_TRUE(
      display::wait_until([&] { return run.logged("the tray alert could not be shown"); }, std::chrono::seconds(120)))
      << run.log() << file_text(run.err_file());
  EXPECT_TRUE(fs::exists(run.engine() / "jobs" / "window-fallback.html"));
  EXPECT_EQ(run.quit(), std::optional<int>(0)) << file_text(run.err_file());
  EXPECT_FALSE(fs::exists(run.record()));
}

TEST(RealNotifications, WithoutANotificationServerTheRunGoesOnAndTheLogKeepsTheToast) {
  if (const std::string missing = missing_part(); !missing.empty()) GTEST_SKIP() << missing;
  BusRun run(Server::absent);
  ASSERT_TRUE(run.started()) << file_text(run.err_file());
  const std::string toast = std::string(TOAST_TITLE) + ": " + TOAST_BODY;
  ASSERT_TRUE(display::wait_until([&] { return run.logged(toast); }, std::chrono::seconds(90)))
      << run.log() << file_text(run.err_file());
  EXPECT_TRUE(display::wait_until([&] { return run.logged("the page painted"); }, std::chrono::seconds(90)))
      << run.log();
  EXPECT_EQ(run.quit(), std::optional<int>(0)) << file_text(run.err_file());
  EXPECT_FALSE(fs::exists(run.record()));
  // The missing server is found out before the notification library is asked, which would warn.
  EXPECT_EQ(run.log().find("Failed to connect to proxy"), std::string::npos) << run.log();
  const std::string light = file_text(run.engine() / "jobs/light.jsonl");
  EXPECT_TRUE(light.ends_with("\"event\": \"closed\"}\n")) << light;
}

}  // namespace
}  // namespace desktop::testing::real_notifications
