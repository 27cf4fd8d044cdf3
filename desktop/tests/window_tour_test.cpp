// The first-run tour through the page bridge: the tour's info with the light's gate, the five
// steps over the controller's own setup and approval, the replay from Help, the refusals of a
// step out of turn, and the window's hooks reaching the same guide the page drives.
#include <gtest/gtest.h>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/tour/practice_note.h"
#include "desktop/pelorin_desktop/tour/tour_approval.h"
#include "desktop/pelorin_desktop/tour/tour_rows.h"
#include "desktop/pelorin_desktop/tour/tour_state.h"
#include "desktop/pelorin_desktop/tour_guide/guide.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "desktop/pelorin_desktop/window/tour_link.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using window::Answer;
using window::Api;

const std::string BRIDGE_PRACTICE(PRACTICE);
const std::string TYPED_MARKUP = "<img src=x onerror=alert(1)> \"quoted\" <script>alert('x')</script>";

nlohmann::json no_args() { return nlohmann::json::array(); }
nlohmann::json arg(const nlohmann::json& value) { return nlohmann::json::array({value}); }

// A set-up folder with a fresh backup and drill and no agent connected, and the tour loaded as
// the program loads it.
class TourBridgeTest : public ControllerGuardTest {
 protected:
  void SetUp() override {
    ControllerGuardTest::SetUp();
    tour::load(engine());
  }
  ControllerInputs tour_inputs() {
    ControllerInputs given = inputs();
    given.documents = home.path() / "Documents";
    return given;
  }
};

TEST_F(TourBridgeTest, TheFiveStepsFromThePage) {
  Controller controller(tour_inputs());
  Api api(controller);

  // Nothing has set the board yet: the tour shows, held back until the page's status call.
  Answer info = api.call("tour", no_args());
  EXPECT_EQ(info["show"], true);
  EXPECT_EQ(info["step"], 1);
  EXPECT_EQ(info["person"], "P");
  EXPECT_EQ(info["real_red"], true);
  EXPECT_EQ(info["could_not_check"], true);
  ASSERT_EQ(api.call("status", arg(true))["state"], "grey");
  info = api.call("tour", no_args());
  EXPECT_EQ(info["real_red"], false) << info.dump();
  EXPECT_FALSE(info.contains("could_not_check")) << info.dump();

  EXPECT_EQ(api.call("tour_go", arg(2)), (Answer{{"ok", true}, {"step", 2}}));
  const Answer built = api.call("tour_build", nlohmann::json::array({"P", "A"}));
  ASSERT_EQ(built["ok"], true) << built.dump();
  EXPECT_EQ(built["lines"][0], tour::ALREADY_SET_UP);
  EXPECT_EQ(built["step"], 3);
  EXPECT_EQ(built["checklist"]["folder"], true);
  EXPECT_EQ(built["checklist"]["agent"], "A");
  EXPECT_GT(built["checklist"]["sealed"].get<int>(), 0);
  EXPECT_EQ(api.call("tour_checklist", no_args())["status"]["state"], "green");

  // The window's hooks drive the same guide: hiding the window ends the stand-in for an agent,
  // the tour shown again brings it back.
  const window::Tour hooks = window::tour_hooks(controller);
  hooks.window_closed();
  EXPECT_EQ(controller.check().state(), State::GREY);
  EXPECT_EQ(nlohmann::json(api.call("tour_shown", no_args())),
            (nlohmann::json{{"ok", true}, {"step", 3}, {"show", true}}));
  EXPECT_EQ(controller.check().state(), State::GREEN);

  const Answer practice = api.call("tour_practice", no_args());
  ASSERT_EQ(practice["ok"], true) << practice.dump();
  EXPECT_EQ(practice["step"], 4);
  EXPECT_EQ(practice["file"], BRIDGE_PRACTICE);
  EXPECT_EQ(practice["waiting"], false);
  EXPECT_EQ(practice["before"], "left");
  EXPECT_EQ(practice["after"], "right");

  const Answer changed = api.call("tour_change", no_args());
  ASSERT_EQ(changed["ok"], true) << changed.dump();
  EXPECT_EQ(changed["status"]["state"], "red");
  EXPECT_EQ(changed["status"]["line"], "Red: " + std::string(TOURS_OWN_RED));
  // The tour's own red does not hold the tour back.
  api.call("status", arg(true));
  EXPECT_EQ(api.call("tour", no_args())["real_red"], false);
  EXPECT_EQ(api.call("tour_go", arg(5)), (Answer{{"ok", false}, {"error", tour::STILL_WAITING}}));

  const Answer approved = api.call("tour_approve", no_args());
  ASSERT_EQ(approved["ok"], true) << approved.dump();
  const nlohmann::json row = rows().back();
  EXPECT_EQ(row["path"], BRIDGE_PRACTICE);
  EXPECT_EQ(row["by"], "tour");
  EXPECT_EQ(row["sample"], true);
  EXPECT_EQ(row["approved"], true);
  EXPECT_EQ(row["note"], "the tour approved its own practice change");
  // The answer's row is the timeline's, marked as the tour's practice.
  EXPECT_EQ(approved["row"]["path"], BRIDGE_PRACTICE);
  EXPECT_EQ(approved["row"]["sample"], true);
  EXPECT_EQ(approved["row"]["row"], rows().size());
  EXPECT_NE(approved["status"]["state"], "red");

  EXPECT_EQ(api.call("tour_go", arg(5)), (Answer{{"ok", true}, {"step", 5}}));
  const Answer finished = api.call("tour_finish", arg(true));
  EXPECT_EQ(finished["ok"], true);
  EXPECT_EQ(finished["lines"], Answer::array({tour::START_NOT_BUILT}));
  EXPECT_TRUE(finished["start_at_sign_in"].is_null());
  const std::optional<tour::TourState> saved = tour::read_state(engine());
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->finished);
  EXPECT_EQ(saved->step, 5);
  EXPECT_TRUE(saved->extras.contains("finished_at"));
  // A finished tour is not shown, and its gate is not asked.
  info = api.call("tour", no_args());
  EXPECT_EQ(info["show"], false);
  EXPECT_FALSE(info.contains("real_red"));
}

TEST_F(TourBridgeTest, ARealRedHoldsTheTourBack) {
  // A note of the person's changed, and the practice file holding what someone typed under the
  // tour's own red reason: both are real reds.
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a note changed", [&] { put("MISTAKES.md", TYPED_MARKUP + "\n"); }},
      {"the practice file typed over",
       [&] {
         tour::prepare_practice(engine());
         put(BRIDGE_PRACTICE, TYPED_MARKUP + "\n");
       }},
  };
  for (const auto& c : cases) {
    c.make();
    Controller controller(tour_inputs());
    Api api(controller);
    const Answer status = api.call("status", arg(true));
    ASSERT_EQ(status["state"], "red") << c.what << status.dump();
    const Answer info = api.call("tour", no_args());
    EXPECT_EQ(info["show"], true) << c.what;
    EXPECT_EQ(info["real_red"], true) << c.what;
    EXPECT_FALSE(info.contains("could_not_check")) << c.what;
  }
  // Step 4's change over the typed text is refused and writes nothing.
  Controller controller(tour_inputs());
  Api api(controller);
  tour::Guide& guide = window::tour_guide(controller);
  guide.go(2);
  guide.build("P", "A", "", nullptr);
  ASSERT_EQ(guide.step(), 3);
  EXPECT_EQ(api.call("tour_practice", no_args())["waiting"], true);
  const std::size_t before = rows().size();
  const Answer refused = api.call("tour_change", no_args());
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], tour::NOT_PRACTICE);
  EXPECT_EQ(read(BRIDGE_PRACTICE), TYPED_MARKUP + "\n");
  EXPECT_EQ(api.call("tour_approve", no_args())["error"], tour::NOT_OURS);
  EXPECT_EQ(rows().size(), before);
}

TEST_F(TourBridgeTest, AStepOutOfTurnIsRefusedAndWritesNothing) {
  Controller controller(tour_inputs());
  Api api(controller);
  const std::size_t before = rows().size();
  const struct {
    const char* op;
    nlohmann::json args;
    std::string error;
  } cases[] = {
      {"tour_build", nlohmann::json::array({"P", "A"}), std::string(tour::BUILD_AT_2)},
      {"tour_practice", no_args(), std::string(tour::PRACTICE_AT_4)},
      {"tour_change", no_args(), std::string(tour::CHANGE_AT_4)},
      {"tour_approve", no_args(), std::string(tour::APPROVE_AT_4)},
      {"tour_finish", arg(true), std::string(tour::FINISH_AT_5)},
      {"tour_go", arg(3), "The tour cannot go to step 3 from step 1."},
      {"tour_go", arg(5), "The tour cannot go to step 5 from step 1."},
      // Only a whole number is a step.
      {"tour_go", arg("2"), "The tour cannot go to step \"2\" from step 1."},
      {"tour_go", arg(2.5), "The tour cannot go to step 2.5 from step 1."},
      {"tour_go", no_args(), "The tour cannot go to step null from step 1."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api.call(c.op, c.args), (Answer{{"ok", false}, {"error", c.error}})) << c.op << c.args;
  }
  EXPECT_EQ(rows().size(), before);
  EXPECT_FALSE(fs::exists(root() / "tour.json"));
  EXPECT_FALSE(fs::exists(root() / BRIDGE_PRACTICE));
}

TEST_F(TourBridgeTest, HelpsReplayIsHeldInMemoryAlone) {
  put("tour.json", R"({"v": 1, "step": 5, "finished": true, "finished_at": "2026-12-01T09:00:00Z"})");
  seal_now(engine(), "tour.json", std::nullopt, "tour", {{"sample", true}});
  const std::string kept = read("tour.json");
  const std::size_t before = rows().size();
  Controller controller(tour_inputs());
  Api api(controller);
  EXPECT_EQ(api.call("tour", no_args())["show"], false);
  EXPECT_EQ(api.call("tour_replay", no_args()), (Answer{{"ok", true}, {"step", 1}}));
  const Answer info = api.call("tour", no_args());
  EXPECT_EQ(info["show"], true);
  EXPECT_EQ(info["step"], 1);
  EXPECT_TRUE(window::tour_hooks(controller).replaying());
  EXPECT_EQ(api.call("tour_go", arg(2))["ok"], true);
  EXPECT_EQ(api.call("tour_end_replay", no_args()), (Answer{{"ok", true}}));
  EXPECT_EQ(api.call("tour", no_args())["show"], false);
  EXPECT_EQ(read("tour.json"), kept);
  EXPECT_EQ(rows().size(), before);
}

TEST_F(TourBridgeTest, ABrokenOrForeignStateFileIsAProblemAndNeverWrittenOver) {
  put("tour.json", R"({"v": 1, "step": 6, "finished": false})");
  Controller controller(tour_inputs());
  Api api(controller);
  const Answer info = api.call("tour", no_args());
  EXPECT_EQ(info["problem"], "tour.json: field step is not a number from 1 to 5");
  EXPECT_EQ(info["show"], true);
  EXPECT_EQ(info["step"], 1);
  // The tour goes on from memory; the file stays as it was found, with no row.
  const std::size_t before = rows().size();
  EXPECT_EQ(api.call("tour_go", arg(2)), (Answer{{"ok", true}, {"step", 2}}));
  EXPECT_EQ(read("tour.json"), R"({"v": 1, "step": 6, "finished": false})");
  EXPECT_EQ(rows().size(), before);
}

// A folder not set up yet, beside the fixture's.
class TourFirstRunTest : public TourBridgeTest {
 protected:
  void SetUp() override {
    TourBridgeTest::SetUp();
    fs::create_directories(fresh_root());
    fresh.emplace(fresh_root());
    tour::load(*fresh);
  }
  fs::path fresh_root() const { return home.path() / "fresh"; }
  ControllerInputs fresh_inputs() {
    ControllerInputs given = tour_inputs();
    given.engine = {&*fresh, ""};
    return given;
  }
  std::optional<Engine> fresh;
};

TEST_F(TourFirstRunTest, TheNamesBuildTheFolderAndComeBackAsTheyWereTyped) {
  Controller controller(fresh_inputs());
  Api api(controller);
  Answer info = api.call("tour", no_args());
  EXPECT_EQ(info["set_up"], false);
  EXPECT_EQ(info["show"], true);
  EXPECT_EQ(info["suggested"], (home.path() / "Documents" / "Pelorin backup").string());
  EXPECT_TRUE(info["watching_line"].is_string());
  // A replay needs a folder: none starts, and the step stays at most 2.
  EXPECT_EQ(api.call("tour_replay", no_args()), (Answer{{"ok", true}, {"step", 1}}));
  EXPECT_FALSE(window::tour_hooks(controller).replaying());

  EXPECT_EQ(api.call("tour_go", arg(2))["ok"], true);
  // Names that are not text are none; the setup's refusal comes back unchanged.
  const Answer refused = api.call("tour_build", nlohmann::json::array({5, "Bo"}));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_TRUE(refused["error"].get<std::string>().starts_with("Setup did not finish: the person's name"))
      << refused.dump();
  EXPECT_FALSE(fs::exists(fresh_root() / "engine.json"));

  const std::string agent = "Bo \"the agent\" & <b>co</b>";
  const Answer built =
      api.call("tour_build", nlohmann::json::array({TYPED_MARKUP, agent, (home.path() / "b").string()}));
  ASSERT_EQ(built["ok"], true) << built.dump();
  EXPECT_EQ(built["step"], 3);
  EXPECT_EQ(built["checklist"]["agent"], agent);
  EXPECT_EQ(built["checklist"]["folder"], true);
  info = api.call("tour", no_args());
  EXPECT_EQ(info["set_up"], true);
  EXPECT_EQ(info["person"], TYPED_MARKUP);
  EXPECT_EQ(info["agent"], agent);
  EXPECT_EQ(info["backup"], (home.path() / "b").string());
  EXPECT_EQ(info["step"], 3);
  // The state is saved now the folder is there.
  const std::optional<tour::TourState> saved = tour::read_state(*fresh);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->step, 3);
}

}  // namespace
}  // namespace desktop::testing
