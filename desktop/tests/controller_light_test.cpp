// The light's rules over engine folders the engine made, on a fixed clock and zone: the pause,
// a folder that cannot be found, the red a check that could not finish still names, the tour's
// practice red, the late jobs with and without a scheduler, the backup's lines and Pin now's
// paused refusal.
#include <gtest/gtest.h>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/jobs/schedule_jobs.h"
#include "desktop/pelorin_desktop/jobs/schedule_mark.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;

// A scheduler on a Windows computer as the light sees it: it lists what was put on it.
class FakeScheduler : public Scheduler {
 public:
  void create(const std::string& name, const Schedule&, const std::vector<std::string>&) override {
    names.push_back(name);
  }
  std::vector<std::string> list() override {
    ++asked;
    if (broken) throw Error(ErrorKind::system, "the scheduler is away");
    return names;
  }
  void remove(const std::string&) override {}
  std::string_view system() const override { return "windows"; }
  std::vector<std::string> names;
  int asked = 0;
  bool broken = false;
};

const ZoneOffset utc = [](std::int64_t) { return 0; };

class ControllerLightTest : public ControllerGuardTest {
 protected:
  void SetUp() override {
    ControllerGuardTest::SetUp();
    // The first 1:00 PM UTC after the backup and drill: the backup is then less than a day old
    // whatever the time of day the test runs at.
    TimePoint one_pm = std::chrono::time_point_cast<std::chrono::days>(clock.now()) + 13h;
    if (one_pm <= clock.now()) one_pm += 24h;
    clock.set(one_pm);
    connect();
  }
  ControllerInputs given() {
    ControllerInputs made = inputs();
    made.zone = utc;
    return made;
  }
};

TEST_F(ControllerLightTest, AConnectedFolderWithAFreshBackupIsGreen) {
  Controller controller(given());
  const Status first = controller.check();
  EXPECT_EQ(first, green()) << first.line();
}

TEST_F(ControllerLightTest, PausedIsGreyUntilItsEndWhateverChanges) {
  Controller controller(given());
  controller.pause(PAUSE_SECONDS + 14 * 60);
  const Status paused = Status::grey("the app was paused until 2:14 PM; press Resume to check again");
  EXPECT_TRUE(controller.paused());
  EXPECT_EQ(controller.board().status(), paused);
  put("rules/rules.json", "{\"v\": 1, \"rules\": []}\n");
  EXPECT_EQ(controller.check(), paused);
  // Pin now is refused while paused, before the minute between pins starts.
  const nlohmann::json refused = controller.pin_now();
  EXPECT_EQ(refused["refused"], "paused");
  EXPECT_EQ(refused["error"], "Nothing was pinned: checking is paused. Press Resume first.");
  // The pause lapses by itself, and Resume ends it at once.
  clock.set(clock.now() + 75min);
  EXPECT_FALSE(controller.paused());
  EXPECT_EQ(controller.check(), Status::red("changed, and you have not approved it: rules/rules.json"));
  controller.pause();
  EXPECT_EQ(controller.check().state(), State::GREY);
  controller.resume();
  EXPECT_EQ(controller.check(), Status::red("changed, and you have not approved it: rules/rules.json"));
}

TEST(ControllerNoFolder, AFolderTheSystemWillNotNameIsAmberWithWhy) {
  Controller controller(ControllerInputs{.engine = {nullptr, "the user database has no home folder"}});
  EXPECT_EQ(controller.check(),
            Status::amber("could not find the engine folder: the user database has no home folder"));
  const nlohmann::ordered_json card = controller.agent_checks();
  EXPECT_EQ(card["ok"], false);
  EXPECT_EQ(card["error"], "could not find the memory folder: the user database has no home folder");
  EXPECT_FALSE(controller.pack_key());
}

TEST_F(ControllerLightTest, ACheckThatCannotFinishWhileASealedFileWasRemovedIsRed) {
  // engine.json made a folder: the folder check cannot read it, and a sealed file is gone.
  std::filesystem::remove(root() / "engine.json");
  std::filesystem::create_directory(root() / "engine.json");
  Controller controller(given());
  const Status removed = Status::red("removed from the engine folder after it was sealed: engine.json");
  EXPECT_EQ(controller.check(), removed);
  EXPECT_EQ(controller.folder_status(), removed);
  std::filesystem::remove(root() / "MISTAKES.md");
  EXPECT_EQ(controller.check(),
            Status::red("removed from the engine folder after it was sealed: MISTAKES.md, engine.json"));
}

TEST_F(ControllerLightTest, TheToursPracticeChangeAloneIsItsOwnRed) {
  seal_now(engine(), std::string(PRACTICE), std::string("practice\n"), "setup");
  Controller controller(given());
  ASSERT_EQ(controller.check(), green());
  put(std::string(PRACTICE), "practised\n");
  EXPECT_EQ(controller.check(), Status::red(std::string(TOURS_OWN_RED)));
  // A second red elsewhere is named after it, not hidden by it.
  edit_hook();
  EXPECT_EQ(controller.check(), Status::red(std::string(TOURS_OWN_RED) + "; " + edited()));
}

TEST_F(ControllerLightTest, LateJobsCountOnlyWhereASchedulerStartsThem) {
  const auto seal = [](Engine& e, std::string_view rel, std::string_view data, std::string_view by,
                       const nlohmann::json&) { seal_now(e, std::string(rel), std::string(data), std::string(by)); };
  const TimePoint scheduled = clock.now() - 61min;
  auto scheduler = std::make_shared<FakeScheduler>();
  jobs::arm(engine(), *scheduler, scheduled, seal);
  ControllerInputs with = given();
  with.scheduler = scheduler;
  Controller windows(std::move(with));
  EXPECT_EQ(windows.check(), Status::amber(std::string(LOCAL_OK) +
                                           "; Pelorin's scheduled check-in has not run since it was scheduled at "
                                           "11:59 AM"));
  // The scheduler's list is kept for five minutes, and a failure is never kept.
  const int asked = scheduler->asked;
  windows.check();
  EXPECT_EQ(scheduler->asked, asked);
  mono += LISTED_SECONDS + 1;
  scheduler->broken = true;
  EXPECT_TRUE(windows.check().reason().find("this computer's scheduler could not be read: the scheduler is away") !=
              std::string::npos);
  scheduler->broken = false;
  EXPECT_EQ(windows.check().state(), State::AMBER);
  EXPECT_EQ(scheduler->asked, asked + 2);
  // Where no scheduler starts the jobs, none is ever late.
  Controller here(given());
  EXPECT_EQ(here.check(), green());
}

TEST_F(ControllerLightTest, TheBackupsLinesTurnAGreenAmber) {
  Controller controller(given());
  // Eight days on, the last backup is old: its amber comes after the record's own words.
  clock.set(clock.now() + 8 * 24h);
  const Status old = controller.check();
  EXPECT_EQ(old.state(), State::AMBER) << old.line();
  EXPECT_TRUE(old.reason().starts_with(std::string(LOCAL_OK) + "; ")) << old.line();
  EXPECT_NE(old.reason().find(backup::OLD), std::string::npos) << old.line();
}

}  // namespace
}  // namespace desktop::testing
