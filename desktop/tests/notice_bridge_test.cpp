// The Settings page's notice choices over the bridge: the daily all-clear kept in the engine
// folder's jobs folder, and start at sign-in, which this system does not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/window/api.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using window::Answer;
using window::Api;

// Each test builds a Controller from the fixture's inputs and an Api over it, then calls the
// bridge by method name with a JSON array of arguments. The helpers read the stored file directly,
// so a setter that answered well but wrote the wrong thing would still fail.
class NoticeBridgeTest : public ControllerGuardTest {
 protected:
  fs::path all_clear_file() { return root() / "jobs" / "all-clear.json"; }
  // Binary mode keeps the bytes as stored, so a comparison covers the final newline too. A file
  // that cannot be opened reads as empty text.
  static std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
  }
};

TEST_F(NoticeBridgeTest, TheAllClearIsOffUntilTurnedOnAndAnyTrueValueTurnsItOn) {
  Controller controller(inputs());
  Api api(controller);
  const std::string setting =
      "Once a day, a quiet note that nothing changed behind your back. Only while all is clear; off unless you turn it "
      "on.";
  EXPECT_EQ(api.call("all_clear", nlohmann::json::array()), (Answer{{"on", false}, {"line", setting}}));
  EXPECT_EQ(api.call("set_all_clear", nlohmann::json::array({true})),
            (Answer{{"ok", true}, {"on", true}, {"line", "Once a day, Pelorin will tell you when all is clear."}}));
  EXPECT_EQ(file_text(all_clear_file()), "{\"on\": true, \"told\": null, \"v\": 1}\n");
  EXPECT_EQ(api.call("all_clear", nlohmann::json::array())["on"], true);
  struct Case {
    nlohmann::json value;
    bool on;
  };
  // Arrays and strings count by whether they are empty, not by what they hold: 0 is off, but [0]
  // is on.
  const std::vector<Case> cases{{false, false},
                                {"yes", true},
                                {nullptr, false},
                                {0, false},
                                {2, true},
                                {"", false},
                                {nlohmann::json::array(), false},
                                {nlohmann::json::array({0}), true}};
  for (const Case& c : cases) {
    // The value is wrapped as the first argument, so the empty array goes out as [[]], which is
    // not the same call as one with no arguments.
    const Answer answer = api.call("set_all_clear", nlohmann::json::array({c.value}));
    EXPECT_EQ(answer["on"], c.on) << c.value;
    EXPECT_EQ(answer["line"], c.on ? "Once a day, Pelorin will tell you when all is clear."
                                   : "Pelorin will not send a daily all clear.")
        << c.value;
  }
  // The last case, [0], left the choice on, so this call has to turn it off.
  EXPECT_EQ(api.call("set_all_clear", nlohmann::json::array())["on"], false) << "no argument is off";
}

TEST_F(NoticeBridgeTest, AChoiceThatCannotBeKeptLeavesALinksTargetAlone) {
  Controller controller(inputs());
  Api api(controller);
  fs::create_directories(root() / "jobs");
  const fs::path target = root() / "elsewhere.json";
  { std::ofstream(target) << "keep me"; }
  // The link's target exists and can be written, so a save that followed the link would succeed
  // and replace its text.
  fs::create_symlink(target, all_clear_file());
  EXPECT_EQ(api.call("set_all_clear", nlohmann::json::array({true})),
            (Answer{{"ok", false},
                    {"error",
                     "The choice was not saved: all-clear.json in the engine folder is not a plain file, so the "
                     "choice cannot be kept"}}));
  EXPECT_EQ(file_text(target), "keep me");
  // After the refusal the choice still reads as off.
  EXPECT_EQ(api.call("all_clear", nlohmann::json::array())["on"], false);
}

TEST_F(NoticeBridgeTest, StartAtSignInIsNotAvailableHere) {
  Controller controller(inputs());
  Api api(controller);
  // Null, not false, keeps "not available" apart from "turned off".
  EXPECT_EQ(api.call("start_at_sign_in", nlohmann::json::array()), (Answer{{"on", nullptr}}));
  // Turning it off is refused just like turning it on.
  for (const bool on : {true, false}) {
    EXPECT_EQ(api.call("set_start_at_sign_in", nlohmann::json::array({on})),
              (Answer{{"ok", false},
                      {"on", nullptr},
                      {"line",
                       "Starting this app when your computer starts is not available on this system, so nothing was "
                       "changed."}}));
  }
}

}  // namespace
}  // namespace desktop::testing
