// The tests' bridge harness over an engine folder made by setup, as the browser tests of the page
// use it: the one line it prints when ready, the page it serves, Home's operations answered
// through it, a call without the token refused before anything runs, and the calls it lists.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>

#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Drives the bridge harness as a separate process and talks to it over loopback HTTP. SetUp makes
// an engine folder with the real program, start() launches the harness on it and reads the port
// and token from its ready line, and client() and call() use those two values, so start() has to
// succeed before either is used. The tests then compare what the operations answer with what the
// harness recorded in /calls and /opened.
class BridgeHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_program(PELORIN_PROGRAM, {"--setup", "--person", "Ana", "--agent", "Bo"}, home.path()).exit_code, 0);
  }
  // Starts the harness and waits for its line; false when it did not print one in time.
  bool start(const std::vector<std::string>& more = {}) {
    std::vector<std::string> words{"--engine", engine().string()};
    words.insert(words.end(), more.begin(), more.end());
    harness.emplace(
        start_program(BRIDGE_HARNESS, words, home.path(), home.path() / "harness.out", home.path() / "harness.err"));
    // The pattern has to match the whole output, newline included, so a half-written line is read
    // again on the next turn instead of yielding a cut-off token. The token is 16 random bytes in
    // hex, hence 32 digits.
    const std::regex line(R"(^bridge http://127\.0\.0\.1:(\d+)/ token ([0-9a-f]{32})\n$)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string out = file_text(home.path() / "harness.out");
      std::smatch found;
      if (std::regex_match(out, found, line)) {
        port = std::stoi(found[1]);
        token = found[2];
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // ADD_FAILURE rather than a fatal assertion, since those need a function returning void;
    // callers stop on the false result.
    ADD_FAILURE() << file_text(home.path() / "harness.out") << file_text(home.path() / "harness.err");
    return false;
  }
  httplib::Client client() const {
    httplib::Client made("127.0.0.1", port);
    made.set_read_timeout(std::chrono::seconds(60));
    return made;
  }
  // Posts the arguments as a JSON list with the token. An operation that refuses still answers
  // 200, so a refusal shows in the record's "ok", not in the status.
  json call(const std::string& op, const json& args = json::array()) {
    const httplib::Result result =
        client().Post("/bridge/" + op, {{"X-Bridge-Token", token}}, args.dump(), "application/json");
    EXPECT_TRUE(result) << op;
    if (!result) return nullptr;
    EXPECT_EQ(result->status, 200) << op << result->body;
    return json::parse(result->body);
  }
  fs::path engine() const { return home.path() / ".local/share/pelorin"; }

  // Declared before harness and so destroyed after it: the folder outlasts the handle of the
  // program started on it.
  TempFolder home;
  std::optional<StartedProgram> harness;
  int port = 0;
  std::string token;
};

TEST_F(BridgeHarnessTest, ServesThePageAndHomesOperationsWithTheToken) {
  ASSERT_TRUE(start());
  const httplib::Result page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>Pelorin</title>"), std::string::npos);
  // The placeholder is gone from the page once the theme has been put in.
  EXPECT_EQ(page->body.find("/* theme tokens */"), std::string::npos);

  // The inner pair makes this the object {"choice": "dark"}; a flat list of strings, as in the
  // /calls check below, makes an array. The outer parentheses keep the macro from splitting at the
  // commas.
  EXPECT_EQ(call("theme"), (json{{"choice", "dark"}}));
  const json blue = call("set_theme", {"blue"});
  EXPECT_EQ(blue["ok"], false);
  EXPECT_TRUE(blue["error"].get<std::string>().starts_with("The theme was not saved: ")) << blue;
  // No site address in this build: neither page opens, and the browser is never asked.
  EXPECT_EQ(call("open_license"), (json{{"ok", false}, {"error", "The browser did not open (Error)."}}));
  EXPECT_EQ(call("open_contact")["ok"], false);
  const json status = call("status", {nullptr});
  EXPECT_TRUE(status["state"].is_string()) << status;
  EXPECT_TRUE(status["line"].is_string()) << status;
  for (const std::string op : {"page_ready", "page_retry"}) EXPECT_EQ(call(op), (json{{"ok", true}})) << op;

  const httplib::Result calls = client().Get("/calls", {{"X-Bridge-Token", token}});
  ASSERT_TRUE(calls);
  // The refused set_theme is listed too, because the harness records a name before it runs the
  // operation.
  EXPECT_EQ(json::parse(calls->body),
            (json{"theme", "set_theme", "open_license", "open_contact", "status", "page_ready", "page_retry"}));
  const httplib::Result opened = client().Get("/opened", {{"X-Bridge-Token", token}});
  ASSERT_TRUE(opened);
  EXPECT_EQ(json::parse(opened->body), json::array());
}

TEST_F(BridgeHarnessTest, WithoutTheTokenNothingRuns) {
  ASSERT_TRUE(start());
  const std::string light = json{"light"}.dump();
  struct Ask {
    httplib::Headers headers;
    std::string why;
  };
  // The wrong token has the right length, so it gets past the size check and is refused on its
  // bytes.
  for (const Ask& ask : {Ask{{}, "no token"}, Ask{{{"X-Bridge-Token", "0123456789abcdef0123456789abcdef"}}, "wrong"},
                         Ask{{{"X-Bridge-Token", ""}}, "empty"}}) {
    const httplib::Result result = client().Post("/bridge/set_theme", ask.headers, light, "application/json");
    ASSERT_TRUE(result) << ask.why;
    EXPECT_EQ(result->status, 403) << ask.why;
    // An accepted /events request would stream on; the refusal comes before routing, so this read
    // ends at once.
    for (const std::string path : {"/calls", "/events", "/opened"}) {
      const httplib::Result read = client().Get(path, ask.headers);
      ASSERT_TRUE(read) << ask.why;
      EXPECT_EQ(read->status, 403) << ask.why << path;
    }
    const httplib::Result control =
        client().Post("/control", ask.headers, R"({"confirms": [true]})", "application/json");
    ASSERT_TRUE(control);
    EXPECT_EQ(control->status, 403) << ask.why;
  }
  // The theme was never saved, and no call is listed.
  EXPECT_EQ(call("theme"), (json{{"choice", "dark"}}));
  const httplib::Result calls = client().Get("/calls", {{"X-Bridge-Token", token}});
  ASSERT_TRUE(calls);
  // Only the call made just above with the token is there; the three refused posts never reached
  // the handler that records names.
  EXPECT_EQ(json::parse(calls->body), json{"theme"});
}

TEST_F(BridgeHarnessTest, TheMakersPagesGoToTheSiteItIsGiven) {
  ASSERT_TRUE(start({"--site", "https://pelorin.example"}));
  EXPECT_EQ(call("open_license", {"https://elsewhere.example"}), (json{{"ok", true}}));
  EXPECT_EQ(call("open_contact"), (json{{"ok", true}}));
  const httplib::Result opened = client().Get("/opened", {{"X-Bridge-Token", token}});
  ASSERT_TRUE(opened);
  // The address passed to open_license appears nowhere: both pages are built from the --site
  // value.
  EXPECT_EQ(json::parse(opened->body), (json{"https://pelorin.example/license", "https://pelorin.example/contact"}));
}

// No setup is needed, as the harness exits with 2 on its missing option before it opens an engine
// or a port.
TEST(BridgeHarnessProgram, RefusesWithoutAnEngineFolder) {
  TempFolder home;
  const ChildResult run = run_program(BRIDGE_HARNESS, {}, home.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("usage: pelorin-bridge-harness --engine FOLDER"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace desktop::testing
