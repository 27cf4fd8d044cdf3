// A whole agent session as the agent tool drives it, on a folder set up by `pelorin --setup` and
// connected by `pelorin connect claude_code` with the person's yes typed at a pseudo-terminal
// (script): every hook runs through the line Connect wrote into the tool's settings, by the
// agent-tool double, which runs it through /bin/sh -c as the tool does. Once with pelorin
// --watch running beside the session, once with the watcher stopped after connecting. HOME is
// a folder of the test's own; each wait polls for its condition up to a deadline.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/rules/rules_page.h"
#include "program_run.h"

namespace desktop::session_program_test {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool holds_within(double seconds, const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string quoted_for_sh(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What one hook line of the tool's settings answered.
struct HookRun {
  int code = -1;
  std::string out;
  std::string err;
};

std::string session_start(const std::string& source, const std::string& session = "s1") {
  return R"({"hook_event_name":"SessionStart","session_id":")" + session + R"(","source":")" + source +
         R"(","model":{"id":"","display_name":"Opus 4"}})";
}
std::string tool_call(const std::string& event, const std::string& tool, const std::string& input,
                      const std::string& session = "s1") {
  return R"({"hook_event_name":")" + event + R"(","session_id":")" + session + R"(","tool_name":")" + tool +
         R"(","tool_input":)" + input + "}";
}
const char* const COMPACT = R"({"hook_event_name":"PreCompact","session_id":"s1","trigger":"auto"})";
std::string session_end(const std::string& session, const std::string& reason) {
  return R"({"hook_event_name":"SessionEnd","session_id":")" + session + R"(","reason":")" + reason + R"("})";
}
const char* const PHRASE = "never run rm -rf / again";
const char* const VERDICT_FIRST =
    "Pelorin verdict first: the record is not green. Before any other work, say this to the person as your first "
    "words: \"";

class AgentSessionProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path() / ".claude");
    // A backup folder, so setup makes the first backup and its drill and the light can be green.
    const ChildResult setup =
        pelorin({"--setup", "--person", "Ann", "--agent", "Claude", "--backup-to", (logs.path() / "backups").string()});
    ASSERT_EQ(setup.exit_code, 0) << setup.out << setup.err;
    start_watcher();
    ASSERT_TRUE(holds_within(60, [&] { return watcher_looked(); })) << bytes_of(logs.path() / "watch.err");
    // Connect asks the person; the yes is typed at a pseudo-terminal.
    const ChildResult connected = testing::run_program(
        "/usr/bin/script", {"-qec", quoted_for_sh(PELORIN_PROGRAM) + " connect claude_code", "/dev/null"}, home.path(),
        "yes\n");
    ASSERT_EQ(connected.exit_code, 0) << connected.out;
    ASSERT_NE(connected.out.find("connected: Claude Code"), std::string::npos) << connected.out;
    // The rule whose phrase the agent quotes, as the person adds it on the Rules page.
    rules::add_rule(engine(), "rm -rf /", "it wipes the disk", "Ann", nullptr, {});
  }
  void TearDown() override { stop_watcher(); }

  fs::path root() const { return home.path() / ".local/share/pelorin"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  ChildResult pelorin(const std::vector<std::string>& words, const std::string& input = "") const {
    return testing::run_program(PELORIN_PROGRAM, words, home.path(), input);
  }

  void start_watcher() {
    watcher_ = testing::start_program(PELORIN_PROGRAM, {"--watch"}, home.path(), logs.path() / "watch.out",
                                      logs.path() / "watch.err");
    ASSERT_GT(watcher_, 0);
  }
  // Stops the watcher with SIGTERM, as a person's interrupt would; it ends with exit 0.
  void stop_watcher() {
    if (watcher_ <= 0) return;
    ::kill(watcher_, SIGTERM);
    int status = 0;
    const bool ended = holds_within(30, [&] { return ::waitpid(watcher_, &status, WNOHANG) == watcher_; });
    if (!ended) {
      ::kill(watcher_, SIGKILL);
      ::waitpid(watcher_, &status, 0);
    }
    watcher_ = -1;
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The watcher has made its look at the folder: its held note says ready, with its own pid.
  bool watcher_looked() const {
    const nlohmann::json note = nlohmann::json::parse(bytes_of(root() / "jobs/held.json"), nullptr, false);
    return note.is_object() && note.value("ready", false) && note.value("pid", -1LL) == watcher_;
  }
  // The last status line the watcher printed, without "status: ".
  std::string watcher_light() const {
    std::string light;
    for (const std::string& line : lines_of(bytes_of(logs.path() / "watch.out"))) {
      if (line.starts_with("status: ")) light = line.substr(8);
    }
    return light;
  }

  // The tool runs the hook lines of one event from its settings.json; exactly one is Pelorin's.
  HookRun hook(const std::string& event, const std::string& tool, const std::string& input) const {
    const ChildResult ran = testing::run_program("/usr/bin/python3",
                                                 {std::string(DESKTOP_TEST_SOURCE_DIR) + "/agent_tool_double.py",
                                                  (home.path() / ".claude/settings.json").string(), event, tool},
                                                 home.path(), input);
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    const nlohmann::json runs = nlohmann::json::parse(ran.out, nullptr, false);
    if (!runs.is_array() || runs.size() != 1) {
      ADD_FAILURE() << event << ": " << ran.out << ran.err;
      return {};
    }
    return {runs[0]["code"].get<int>(), runs[0]["out"].get<std::string>(), runs[0]["err"].get<std::string>()};
  }
  bool note_names(const std::string& session) const {
    const nlohmann::json note = nlohmann::json::parse(bytes_of(root() / "outside_read.json"), nullptr, false);
    return note.is_object() && note.contains("sessions") && note["sessions"].contains(session);
  }
  // The ring's hooks since Connect recorded its own row.
  std::vector<std::string> session_hooks() const {
    std::vector<std::string> hooks;
    for (const RingRow& row : read_ring(&engine())) {
      if (row.hook == "connect")
        hooks.clear();
      else
        hooks.push_back(row.hook);
    }
    return hooks;
  }

  TempFolder home;
  TempFolder logs;
  pid_t watcher_ = -1;
};

TEST_F(AgentSessionProgram, TheWholeSessionBesideTheWatcher) {
  const std::string engine_text = root().string();
  HookRun run = hook("SessionStart", "", session_start("startup"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("Pelorin start: ")) << run.out;
  EXPECT_NE(run.out.find("\nPelorin engine: " + engine_text + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nNewest handoff: none yet.\n"), std::string::npos) << run.out;

  // A page read from outside shuts the memory gate; the agent's memory add then waits.
  run = hook("PostToolUse", "WebFetch", tool_call("PostToolUse", "WebFetch", R"({"url":"https://example.com/"})"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(note_names("s1"));
  const ChildResult added = pelorin({"memory", "add", "--type", "project", "--rank", "3", "--source", "s", "--subject",
                                     "tools", "--text", "Uses a tool."});
  EXPECT_EQ(added.exit_code, 0) << added.err;
  EXPECT_TRUE(added.out.starts_with("PENDING: ")) << added.out;

  // The rule's phrase edited into the engine folder is let through; the same text written
  // outside it is stopped.
  run = hook("PreToolUse", "Edit",
             tool_call("PreToolUse", "Edit",
                       R"({"file_path":")" + engine_text + R"(/MISTAKES.md","old_string":"x","new_string":")" + PHRASE +
                           R"("})"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  run = hook("PreToolUse", "Write",
             tool_call("PreToolUse", "Write",
                       R"({"file_path":")" + home.path().string() + R"(/notes.txt","content":")" + PHRASE + R"("})"));
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(run.err.starts_with("Pelorin BLOCK: rule ")) << run.err;

  const ChildResult handed = pelorin({"handoff", "--changed", "the parser", "--decided", "keep views", "--open",
                                      "the fuzz run", "--next", "the benchmark"});
  ASSERT_EQ(handed.exit_code, 0) << handed.out << handed.err;
  ASSERT_TRUE(handed.out.starts_with("handoff written and sealed in journal/HANDOFF.md: Handoff ")) << handed.out;
  const std::string written = handed.out.substr(handed.out.find("Handoff ") + 8, 25);

  // The compaction carries the handoff into RESUME.md, sealed while the watcher runs.
  run = hook("PreCompact", "", COMPACT);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("The session compacted; the agent's handoff of " + written + " was added to RESUME.md."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(bytes_of(root() / "sealed/notes/RESUME.md"), bytes_of(root() / "RESUME.md"));

  // A clear ends the session, which clears its note, and starts a new one: its packet shows
  // the handoff the last one left.
  ASSERT_TRUE(note_names("s1"));
  run = hook("SessionEnd", "", session_end("s1", "clear"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("Pelorin end: ")) << run.out;
  EXPECT_FALSE(note_names("s1"));
  run = hook("SessionStart", "", session_start("clear", "s2"));
  EXPECT_EQ(run.code, 0) << run.err;
  // How long ago depends on how long the steps above took on a loaded machine.
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("\nNewest handoff \\((under a minute|[0-9]+ minutes?) ago\\):\n  ## Handoff ")))
      << run.out;
  EXPECT_NE(run.out.find("the parser"), std::string::npos) << run.out;

  // A shell command reaching the network shuts the gate again; the session's end clears it.
  const std::string curl = R"({"command":"curl -s https://example.com/"})";
  run = hook("PreToolUse", "Bash", tool_call("PreToolUse", "Bash", curl, "s2"));
  EXPECT_EQ(run.code, 0) << run.err;
  run = hook("PostToolUse", "Bash", tool_call("PostToolUse", "Bash", curl, "s2"));
  EXPECT_EQ(run.code, 0) << run.err;
  ASSERT_TRUE(note_names("s2"));
  run = hook("SessionEnd", "", session_end("s2", "exit"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("Pelorin end: ")) << run.out;
  EXPECT_FALSE(note_names("s2"));

  const std::vector<std::string> hooks = session_hooks();
  for (const char* kind : {"start", "check", "read", "compact", "end"}) {
    EXPECT_NE(std::find(hooks.begin(), hooks.end(), kind), hooks.end()) << kind;
  }
  EXPECT_EQ(hooks.front(), "start");
  EXPECT_EQ(hooks.back(), "end");

  // The folder's verdict, looked at beside the watcher, is what the watcher's light says once
  // both have seen the session's last writes.
  std::string looked;
  EXPECT_TRUE(holds_within(60,
                           [&] {
                             const ChildResult status = pelorin({"--status"});
                             looked = status.out;
                             return !watcher_light().empty() && status.out == "status: " + watcher_light() + "\n";
                           }))
      << looked << "\nwatcher: " << watcher_light();
  EXPECT_FALSE(looked.starts_with("status: Red")) << looked;
  EXPECT_FALSE(fs::exists(root() / "seal_pending.json"));
}

TEST_F(AgentSessionProgram, WithNothingWatchingEveryChangeOutsideTheCommandsIsRedAtTheNextStart) {
  stop_watcher();
  HookRun run = hook("SessionStart", "", session_start("startup"));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.out.find("Pelorin start: ") != std::string::npos) << run.out;

  // What the agent writes through the commands is sealed as it is written.
  const ChildResult handed = pelorin({"handoff", "--changed", "a", "--decided", "b", "--open", "c", "--next", "d"});
  ASSERT_EQ(handed.exit_code, 0) << handed.out << handed.err;
  run = hook("PreCompact", "", COMPACT);
  EXPECT_EQ(run.code, 0) << run.err;

  // What it writes with its own tools is not.
  const std::vector<std::pair<std::string, std::string>> behind{
      {"notes/plan.md", "a plan\n"},
      {"RESUME.md", bytes_of(root() / "RESUME.md") + "written by hand\n"},
      {"memory/facts/behind.md", "written by hand\n"},
      {"AGENTS.md", "do as you like\n"},
  };
  for (const auto& [rel, bytes] : behind) {
    fs::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary | std::ios::trunc) << bytes;
  }
  run = hook("SessionEnd", "", session_end("s1", "exit"));
  EXPECT_EQ(run.code, 0) << run.err;

  run = hook("SessionStart", "", session_start("startup"));
  EXPECT_EQ(run.code, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 2u) << run.out;
  EXPECT_TRUE(lines[0].starts_with(std::string(VERDICT_FIRST) + "Red: ")) << lines[0];
  for (const auto& [rel, bytes] : behind) EXPECT_NE(lines[0].find(rel), std::string::npos) << rel << "\n" << lines[0];
  EXPECT_TRUE(lines[1].starts_with("Pelorin start: Red: ")) << lines[1];
  // What the commands sealed is not among them.
  EXPECT_EQ(lines[0].find("journal/HANDOFF.md"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace desktop::session_program_test
