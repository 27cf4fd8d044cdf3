// The Account place through the page bridge against the loopback double: offered when the
// service answers as itself, sign-in in two steps (a code asked, a wrong code asked again, then
// signed in) and sign-out, with the password and the code in no answer and no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "account_double.h"
#include "desktop/pelorin_desktop/account/service_settings.h"
#include "desktop/pelorin_desktop/account_page/account_page.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "engine_folder_fixture.h"

namespace desktop::account_bridge_testing {
namespace {

namespace fs = std::filesystem;
using account::testing::AccountDouble;
using account::testing::refusal;
using account::testing::Scripted;
using Json = nlohmann::json;

// Distinctive values, so that finding one of them in an answer or a file can only mean it leaked
// there.
const std::string PASSWORD = "correct horse 7";
const std::string CODE = "493817";
const std::string SESSION = "sEsSiOn_-0123456789abcdefghijklmnopqrstuvwx";

// Runs the page bridge against a scripted service, with a real engine folder and a separate
// account folder on disk that the test can search afterwards.
class AccountBridgeTest : public desktop::testing::EngineFolderTest {
 protected:
  AccountDouble service;
  fs::path folder;

  void SetUp() override {
    EngineFolderTest::SetUp();
    setup(engine(), {.person = "Ana", .agent = "Bo"});
    // Sits next to root, not inside it, so the base class's folder does not cover it: it needs its
    // own search and its own removal.
    folder = root.parent_path() / (root.filename().string() + "-account");
    account::save_service_addresses(engine(), service.base(), "https://web.example");
    service.script("/accounts/v1/account", {Scripted(200, R"({"email": "ana@example.org", "two_step": true})")});
    // Replies are given in order: the first request gets the session refusal, the next one the
    // pins left.
    service.script("/accounts/v1/pins-left",
                   {Scripted(401, refusal("session")), Scripted(200, R"({"plan_pins_left_today": 3, "credits_left": 0,
                                                               "as_of": "2026-10-17T09:00:00Z"})")});
    service.script("/accounts/v1/signout", {Scripted(200, R"({"status": "OK"})")});
    // The order of the replies decides, not what was sent: the password alone is asked for a code,
    // the first code is refused, and the second code gets the session.
    service.script(
        "/accounts/v1/signin",
        {Scripted(401, refusal("two_step_code")), Scripted(401, refusal("two_step_code")),
         Scripted(200, Json{{"session", SESSION}, {"account", std::string(32, 'e')}, {"client", "desktop"}}.dump())});
  }
  void TearDown() override {
    std::error_code ec;
    // The error code form does not throw, so a failed removal cannot keep the base TearDown from
    // running.
    fs::remove_all(folder, ec);
    EngineFolderTest::TearDown();
  }
  window::ApiSettings settings() {
    account_page::PageSeams seams;
    // Real time but no real waiting, so a wait in the client cannot slow the test.
    seams.client_times = {.now = [] { return std::chrono::steady_clock::now(); },
                          .wait = [](std::chrono::milliseconds) {}};
    seams.system = System::other;
    window::ApiSettings given;
    given.account = std::make_shared<account_page::AccountPage>(folder, &engine(), seams);
    return given;
  }
  // Takes the place searched as well as the text, so that a failure says which secret turned up
  // and where.
  static void expect_no_secret(const std::string& where, const std::string& text) {
    for (const std::string& secret : {PASSWORD, CODE, SESSION})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
  }
};

TEST_F(AccountBridgeTest, SignInInTwoStepsAndOutWithTheSecretsNowhere) {
  Controller controller(ControllerInputs{.engine = {&engine(), ""}, .home = root.parent_path()});
  window::Api api(controller, settings());
  // Every answer is kept so that all six can be searched at the end, after sign-out, instead of
  // one at a time.
  std::vector<window::Answer> answers;
  answers.push_back(api.call("account_available", Json::array()));
  EXPECT_EQ(answers.back(), (window::Answer{{"show", true}}));

  answers.push_back(api.call("account_sign_in", Json::array({"ana@example.org", PASSWORD})));
  EXPECT_EQ(answers.back()["ask"], "code") << answers.back().dump();
  // Refused because the second scripted reply is a refusal. The page must ask for the code again,
  // this time with the error flag set, and not drop back to the password.
  answers.push_back(api.call("account_code", Json::array({"000000"})));
  EXPECT_EQ(answers.back()["ask"], "code") << answers.back().dump();
  EXPECT_EQ(answers.back()["error"], true);
  answers.push_back(api.call("account_code", Json::array({CODE})));
  EXPECT_EQ(answers.back()["signed_in"], true) << answers.back().dump();
  EXPECT_EQ(answers.back()["signed_in_as"], "Signed in as ana@example.org");
  // Asked separately, to show that the signed-in state outlasts the call that made it.
  answers.push_back(api.call("account_info", Json::array()));
  EXPECT_EQ(answers.back()["signed_in"], true) << answers.back().dump();

  answers.push_back(api.call("account_sign_out", Json::array()));
  EXPECT_EQ(answers.back()["signed_in"], false) << answers.back().dump();

  for (const window::Answer& answer : answers) expect_no_secret("an answer", answer.dump());
  // Searches both folders, since a secret could be written among the engine's files as well as in
  // the account folder.
  for (const fs::path& top : {folder, root}) {
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (!entry.is_regular_file()) continue;
      // Binary mode searches the bytes as they are stored, whatever kind of file it is.
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      expect_no_secret(entry.path().string(), bytes.str());
    }
  }
  // Shows that the account folder really was written to; without this, the search could pass
  // merely because there was nothing in it.
  EXPECT_TRUE(fs::exists(folder / "account.log"));
}

}  // namespace
}  // namespace desktop::account_bridge_testing
