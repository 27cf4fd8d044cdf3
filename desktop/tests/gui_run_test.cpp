// The window program's whole run over a headless window: the window opens for a start by the
// person, a bridge call goes through the page's handler and back, the person's close hides it, a
// second launch's show request opens it again, a close while hidden ends the run; the light's
// history gets its open and closed lines and the window log its loop line. The quiet start with
// a finished tour keeps the window hidden. The tray is built on the board with its pictures in
// the jobs folder, started, and its Quit row ends the run. The expiry turn runs the door's turn even when the
// board's clock fails.
#include "desktop/pelorin_desktop/app/gui_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/app/expiry_turn.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/history/light_lines.h"
#include "desktop/pelorin_desktop/instance/show_request.h"
#include "fake_tray.h"
#include "headless_window.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

class GuiRunTest : public ControllerGuardTest {
 protected:
  void SetUp() override {
    ControllerGuardTest::SetUp();
    fs::create_directories(web.path());
    std::ofstream(web.path() / "index.html") << "<!doctype html><style>/* theme tokens */</style><p>Home</p>";
    connect();
  }
  GuiRun run_settings() {
    GuiRun run;
    run.system = &system;
    run.web_folder = web.path();
    run.show_every = std::chrono::milliseconds(10);
    return run;
  }
  std::string text_of(const std::string& rel) const {
    std::ifstream in(root() / rel, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  TempFolder web;
  HeadlessSystem system;
};

TEST_F(GuiRunTest, AWholeRunOpensAnswersHidesShowsAgainAndEnds) {
  Controller controller(inputs());
  std::atomic<bool> started{false};
  GuiRun run = run_settings();
  run.started = [&](window::Api&, window::RunState&, window::WebWindow&) { started = true; };
  int code = -1;
  std::thread runner([&] { code = run_gui(controller, false, run); });
  HeadlessRecord& record = *system.record;
  ASSERT_TRUE(record.wait([&] { return started.load(); }));
  EXPECT_FALSE(system.spec().hidden);
  EXPECT_NE(system.spec().html.find("--ground"), std::string::npos) << "the theme's tokens are in the page";
  EXPECT_EQ(system.spec().title, "Pelorin");
  EXPECT_EQ(std::pair(system.spec().width, system.spec().height), std::pair(980, 720));

  // A call through the page's bridge, answered from a thread of the bridge's own.
  system.window->call(R"({"op": "set_theme", "args": ["light"]})");
  system.window->call(R"({"op": "page_ready", "args": []})");
  ASSERT_TRUE(record.wait([&] { return record.answers.size() == 2; }));
  {
    const std::lock_guard held(record.lock);
    std::sort(record.answers.begin(), record.answers.end());
    EXPECT_EQ(record.answers, (std::vector<std::string>{R"({"ok":true,"choice":"light"})", R"({"ok":true})"}));
  }

  // The person's close only hides; a second launch's request shows the window again.
  EXPECT_FALSE(system.window->close());
  EXPECT_FALSE(record.visible);
  request_show(engine());
  ASSERT_TRUE(record.wait([&] { return record.visible; }));
  ASSERT_TRUE(record.wait([&] { return !record.scripts.empty(); }));
  EXPECT_EQ(record.scripts.front(), "openPlace(null)");

  // Hidden again, a close is not the person's: the run ends.
  EXPECT_FALSE(system.window->close());
  EXPECT_TRUE(system.window->close());
  runner.join();
  EXPECT_EQ(code, 0);

  const std::string log = text_of("jobs/window.log");
  EXPECT_NE(log.find(" the window loop is starting\n"), std::string::npos) << log;
  const std::string light = text_of(std::string(LIGHT_FILE));
  EXPECT_NE(light.find(R"("event": "open")"), std::string::npos) << light;
  EXPECT_NE(light.find(R"("event": "closed")"), std::string::npos) << light;
  EXPECT_FALSE(fs::exists(root() / "show.request"));
}

// The run's toasts: the policy hears every status set on the board and hands its toast to the
// tray while the run lasts; the first-paint watch logs its start and the paint the page reports.
TEST_F(GuiRunTest, TheRunToastsARedAndWatchesThePaint) {
  Controller controller(inputs());
  std::mutex lock;
  std::vector<std::string> shown;
  std::atomic<bool> started{false};
  GuiRun run = run_settings();
  run.notify = [&](const std::string& title, const std::string&) {
    const std::lock_guard held(lock);
    shown.push_back(title);
    return true;
  };
  run.started = [&](window::Api&, window::RunState&, window::WebWindow&) { started = true; };
  int code = -1;
  std::thread runner([&] { code = run_gui(controller, false, run); });
  HeadlessRecord& record = *system.record;
  ASSERT_TRUE(record.wait([&] { return started.load(); }));
  controller.board().set(Status::red("the seal store does not verify"));
  controller.board().set(Status::red("the seal store does not verify"));
  system.window->call(R"({"op": "page_ready", "args": []})");
  ASSERT_TRUE(record.wait([&] { return record.answers.size() == 1; }));
  // The log is a file: looked at until it holds the line, with a deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (text_of("jobs/window.log").find(" the page painted\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_NE(text_of("jobs/window.log").find(" the page painted\n"), std::string::npos) << text_of("jobs/window.log");
  EXPECT_FALSE(system.window->close());
  EXPECT_TRUE(system.window->close());
  runner.join();
  EXPECT_EQ(code, 0);
  // The watcher may set its own status between the two reds, so the red toasts at least once.
  std::size_t told = 0;
  {
    const std::lock_guard held(lock);
    told = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), "Your agent's record needs a look."));
  }
  EXPECT_GE(told, 1u);
  // The run is over: a status set now reaches no tray.
  std::size_t before = 0;
  {
    const std::lock_guard held(lock);
    before = shown.size();
  }
  controller.board().set(Status::green());
  controller.board().set(Status::red("another reason"));
  {
    const std::lock_guard held(lock);
    EXPECT_EQ(shown.size(), before);
  }
  EXPECT_NE(text_of("jobs/window.log").find(" window started, window library headless 1\n"), std::string::npos);
}

TEST_F(GuiRunTest, AQuietStartOpensOnlyWithTourStepsLeft) {
  for (const bool steps_left : {false, true}) {
    HeadlessSystem quiet;
    Controller controller(inputs());
    GuiRun run = run_settings();
    run.system = &quiet;
    run.tour.info = [steps_left] { return nlohmann::json{{"show", steps_left}}; };
    run.started = [&](window::Api&, window::RunState& state, window::WebWindow& window) {
      EXPECT_EQ(state.visible, steps_left);
      window::quit(state, &window);
    };
    EXPECT_EQ(run_gui(controller, true, run), 0);
    EXPECT_EQ(quiet.spec().hidden, !steps_left);
    EXPECT_EQ(quiet.record->shows, 0);
    EXPECT_TRUE(quiet.record->destroyed);
  }
}

// A clock that fails once told to: the expiry cannot read the board's time then.
class FailingClock : public Clock {
 public:
  TimePoint now() const override {
    if (failing) system_failure("the clock could not be read");
    return std::chrono::system_clock::now();
  }
  std::atomic<bool> failing{false};
};

TEST_F(GuiRunTest, TheTrayIsBuiltStartedAndItsQuitRowEndsTheRun) {
  Controller controller(inputs());
  std::atomic<bool> started{false};
  FakeTraySystem tray;
  GuiRun run = run_settings();
  run.tray = &tray;
  run.started = [&](window::Api&, window::RunState&, window::WebWindow&) { started = true; };
  int code = -1;
  std::thread runner([&] { code = run_gui(controller, false, run); });
  HeadlessRecord& record = *system.record;
  ASSERT_TRUE(record.wait([&] { return started.load(); }));
  EXPECT_TRUE(tray.state->started);
  std::vector<tray::NativeItem>& items = tray.state->items;
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0].label(), "Open");
  EXPECT_FALSE(items[2].click) << "the status row does nothing";
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(bool(items[i].click), i != 2) << i;
  {
    const std::lock_guard held(tray.state->lock);
    EXPECT_EQ(tray.state->picture.parent_path(), root() / "jobs" / "tray");
    EXPECT_TRUE(fs::is_regular_file(tray.state->picture));
  }
  // Quit from the tray stops the tray and ends the loop; the run answers 0.
  items[1].click();
  ASSERT_TRUE(record.wait([&] { return record.destroyed; }));
  runner.join();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(tray.state->stopped);
}

TEST_F(GuiRunTest, TheDoorsTurnRunsWhenTheExpiryCannot) {
  FailingClock failing;
  ControllerInputs given = inputs();
  given.clock = &failing;
  Controller controller(given);
  failing.failing = true;
  std::atomic<int> doors{0};
  std::atomic<int> untimed{0};
  StopEvent stop;
  std::thread expiry = start_expiry(controller, stop,
                                    ExpiryTurns{.every = 0.001,
                                                .door = [&] { ++doors; },
                                                .after =
                                                    [&](std::optional<TimePoint> at, unsigned long) {
                                                      if (!at) ++untimed;
                                                      if (doors >= 3) stop.set();
                                                    }});
  expiry.join();
  EXPECT_GE(doors, 3);
  EXPECT_EQ(untimed, doors);
}

}  // namespace
}  // namespace desktop::testing
