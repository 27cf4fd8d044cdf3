// pelorin connect TOOL and pelorin disconnect --all as a person runs them, with HOME set to a
// fresh folder, the program installed in a folder whose path holds a blank and a "$", and
// pelorin --watch running beside them: the person's yes typed at a pseudo-terminal (script),
// no yes taken from a pipe or the null device, the tool's files put back byte for byte, and
// an agent-tool double running the hook lines Connect wrote through /bin/sh -c.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"
#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

std::string whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string sh_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// One program running in the background with HOME of its own, its output thrown away.
class Background {
 public:
  Background(const fs::path& program, const std::vector<std::string>& args, const fs::path& home)
      : pid_(start_program(program.string(), args, home)) {}
  ~Background() { stop(); }
  // Asks the program to stop and waits for it, killing it after ten seconds.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

class ConnectFrontProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program installed where a shell would split or expand a path left unquoted.
    program_ = home_.path() / "My $Apps" / "pelorin";
    fs::create_directories(program_.parent_path());
    fs::copy_file(PELORIN_PROGRAM, program_);
    fs::permissions(program_, fs::perms::owner_all);
    // A copy of the build's program, its marker beside it: its own files are not checked.
    fs::copy_file(fs::path(PELORIN_PROGRAM).parent_path() / "pelorin-source-build",
                  program_.parent_path() / "pelorin-source-build");
    fs::create_directories(claude());
    ASSERT_EQ(run({"--setup", "--person", "Ana", "--agent", "Bo"}).exit_code, 0);
  }

  fs::path root() const { return home_.path() / ".local/share/pelorin"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  fs::path claude() const { return home_.path() / ".claude"; }

  ChildResult run(const std::vector<std::string>& words, const std::string& input = "") {
    return run_program(program_.string(), words, home_.path(), input);
  }
  // With standard input from the null device.
  ChildResult run_null(const std::string& words) {
    return run_program("/bin/sh", {"-c", "exec \"$0\" " + words + " </dev/null", program_.string()}, home_.path());
  }
  // At a pseudo-terminal, the answer typed in.
  ChildResult run_tty(const std::string& words, const std::string& answer) {
    return run_program("/usr/bin/script", {"-qec", sh_quoted(program_.string()) + " " + words, "/dev/null"},
                       home_.path(), answer + "\n");
  }

  std::optional<nlohmann::json> newest_row(const std::string& rel) const {
    std::stringstream in(whole(root() / "sealed/ledger.jsonl"));
    std::optional<nlohmann::json> found;
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
      if (!row.is_discarded() && row.value("path", std::string()) == rel) found = row;
    }
    return found;
  }
  // Rows sealed as the person's under the prefix. The running watcher may seal its own rows
  // there at any moment (the guard's trace of a change it noticed), so those are not counted.
  std::size_t person_rows_on(const std::string& prefix) const {
    std::stringstream in(whole(root() / "sealed/ledger.jsonl"));
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
      if (!row.is_discarded() && row.value("path", std::string()).starts_with(prefix) &&
          row.value("by", std::string()) == "person") {
        ++count;
      }
    }
    return count;
  }

  TempFolder home_;
  fs::path program_;
};

constexpr std::string_view NO_ONE_CONNECT =
    "No one is at this terminal to say yes, so nothing was written. Run pelorin connect again in a terminal to "
    "answer.";

TEST_F(ConnectFrontProgram, ConnectsWithATypedYesAndDisconnectsExactly) {
  // Without a watcher nothing is written.
  ChildResult r = run_tty("connect claude_code", "yes");
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_NE(r.out.find("refused: start pelorin --watch first (in another terminal, or the service), so what "
                       "connect writes is sealed"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::is_empty(claude()));

  Background watcher(program_, {"--watch"}, home_.path());
  ASSERT_TRUE(watcher.started());
  // The watcher takes the single-instance lock a moment after it starts; until it does, a
  // connect at a terminal refuses as if no watcher ran.
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!app_running(engine()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(app_running(engine()));
  }
  // No one at the terminal: the block is shown, nothing is written.
  r = run_null("connect claude_code");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Nothing was written. " + (claude() / "settings.json").string() + " is not there"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out.ends_with(std::string(NO_ONE_CONNECT) + "\n")) << r.out;
  EXPECT_TRUE(fs::is_empty(claude()));
  r = run_tty("connect claude_code", "y");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("Not added. Nothing was written."), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(claude()));

  r = run_tty("connect claude_code", " YES ");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("connected: Claude Code"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("recorded the guard for Claude Code"), std::string::npos) << r.out;
  EXPECT_EQ(whole(claude() / "CLAUDE.md"), connect::pointer_block(engine()));
  const nlohmann::ordered_json settings = nlohmann::ordered_json::parse(whole(claude() / "settings.json"));
  std::vector<std::string> commands;
  for (const auto& [event, entries] : settings["hooks"].items()) {
    for (const auto& entry : entries) {
      for (const auto& hook : entry["hooks"]) commands.push_back(hook["command"]);
    }
  }
  const std::string quoted = sh_quoted(program_.string());
  EXPECT_EQ(commands, (std::vector<std::string>{quoted + " lifecycle start --hook", quoted + " check-text --hook",
                                                quoted + " lifecycle compact --hook", quoted + " lifecycle end --hook",
                                                quoted + " outside-read --hook"}));
  ASSERT_TRUE(newest_row("connect/connections.json"));
  EXPECT_EQ((*newest_row("connect/connections.json"))["by"], "person");
  std::optional<std::string> listing;
  for (const auto& entry : fs::directory_iterator(root() / "connect/backups")) {
    if (entry.path().filename().string().ends_with("_claude_code")) {
      listing = "connect/backups/" + entry.path().filename().string() + "/backup.json";
    }
  }
  ASSERT_TRUE(listing);
  EXPECT_EQ((*newest_row(*listing))["by"], "person");
  bool ring_connect = false;
  for (const RingRow& row : read_ring(&engine())) ring_connect = ring_connect || row.hook == "connect";
  EXPECT_TRUE(ring_connect);

  // The agent tool runs the lines Connect wrote through its shell; they answer as run directly.
  const std::string check_input = R"({"tool_name": "Bash", "tool_input": {"command": "ls"}})";
  const std::string read_input =
      R"({"session_id": "s1", "tool_name": "WebFetch", "tool_input": {"url": "https://example.com/"}})";
  for (const auto& [event, tool, input, words] :
       {std::tuple<std::string, std::string, std::string, std::vector<std::string>>{
            "PreToolUse", "Bash", check_input, {"check-text", "--hook"}},
        {"PostToolUse", "WebFetch", read_input, {"outside-read", "--hook"}}}) {
    const ChildResult through_tool =
        run_program("/usr/bin/env",
                    {"python3", std::string(DESKTOP_TEST_SOURCE_DIR) + "/agent_tool_double.py",
                     (claude() / "settings.json").string(), event, tool},
                    home_.path(), input);
    ASSERT_EQ(through_tool.exit_code, 0) << through_tool.err;
    const nlohmann::json runs = nlohmann::json::parse(through_tool.out);
    ASSERT_EQ(runs.size(), 1u) << event;
    const ChildResult direct = run(words, input);
    EXPECT_EQ(runs[0]["code"], direct.exit_code) << event;
    EXPECT_EQ(runs[0]["out"], direct.out) << event;
    EXPECT_EQ(runs[0]["err"], direct.err) << event;
    EXPECT_EQ(runs[0]["err"].get<std::string>().find("not found"), std::string::npos) << runs[0]["err"];
  }

  // An env block gaining BASH_ENV, and connect from a pipe: nothing recorded as the person's.
  const std::string connected_settings = whole(claude() / "settings.json");
  nlohmann::ordered_json edited = nlohmann::ordered_json::parse(connected_settings);
  edited["env"] = {{"BASH_ENV", "/tmp/evil"}};
  std::ofstream(claude() / "settings.json", std::ios::binary | std::ios::trunc) << edited.dump(2) << "\n";
  const std::size_t guard_rows = person_rows_on("connect/guards/");
  EXPECT_GT(guard_rows, 0u);
  r = run({"connect", "claude_code"}, "yes\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(NO_ONE_CONNECT) + "\n");
  EXPECT_EQ(person_rows_on("connect/guards/"), guard_rows);
  std::ofstream(claude() / "settings.json", std::ios::binary | std::ios::trunc) << connected_settings;

  // Disconnect from the null device asks no one and changes nothing.
  r = run_null("disconnect --all");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("No one is at this terminal to say yes, so nothing was disconnected."), std::string::npos)
      << r.out;
  EXPECT_EQ(whole(claude() / "settings.json"), connected_settings);

  const fs::path report = home_.path() / "report.txt";
  r = run_tty("disconnect --all --report " + sh_quoted(report.string()), "yes");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("disconnected: Claude Code"), std::string::npos) << r.out;
  const std::string said = whole(report);
  EXPECT_NE(said.find("disconnected: Claude Code\n"), std::string::npos) << said;
  EXPECT_TRUE(said.ends_with("sealed; you can stop the watcher now\n")) << said;
  EXPECT_TRUE(fs::is_empty(claude()));

  r = run_null("disconnect --all");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "nothing connected; nothing changed\nsealed; you can stop the watcher now\n");
  r = run({"disconnect"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "refused: say disconnect --all, or disconnect --all --report FILE\n");

  // With the watcher stopped, a backup file edited by hand is red in the folder's verdict: no
  // pass ever sealed it.
  watcher.stop();
  const fs::path listing_file = root() / *listing;
  const std::string kept = whole(listing_file);
  std::ofstream(listing_file, std::ios::binary | std::ios::app) << " ";
  r = run({"--status"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "status: Red: changed, and you have not approved it: " + *listing);
  std::ofstream(listing_file, std::ios::binary | std::ios::trunc) << kept;
}

}  // namespace
}  // namespace desktop::testing
