// The Connect place's bridge operations over a real controller and engine folder: an agent tool
// connected only after the hooks block was shown and said yes to with exactly true, the page's
// list naming the agent, and the AI apps' configuration written only by a yes that brings back
// the one-time token of the look, for the same target, once.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/connecting/hook_lines.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "desktop/pelorin_desktop/window/door_look.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using window::Answer;
using window::Api;
using Json = nlohmann::json;

constexpr const char* DOOR_LOOK_FIRST = "Nothing was changed: look first, then say yes to what was shown.";
constexpr const char* DOOR_NOT_THE_TARGET =
    "Nothing was changed: the app, folder or store is not the one shown. Look again, then say yes.";

std::string connect_place_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void connect_place_write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class ConnectPlaceTest : public ControllerGuardTest {
 protected:
  void SetUp() override {
    ControllerGuardTest::SetUp();
    // A stand-in install: the running program with the door program beside it, and a store.
    connect_place_write(install() / "pelorin", "#!/bin/sh\n");
    connect_place_write(install() / "pelorin-seal-mcp", "#!/bin/sh\n");
    fs::permissions(install() / "pelorin-seal-mcp", fs::perms::owner_all);
    fs::create_directories(store());
    fs::create_directories(other_store());
  }
  fs::path install() const { return home.path() / "install"; }
  std::string store() const { return (home.path() / "store").string(); }
  std::string other_store() const { return (home.path() / "other-store").string(); }
  fs::path gemini() const { return home.path() / ".gemini" / "settings.json"; }
  window::ApiSettings api_settings() const {
    window::ApiSettings settings;
    settings.door.platform = "linux";
    settings.door.folders = AppFolders{.home = home.path().string(), .appdata = {}, .localappdata = {}};
    settings.door.running.started = install() / "pelorin";
    settings.door.running.current_folder = home.path();
    return settings;
  }
  static Answer look(Api& api, const std::string& app, const Json& store) {
    return api.call("door_connect", Json::array({app, nullptr, store, false}));
  }
  static Answer yes(Api& api, const std::string& app, const Json& store, const Json& token) {
    return api.call("door_connect", Json::array({app, nullptr, store, true, token}));
  }
  static void expect_refused(const Answer& answer, const std::string& sentence) {
    EXPECT_EQ(answer["ok"], false) << answer.dump();
    EXPECT_EQ(answer["error"], sentence) << answer.dump();
    EXPECT_EQ(answer["lines"], Json::array({sentence})) << answer.dump();
  }
};

TEST_F(ConnectPlaceTest, TheHooksBlockIsAddedOnlyForExactlyTrueWithWhatWasShown) {
  connect_place_write(home.path() / ".claude" / "CLAUDE.md", "# mine\n");
  Controller controller(inputs());
  controller.hook_lines = connecting::hook_lines(connect::OwnProgram{.path = program()});
  Api api(controller);
  const Answer asked = api.call("connect", Json::array({"claude_code"}));
  ASSERT_EQ(asked["needs_hooks_key"], true) << asked.dump();
  ASSERT_TRUE(asked["seen"].is_string());
  // A flag that only reads as true is no yes: the question comes back and nothing is written.
  for (const Json& flag : {Json("true"), Json(1), Json(nullptr)}) {
    const Answer again = api.call("connect", Json::array({"claude_code", nullptr, flag, asked["seen"]}));
    EXPECT_EQ(again["needs_hooks_key"], true) << flag << again.dump();
    EXPECT_FALSE(fs::exists(settings_path())) << flag;
  }
  const Answer done = api.call("connect", Json::array({"claude_code", "", true, asked["seen"]}));
  ASSERT_EQ(done["ok"], true) << done.dump();
  EXPECT_TRUE(done["status"].contains("state"));
  EXPECT_TRUE(fs::exists(settings_path()));

  const Answer info = api.call("connect_info", Json::array());
  EXPECT_EQ(info["agent"], "A");
  EXPECT_EQ(info["line"], "Connected: Claude Code");
  // A project folder that is not text is refused as a sentence, not taken as none.
  const Answer odd = api.call("connect_info", Json::array({5}));
  EXPECT_EQ(odd, (Answer{{"ok", false}, {"error", "the project folder must be text"}}));

  const Answer out = api.call("disconnect", Json::array({"claude_code"}));
  EXPECT_EQ(out["ok"], true) << out.dump();
  EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(ConnectPlaceTest, AYesWritesOnlyWithTheLooksTokenForTheSameTargetAndOnlyOnce) {
  // Another server whose name and value are markup: kept and answered as plain text.
  const std::string before =
      R"json({"theme": "dark", "mcpServers": {"<img src=x onerror=alert(1)>": {"command": "</script><script>x()"}}})json";
  connect_place_write(gemini(), before);
  Controller controller(inputs());
  Api api(controller, api_settings());

  const Answer first = look(api, "gemini", store());
  ASSERT_EQ(first["ok"], true) << first.dump();
  const std::string token = first["token"].get<std::string>();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(connect_place_read(gemini()), before);

  // A wrong token uses the look up: the right one is refused after it.
  expect_refused(yes(api, "gemini", store(), token + "x"), DOOR_LOOK_FIRST);
  expect_refused(yes(api, "gemini", store(), token), DOOR_LOOK_FIRST);
  // A token that is not text, and an undo's yes for a connect's look.
  EXPECT_TRUE(look(api, "gemini", store()).contains("token"));
  expect_refused(yes(api, "gemini", store(), Json::array({token})), DOOR_LOOK_FIRST);
  const Answer for_undo = look(api, "gemini", store());
  expect_refused(api.call("door_undo", Json::array({"gemini", nullptr, true, for_undo["token"]})), DOOR_LOOK_FIRST);
  // Another store, and another app, than the one looked at.
  const Answer second = look(api, "gemini", store());
  expect_refused(yes(api, "gemini", other_store(), second["token"]), DOOR_NOT_THE_TARGET);
  const Answer third = look(api, "gemini", store());
  expect_refused(yes(api, "claude-code", store(), third["token"]), DOOR_NOT_THE_TARGET);
  EXPECT_EQ(connect_place_read(gemini()), before);

  const Answer fourth = look(api, "gemini", store());
  const Answer written = yes(api, "gemini", store(), fourth["token"]);
  ASSERT_EQ(written["ok"], true) << written.dump();
  EXPECT_EQ(written["files"][0]["written"], true);
  const Json config = Json::parse(connect_place_read(gemini()));
  EXPECT_EQ(config["mcpServers"]["<img src=x onerror=alert(1)>"]["command"], "</script><script>x()");
  EXPECT_EQ(config["mcpServers"]["pelorin-seal-mcp"]["args"].back(), store());
  // The same token again: the look is gone.
  expect_refused(yes(api, "gemini", store(), fourth["token"]), DOOR_LOOK_FIRST);

  // With the entry already there, a look waits for nothing, gives no token and drops the look
  // before it; an app that is only shown as a snippet does the same.
  connect_place_write(home.path() / ".claude.json", "{}");
  for (const std::string app : {"gemini", "zed"}) {
    const Answer kept = look(api, "claude-code", store());
    ASSERT_TRUE(kept.contains("token")) << kept.dump();
    const Answer nothing = look(api, app, store());
    EXPECT_EQ(nothing["ok"], true) << nothing.dump();
    EXPECT_FALSE(nothing.contains("token")) << app;
    expect_refused(yes(api, "claude-code", store(), kept["token"]), DOOR_LOOK_FIRST);
  }
  EXPECT_EQ(connect_place_read(home.path() / ".claude.json"), "{}");

  // Undo: a look with its own token, and the yes puts the file back as it was.
  const Answer undo_look = api.call("door_undo", Json::array({"gemini"}));
  ASSERT_EQ(undo_look["ok"], true) << undo_look.dump();
  ASSERT_TRUE(undo_look["token"].is_string()) << undo_look.dump();
  EXPECT_NE(connect_place_read(gemini()), before);
  expect_refused(api.call("door_undo", Json::array({"gemini", "/elsewhere", true, undo_look["token"]})),
                 DOOR_NOT_THE_TARGET);
  const Answer undo_again = api.call("door_undo", Json::array({"gemini"}));
  const Answer undone = api.call("door_undo", Json::array({"gemini", nullptr, true, undo_again["token"]}));
  ASSERT_EQ(undone["ok"], true) << undone.dump();
  EXPECT_EQ(connect_place_read(gemini()), before);
}

TEST_F(ConnectPlaceTest, TwoYesCallsAtOnceNeverBothUseOneLook) {
  connect_place_write(gemini(), "{}");
  Controller controller(inputs());
  Api api(controller, api_settings());
  for (int round = 0; round < 5; ++round) {
    connect_place_write(gemini(), "{}");
    const Answer seen = look(api, "gemini", store());
    ASSERT_TRUE(seen["token"].is_string()) << seen.dump();
    std::vector<Answer> answers(2);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i)
      threads.emplace_back([&, i] { answers[i] = yes(api, "gemini", store(), seen["token"]); });
    for (std::thread& thread : threads) thread.join();
    // Whichever came first, exactly one wrote and the other was told to look first.
    int written = 0;
    for (const Answer& answer : answers) {
      if (answer["ok"] == true) {
        ++written;
      } else {
        EXPECT_EQ(answer["error"], DOOR_LOOK_FIRST) << answer.dump();
      }
    }
    EXPECT_EQ(written, 1);
  }
}

TEST_F(ConnectPlaceTest, TheDoorsListAndItsRefusalsAreRecords) {
  Controller controller(inputs());
  Api api(controller, api_settings());
  const Answer info = api.call("door_info", Json::array());
  ASSERT_EQ(info["ok"], true) << info.dump();
  EXPECT_EQ(info["apps"].size(), 14u);
  EXPECT_EQ(info["platform"], "linux");
  // An app that is not one of them, or not named as text, is a refusal with nothing kept.
  for (const Json& app : {Json("nonesuch"), Json(7)}) {
    const Answer refused = api.call("door_connect", Json::array({app, nullptr, store()}));
    EXPECT_EQ(refused["ok"], false) << refused.dump();
    EXPECT_FALSE(refused.contains("token"));
  }
  EXPECT_EQ(api.call("door_connect", Json::array({"gemini", nullptr, 3}))["error"], "the store folder must be text");
}

TEST(DoorToken, TokensAreFreshAndComparedWhole) {
  const std::string a = window::door_token();
  const std::string b = window::door_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(window::same_token(a, a));
  for (const std::string& other : {b, a.substr(0, 31), a + "A", std::string()})
    EXPECT_FALSE(window::same_token(a, other)) << other;
  EXPECT_FALSE(window::same_token("", ""));
}

}  // namespace
}  // namespace desktop::testing
