// The light over the installed program's own files: how their verdict joins the folder's, the
// from-source green, when the full check runs again, and the grey line's two wordings.
#include <gtest/gtest.h>

#include <fstream>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/install_check/file_list.h"
#include "desktop/pelorin_desktop/install_check/folder_files.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;

class ControllerOwnFiles : public ControllerGuardTest {
 protected:
  void SetUp() override {
    ControllerGuardTest::SetUp();
    std::filesystem::create_directories(programs.path());
    std::ofstream(programs.path() / "pelorin") << "abc";
  }
  // A controller whose own-files check answers what `answer` holds, counting its runs.
  ControllerInputs own_inputs(bool from_source = false) {
    ControllerInputs given = inputs();
    given.install = own_files::ProgramFolder{.from_source = from_source, .folder = programs.path()};
    given.own_verify = [this](const std::filesystem::path& folder) {
      EXPECT_EQ(folder, programs.path());
      ++runs;
      return answer;
    };
    return given;
  }
  TempFolder programs;
  Status answer = Status::green("the app's 2 files match the app's list");
  int runs = 0;
};

TEST_F(ControllerOwnFiles, TheVerdictOverTheFolders) {
  const Status own_red = Status::red(std::string(own_files::CHANGED) + "changed pelorin");
  const Status amber = Status::amber("could not check: the app files that cannot be read: pelorin");
  const Status no_agent = Status::grey(no_agent_line(false) + "; " + std::string(ENGINE_GREEN));
  const auto light = [&](const Status& verdict) {
    answer = verdict;
    Controller controller(own_inputs());
    return controller.check();
  };
  // A grey folder with a red verdict gives that red alone; an amber verdict leaves the grey.
  EXPECT_EQ(light(own_red), own_red);
  EXPECT_EQ(light(amber), no_agent);
  EXPECT_EQ(light(answer), no_agent);
  // Over a green folder the verdict's red or amber takes its place.
  connect();
  EXPECT_EQ(light(Status::green("the app's 2 files match the app's list")), green());
  EXPECT_EQ(light(own_red), own_red);
  EXPECT_EQ(light(amber), amber);
  // Both red: one red, the folder's reason first.
  put("rules/rules.json", "{\"v\": 1, \"rules\": []}\n");
  EXPECT_EQ(light(own_red),
            Status::red("changed, and you have not approved it: rules/rules.json; " + own_red.reason()));
}

TEST_F(ControllerOwnFiles, FromSourceAGreenSaysTheCheckDoesNotApply) {
  connect();
  Controller controller(own_inputs(true));
  EXPECT_EQ(controller.check(), Status::green(green().reason() + "; " + std::string(own_files::FROM_SOURCE)));
  EXPECT_EQ(runs, 0);
  // Any other light is answered as it is.
  put("rules/rules.json", "{\"v\": 1, \"rules\": []}\n");
  EXPECT_EQ(controller.check(), Status::red("changed, and you have not approved it: rules/rules.json"));
}

TEST_F(ControllerOwnFiles, TheFullCheckRunsAgainOnlyWhenItMust) {
  Controller controller(own_inputs());
  controller.check();
  EXPECT_EQ(runs, 1);
  // The kept green stands while the quick key stands still, up to 30 minutes either way.
  clock.set(clock.now() + 29min);
  controller.check();
  clock.set(clock.now() - 58min);
  controller.check();
  EXPECT_EQ(runs, 1);
  clock.set(clock.now() + 29min + 30min);
  controller.check();
  EXPECT_EQ(runs, 2);
  // Any file's size or time moved.
  std::ofstream(programs.path() / "pelorin") << "abcd";
  controller.check();
  EXPECT_EQ(runs, 3);
  // A verdict that is not green is never given again.
  answer = Status::amber("could not check: the app files that cannot be read: pelorin");
  std::ofstream(programs.path() / "seal") << "x";
  controller.check();
  controller.check();
  EXPECT_EQ(runs, 5);
  // A check that raises is amber, never green.
  connect();
  ControllerInputs raising = own_inputs();
  raising.own_verify = [](const std::filesystem::path&) -> Status { throw std::runtime_error("boom"); };
  Controller broken(std::move(raising));
  EXPECT_EQ(broken.check(), Status::amber("could not check: boom"));
}

TEST_F(ControllerOwnFiles, TheGreyLineSaysWhereToConnect) {
  EXPECT_EQ(no_agent_line(true),
            "no agent is connected; open Connect in the window, or run pelorin connect, to connect one; outside the "
            "first run tour's preview, the light cannot be green until an agent is connected");
  EXPECT_EQ(no_agent_line(false),
            "no agent is connected; run pelorin connect to connect one (this build has no window on this system); the "
            "status cannot be green until an agent is connected");
  ControllerInputs with_window = inputs();
  with_window.window_library = true;
  Controller controller(std::move(with_window));
  EXPECT_EQ(controller.check(), Status::grey(no_agent_line(true) + "; " + std::string(ENGINE_GREEN)));
}

}  // namespace
}  // namespace desktop::testing
