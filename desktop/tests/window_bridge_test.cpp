// The page bridge's frame and Home's operations over a real controller, and the rules of the
// window's opening and closing over a headless window: the answer rules (unknown names, bad
// arguments, refusals as sentences), the theme, the Wake page's grey record, the first paint's
// two calls, the makers' pages opened only at the build's own address, the tour's look at the
// light, and opening, closing and Quit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "desktop/pelorin_desktop/window/window_open.h"
#include "desktop/pelorin_desktop/window/window_rules.h"
#include "headless_window.h"

namespace desktop::testing {
namespace {

using window::Answer;
using window::Api;

class BridgeTest : public ControllerGuardTest {};

// Each request goes wrong at a different step: text that is not JSON, no op, an op that is not
// text, an unknown name, arguments given as an object, and names that belong to the bridge itself.
// Each must still come back as JSON with ok false and an error in words, since the page has
// nothing else to show.
TEST_F(BridgeTest, CallsThatAreNotOperationsAnswerWithASentence) {
  Controller controller(inputs());
  Api api(controller);
  for (const std::string& request :
       {std::string("not json"), std::string(R"({"args": []})"), std::string(R"({"op": 3})"),
        std::string(R"({"op": "no_such_thing", "args": []})"), std::string(R"({"op": "theme", "args": {"a": 1}})"),
        // The bridge's own steps are not operations.
        std::string(R"({"op": "start_thread"})"), std::string(R"({"op": "check"})")}) {
    const nlohmann::json answer = nlohmann::json::parse(api.call_text(request));
    EXPECT_EQ(answer["ok"], false) << request;
    EXPECT_TRUE(answer["error"].is_string()) << request;
  }
  // Arguments left out take their defaults.
  EXPECT_EQ(nlohmann::json::parse(api.call_text(R"({"op": "theme"})"))["choice"], "dark");
}

TEST_F(BridgeTest, ThemeIsDarkUntilChosenAndOnlyTheThreeAreKept) {
  Controller controller(inputs());
  Api api(controller);
  EXPECT_EQ(api.call("theme", nlohmann::json::array()), (Answer{{"choice", "dark"}}));
  // A null inside the array is an argument that was given, so it is refused like any other wrong
  // value and does not fall back to a default.
  for (const nlohmann::json& bad : {nlohmann::json("blue"), nlohmann::json(5), nlohmann::json(nullptr)}) {
    const Answer answer = api.call("set_theme", nlohmann::json::array({bad}));
    EXPECT_EQ(answer["ok"], false) << bad;
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("The theme was not saved: ")) << answer;
  }
  EXPECT_EQ(api.call("set_theme", nlohmann::json::array({"light"})), (Answer{{"ok", true}, {"choice", "light"}}));
  // The choice is read back by a second call, so the test shows that it was kept and not just
  // echoed. Null in place of the argument array counts as no arguments.
  EXPECT_EQ(api.call("theme", nullptr)["choice"], "light");
}

// Whether the heartbeat source fails with the program's own Error or with a standard exception,
// the page gets a complete answer of the usual shape: grey status, empty heartbeat and resume, and
// one health row with the key "page" that repeats the status line.
TEST_F(BridgeTest, AWakePageThatCannotBeBuiltIsAGreyRecord) {
  Controller controller(inputs());
  for (const bool bug : {false, true}) {
    window::ApiSettings settings;
    // The lambda promises a HeartbeatEntry but has no return statement, which is sound only
    // because system_failure throws and does not come back.
    settings.wake_sources.heartbeat = [bug](Engine&) -> lifecycle::HeartbeatEntry {
      if (bug) throw std::logic_error("a fault of ours");
      system_failure("the journal could not be read");
    };
    Api api(controller, settings);
    const Answer answer = api.call("wake", nlohmann::json::array());
    // The line carries the exception's type and then its message. The standard type appears
    // without its namespace, as logic_error.
    const std::string line = bug ? "Grey: could not build the Wake page: logic_error: a fault of ours"
                                 : "Grey: could not build the Wake page: Error: the journal could not be read";
    EXPECT_EQ(
        answer,
        (Answer{{"status", {{"state", "grey"}, {"line", line}, {"age", "just now"}}},
                {"heartbeat", {{"found", false}, {"text", ""}, {"age", ""}}},
                {"resume", {{"found", false}, {"text", ""}}},
                {"health", Answer::array({Answer{
                               {"key", "page"}, {"line", line}, {"since", ""}, {"age", ""}, {"choice", false}}})}}))
        << answer.dump();
  }
}

TEST_F(BridgeTest, TheFirstPaintsCallsAnswerAtOnceWithOrWithoutAWatch) {
  Controller controller(inputs());
  Api api(controller);
  const Answer ok{{"ok", true}};
  // With no watch set yet, both calls still answer ok, so the page may call them at any time.
  EXPECT_EQ(api.call("page_ready", nullptr), ok);
  EXPECT_EQ(api.call("page_retry", nullptr), ok);
  std::atomic<int> ready{0};
  std::atomic<bool> retried{false};
  // The test holds this lock while it calls page_retry. The retry step needs the same lock, so the
  // call can return only if that step runs on another thread. The flags are atomic because that
  // thread writes one while the test reads it.
  std::mutex hold;
  std::unique_lock held(hold);
  api.set_first_paint({.ready = [&] { ++ready; },
                       .retry =
                           [&] {
                             // Blocks until the test lets go: page_retry must not wait for it.
                             const std::lock_guard waits(hold);
                             retried = true;
                           }});
  EXPECT_EQ(api.call("page_ready", nullptr), ok);
  // Read straight after the call, with no waiting: ready has to have run by the time page_ready
  // answers, unlike retry.
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(api.call("page_retry", nullptr), ok);
  EXPECT_FALSE(retried);
  held.unlock();
  // The limit turns a retry that never runs into a failed expectation below instead of a test that
  // hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!retried && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(retried);
}

TEST_F(BridgeTest, TheMakersPagesOpenOnlyAtTheBuildsOwnAddress) {
  Controller controller(inputs());
  std::vector<std::string> opened;
  window::ApiSettings settings;
  settings.open_address = [&](const std::string& address) {
    opened.push_back(address);
    return true;
  };
  {
    // No site address is set here, so both calls are refused before the opener is reached, and the
    // list stays empty.
    Api without(controller, settings);
    EXPECT_EQ(without.call("open_license", nullptr),
              (Answer{{"ok", false}, {"error", "The browser did not open (Error)."}}));
    EXPECT_EQ(without.call("open_contact", nullptr)["ok"], false);
    EXPECT_TRUE(opened.empty());
  }
  settings.site_address = "https://pelorin.example";
  Api api(controller, settings);
  // Whatever the page passes, the address is the build's own.
  EXPECT_EQ(api.call("open_license", nlohmann::json::array({"https://elsewhere.example"})), (Answer{{"ok", true}}));
  EXPECT_EQ(api.call("open_contact", nullptr), (Answer{{"ok", true}}));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://pelorin.example/license", "https://pelorin.example/contact"}));

  window::ApiSettings failing = settings;
  // The opener's own message, "no browser", must not reach the page: the answer names just the
  // type of the error.
  failing.open_address = [](const std::string&) -> bool { system_failure("no browser"); };
  Api broken(controller, failing);
  EXPECT_EQ(broken.call("open_license", nullptr),
            (Answer{{"ok", false}, {"error", "The browser did not open (Error)."}}));
}

// A tour opens the window even when the start is in the background; only a background start
// without a tour keeps it shut. A close is refused in one case, a visible window with neither a
// quit nor an ending under way, and that is the close which hides the window instead.
TEST(WindowRules, OpensAndCloses) {
  struct Open {
    bool tour, background, opens;
  };
  for (const Open& c :
       {Open{false, false, true}, Open{true, false, true}, Open{true, true, true}, Open{false, true, false}}) {
    EXPECT_EQ(window::opens_window(c.tour, c.background), c.opens) << c.tour << c.background;
  }
  struct Close {
    bool quitting, ending, visible, allowed;
  };
  for (const Close& c : {Close{false, false, true, false}, Close{true, false, true, true},
                         Close{false, true, true, true}, Close{false, false, false, true}}) {
    EXPECT_EQ(window::close_allowed(c.quitting, c.ending, c.visible), c.allowed) << c.quitting << c.ending << c.visible;
  }
}

// A red is excused only when its line is exactly the tour's own and the tour confirms that the
// change is its practice one. Each doubt counts as a real red: a hook that says no, throws or is
// not set, a second reason added to the line, or a controller with no engine. Green and amber are
// no red at all.
TEST_F(BridgeTest, OnlyTheToursOwnPracticeChangeIsNoRealRed) {
  Controller controller(inputs());
  const Status tours = Status::red(std::string(TOURS_OWN_RED));
  window::Tour own{.tours_own_change = [] { return true; }};
  window::Tour other{.tours_own_change = [] { return false; }};
  window::Tour unreadable{.tours_own_change = []() -> bool { system_failure("cannot read the practice file"); }};
  EXPECT_FALSE(window::real_red(controller, Status::green(), own));
  EXPECT_FALSE(window::real_red(controller, Status::amber("a check is late"), own));
  EXPECT_FALSE(window::real_red(controller, tours, own));
  EXPECT_TRUE(window::real_red(controller, tours, other));
  EXPECT_TRUE(window::real_red(controller, tours, unreadable));
  EXPECT_TRUE(window::real_red(controller, tours, window::Tour{}));
  EXPECT_TRUE(window::real_red(controller, Status::red(std::string(TOURS_OWN_RED) + "; another"), own));
  // The same status and the same tour that were excused above, so the missing engine alone turns
  // the answer to true.
  Controller without(ControllerInputs{.engine = {nullptr, "no engine folder"}, .clock = &clock});
  EXPECT_TRUE(window::real_red(without, tours, own));
}

TEST_F(BridgeTest, TheToursGateHoldsBackWithoutAFreshStatus) {
  Controller controller(inputs());
  const window::Tour own{.tours_own_change = [] { return true; }};
  // Puts both answers in one pair, real_red first and could_not_check second, so that one
  // comparison covers them.
  auto gate = [&] {
    const window::TourGate g = window::tour_gate(controller, own);
    return std::pair(g.real_red, g.could_not_check);
  };
  EXPECT_EQ(gate(), std::pair(true, true));  // never set
  controller.board().set(Status::red(std::string(TOURS_OWN_RED)));
  EXPECT_EQ(gate(), std::pair(false, false));
  // Moves the fixture's clock on without touching the board. The status that let the tour pass a
  // moment ago is now too old, and the gate treats it like one that was never set.
  mono += 121;
  EXPECT_EQ(gate(), std::pair(true, true));  // set too long ago
  // Setting the board again makes it fresh, so could_not_check goes back to false. The line is not
  // the tour's own, so the red is real even though the tour's hook says yes.
  controller.board().set(Status::red("a real change"));
  EXPECT_EQ(gate(), std::pair(true, false));
}

// Runs the window rules against a headless window. The system, state and tour are shared by the
// closing handler and the open hooks, so a test arranges them, acts, and reads the outcome from
// state, the window's record and the notes.
class OpeningTest : public BridgeTest {
 protected:
  std::unique_ptr<window::WebWindow> make(bool hidden) {
    window::WindowSpec spec;
    spec.hidden = hidden;
    window::WindowEvents events;
    // The handler reads state and tour when the close happens, not when the window is made, so a
    // test may still change them after make(). Its answer decides whether the close goes ahead.
    events.closing = [this] { return window::on_closing(state, *system.window, tour); };
    return system.create(spec, events);
  }
  HeadlessSystem system;
  window::RunState state;
  window::Tour tour;
  std::vector<std::string> notes;
  window::OpenHooks hooks() {
    window::OpenHooks h{.tour = tour};
    // Keeps each notice as "title|body" and reports it as shown, so a test can compare the whole
    // notice as one text.
    h.notify = [this](const std::string& title, const std::string& body) {
      notes.push_back(title + "|" + body);
      return true;
    };
    return h;
  }
};

TEST_F(OpeningTest, OpeningShowsTheWindowAndTakesThePageToThePlace) {
  Controller controller(inputs());
  auto window = make(true);
  int shown = 0;
  tour.shown = [&] { ++shown; };
  EXPECT_TRUE(window::open_at(state, controller, window.get(), std::nullopt, hooks()));
  EXPECT_TRUE(window::open_at(state, controller, window.get(), std::string("help"), hooks()));
  EXPECT_TRUE(state.visible);
  EXPECT_TRUE(system.record->visible);
  // No place becomes a bare null in the script, while a named place becomes a quoted text.
  EXPECT_EQ(system.record->scripts, (std::vector<std::string>{"openPlace(null)", "openPlace(\"help\")"}));
  // The shown hook runs at each open, the second time too, when the window was already visible.
  EXPECT_EQ(shown, 2);

  // A tour shown again from Help that meets a real red ends, and the page goes to the changes.
  bool ended = false;
  tour.replaying = [] { return true; };
  tour.end_replay = [&] { ended = true; };
  // With this hook saying no, a red cannot be excused as the tour's practice change. It therefore
  // ends the replay and takes the page to the changes, although help was asked for.
  tour.tours_own_change = [] { return false; };
  put("memory/facts/new.md", "an unsealed change\n");
  EXPECT_TRUE(window::open_at(state, controller, window.get(), std::string("help"), hooks()));
  if (controller.board().status().state() == State::RED) {
    EXPECT_TRUE(ended);
    EXPECT_EQ(system.record->scripts.back(), "openPlace(\"changes\")");
  }
  EXPECT_TRUE(notes.empty());
}

// A null window is an ordinary failure here: open_at answers false and tells the person through
// the notice, whose body is the reason followed by what to do next.
TEST_F(OpeningTest, AnOpenThatFailsSaysSoAndCountsTheWindowHidden) {
  Controller controller(inputs());
  EXPECT_FALSE(window::open_at(state, controller, nullptr, std::nullopt, hooks()));
  EXPECT_FALSE(state.visible);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(
      notes[0],
      "Pelorin could not open its window|the window is not there. Quit Pelorin from the tray and start it again.");
}

TEST_F(OpeningTest, ThePersonsCloseHidesAndACloseWhileHiddenEnds) {
  Controller controller(inputs());
  auto window = make(false);
  // Set by hand because the window was not opened through open_at. Without it the first close
  // would count as a close while hidden and go ahead.
  state.visible = true;
  int closed = 0;
  tour.window_closed = [&] { ++closed; };
  EXPECT_FALSE(system.window->close());
  EXPECT_FALSE(state.visible);
  EXPECT_FALSE(system.record->visible);
  EXPECT_FALSE(system.record->destroyed);
  EXPECT_EQ(closed, 1);
  // Hidden, a close is never the person's: it goes ahead.
  EXPECT_TRUE(system.window->close());
  EXPECT_TRUE(system.record->destroyed);
  EXPECT_EQ(closed, 1);
}

// The first call sets quitting, destroys the window and runs the tray step; the second answers
// false and does none of it again. Quit may thus be asked for twice without harm to the tray. The
// window counts as visible here, the state in which a plain close would merely hide it.
TEST_F(OpeningTest, QuitActsOnce) {
  auto window = make(false);
  state.visible = true;
  int trays = 0;
  EXPECT_TRUE(window::quit(state, window.get(), [&] { ++trays; }));
  EXPECT_FALSE(window::quit(state, window.get(), [&] { ++trays; }));
  EXPECT_TRUE(state.quitting);
  EXPECT_TRUE(system.record->destroyed);
  EXPECT_EQ(trays, 1);
}

// A window whose every step fails as the window's object fails.
class FailingWindow : public window::WebWindow {
 public:
  explicit FailingWindow(std::function<void()> fail) : fail_(std::move(fail)) {}
  void show() override { fail_(); }
  void hide() override { fail_(); }
  void destroy() override { fail_(); }
  void run_script(const std::string&) override { fail_(); }
  void load_html(const std::string&) override { fail_(); }
  void load_file(const std::filesystem::path&) override { fail_(); }
  // The dialogs give empty answers instead of failing, as opening a window does not need them.
  window::Picked pick_folder() override { return {}; }
  window::Picked pick_open_file(const std::vector<window::FileType>&) override { return {}; }
  window::Picked pick_save_file(const std::string&, const std::vector<window::FileType>&) override { return {}; }
  bool confirm(const std::string&, const std::string&) override { return false; }

 private:
  std::function<void()> fail_;
};

// The notice carries the failure's own message, whatever type was thrown. An empty message is
// replaced by "window failure", so the body never starts with a bare full stop.
TEST_F(OpeningTest, AWindowThatFailsToShowSaysWhyAndCountsHidden) {
  Controller controller(inputs());
  struct Case {
    std::function<void()> fail;
    std::string body;
  };
  for (const Case& c :
       {Case{[] { throw window::WindowFailure("the display went away"); },
             "the display went away. Quit Pelorin from the tray and start it again."},
        Case{[] { throw window::WindowFailure(""); }, "window failure. Quit Pelorin from the tray and start it again."},
        Case{[] { system_failure("the loop is gone"); },
             "the loop is gone. Quit Pelorin from the tray and start it again."}}) {
    // Emptied on each round so that the comparison below proves exactly one notice per failure.
    notes.clear();
    FailingWindow failing(c.fail);
    EXPECT_FALSE(window::open_at(state, controller, &failing, std::string("help"), hooks()));
    EXPECT_FALSE(state.visible);
    EXPECT_EQ(notes, (std::vector<std::string>{"Pelorin could not open its window|" + c.body}));
  }
  // A notice that cannot be shown is dropped; the open still answers that it failed.
  window::OpenHooks silent = hooks();
  silent.notify = [](const std::string&, const std::string&) -> bool { system_failure("no tray"); };
  EXPECT_FALSE(window::open_at(state, controller, nullptr, std::nullopt, silent));
  EXPECT_FALSE(state.visible);
}

// While the watcher runs here, the page's once-a-minute look (false) reads the board as it is;
// anything else runs a fresh check, which the board then holds. Without a watcher every look is
// a fresh check.
TEST_F(BridgeTest, StatusFalseReadsTheBoardWhileWatchedAndAnythingElseChecks) {
  connect();
  Controller controller(inputs());
  Api api(controller);
  // A line that a real check would not produce. Seeing it in an answer means the board was read;
  // seeing another means a fresh check ran.
  const Status only_on_board = Status::amber("a line only the board holds");
  controller.board().set(only_on_board);
  // No watcher runs yet, so even false leads to a fresh check.
  EXPECT_NE(api.call("status", nlohmann::json::array({false}))["line"], only_on_board.line());

  // The fresh check above replaced the board's status, so the marker has to be put back before the
  // watcher starts; judged_once waits for it to disappear.
  controller.board().set(only_on_board);
  controller.set_watching_here(true);
  // The watcher's first minute judges at once; its next turn is an hour away.
  controller.start_watcher({.poll_seconds = 3600, .verify_seconds = 3600});
  // The board set just now counts as watched before the watcher's first judgement lands: wait
  // for that judgement itself, or it could land on the board the test sets next.
  const auto judged_once = [&] { return controller.watched_here() && controller.board().status() != only_on_board; };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!judged_once() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(judged_once());
  // The engine does not change from here on, so a fresh check must reach this same verdict. That
  // makes it the expected value for the loop below.
  const Status judged = controller.board().status();

  controller.board().set(only_on_board);
  const Answer kept = api.call("status", nlohmann::json::array({false}));
  EXPECT_EQ(kept["state"], "amber");
  EXPECT_EQ(kept["line"], only_on_board.line());
  // A null argument, true, an empty array and no arguments at all: just an explicit false counts
  // as the page's once-a-minute look.
  for (const nlohmann::json& args :
       {nlohmann::json::array({nullptr}), nlohmann::json::array({true}), nlohmann::json::array(), nlohmann::json()}) {
    // Each round needs the marker back, because the round before left its own verdict on the
    // board. Otherwise a call that merely read the board would pass.
    controller.board().set(only_on_board);
    const Answer fresh = api.call("status", args);
    EXPECT_EQ(fresh["line"], judged.line()) << args;
    EXPECT_EQ(controller.board().status(), judged) << args;
  }
  controller.stop_watcher();
}

}  // namespace
}  // namespace desktop::testing
