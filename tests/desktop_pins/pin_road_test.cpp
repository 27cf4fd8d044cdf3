// The whole road of a pin an AI app asks for: the official MCP client calls the built door's
// record_pin on the app's own store; the door leaves a request in the engine folder; a process
// holding the folder's single-instance lock takes it in its turns and runs Pin now, whose
// witness client pins to the test witness over HTTPS; its answer comes back through the door.
// A terminal watcher running alone takes no request: the door gives up after its wait.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <future>
#include <thread>

#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "desktop/pelorin_desktop/pin_state/receipt_check.h"
#include "mcp_door/tests/sdk_client.h"
#include "pins_fixture.h"

namespace pins_testing {
namespace {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& met, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!met()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A program left running until the test ends it: stopped, and waited for, when it goes.
class Running {
 public:
  Running(const Words& words, const std::vector<std::string>& environment) {
    std::vector<char*> argv, envp;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Running() { stop(); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  bool started() const { return pid_ > 0; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 30s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class PinRoad : public PinsFixture {
 protected:
  PinRoad() { over_https = true; }
  std::vector<std::string> environment() const {
    return {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "TMPDIR=" + top.path().string()};
  }
};

TEST_F(PinRoad, TheDoorsPinIsTakenByTheRunningAppAndWitnessedAndAWatcherAloneTakesNone) {
  grow();
  save_witness_settings();
  const fs::path request = engine.root() / "mcp_pin_request.json";
  const fs::path taken = engine.root() / "mcp_pin_request.taken.json";
  const fs::path answer = engine.root() / "mcp_pin_answer.json";
  door_testing::SdkClient mcp;
  mcp.start(engine.root() / "sealed", {{"HOME", home.string()}});

  {
    const fs::path stop = top.path() / "stop-turns";
    Running app({DESKTOP_TEST_HELPER, "take-pin-turns", engine.root().string(), "300", stop.string()}, environment());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(wait_until([&] { return desktop::app_running(engine); }));
    const nlohmann::ordered_json result = mcp.call("record_pin", {{"namespace", "notes.txt"}});
    write_file(stop, "");
    const nlohmann::ordered_json& pinned = result["structuredContent"];
    EXPECT_NE(result["isError"], true) << result.dump();
    EXPECT_EQ(pinned["pinned"], true) << result.dump();
    EXPECT_EQ(pinned["witnessed"], true);
    EXPECT_EQ(pinned["by"], "the Pelorin app's Pin now");
    EXPECT_EQ(pinned["receipt"], name + ".1.json");
  }
  // The request was moved aside, never deleted, and the answer names it.
  EXPECT_FALSE(fs::exists(request));
  const Json asked = Json::parse(read_file(taken));
  EXPECT_EQ(asked["v"], 1);
  const Json answered = Json::parse(read_file(answer));
  EXPECT_EQ(answered["v"], 1);
  EXPECT_EQ(answered["id"], asked["id"]);
  EXPECT_EQ(answered["answer"]["ok"], true) << answered.dump();
  // The receipt the witness signed is for this record as it stood at the pin.
  const std::vector<desktop::pins::ReceiptFile> receipts = desktop::pins::receipts_for(engine, name);
  ASSERT_EQ(receipts.size(), 1u);
  const Json receipt_head = Json::parse(read_file(receipts[0].path))["head"];
  EXPECT_EQ(receipt_head, head_of(receipt_head["n"].get<std::int64_t>()));
  const auto witnessed = service->log().rows(name);
  ASSERT_TRUE(witnessed);
  EXPECT_EQ(witnessed->size(), 1u);

  // Only the terminal watcher runs now: it holds the folder, and never takes a request.
  grow();
  {
    Running watcher({PELORIN_PROGRAM, "--watch"}, environment());
    ASSERT_TRUE(watcher.started());
    ASSERT_TRUE(wait_until([&] { return desktop::app_running(engine); }));
    const nlohmann::ordered_json result = mcp.call("record_pin", {{"namespace", "notes.txt"}});
    EXPECT_EQ(result["isError"], true) << result.dump();
    EXPECT_EQ(result["structuredContent"]["reason"],
              "This needs a person at this computer: the app did not answer; is Pelorin running? Nothing is known to "
              "be pinned. The request is left in mcp_pin_request.json, and the app takes it when it runs");
    EXPECT_TRUE(fs::exists(request));
    EXPECT_NE(Json::parse(read_file(request))["id"], asked["id"]);
    EXPECT_EQ(Json::parse(read_file(taken)), asked);
    EXPECT_EQ(Json::parse(read_file(answer)), answered);
  }
  EXPECT_EQ(desktop::pins::receipts_for(engine, name).size(), 1u);
  mcp.stop();
}

}  // namespace
}  // namespace pins_testing
