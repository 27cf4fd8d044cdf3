// `pelorin lifecycle`, `pelorin handoff` and `pelorin --wake` as whole processes with HOME set to
// a folder of the test's own: the fronts' exact lines in a fresh home, and an agent's session from
// its start to its end on a folder set up by `pelorin --setup`, as the agent tool's hooks and the
// agent's own shell drive it while nothing watches the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/lifecycle/wake_packet.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/rules/rules_page.h"
#include "program_run.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

using testing::TempFolder;

ChildResult pelorin_in(const TempFolder& home, const std::vector<std::string>& words, const std::string& input = "") {
  return testing::run_program(PELORIN_PROGRAM, words, home.path(), input);
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = text_lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(LifecycleProgram, TheFrontsInAFreshHome) {
  TempFolder home;
  ChildResult run = pelorin_in(home, {"lifecycle", "foo"});
  EXPECT_EQ(run.out,
            "Pelorin foo: Amber: could not check: no lifecycle event named 'foo'; the events are start, compact, end, "
            "tick\n");
  EXPECT_EQ(run.exit_code, 1);
  for (const bool hook : {false, true}) {
    std::vector<std::string> words{"lifecycle", "compact", "--no-verdict-first"};
    if (hook) words.push_back("--hook");
    run = pelorin_in(home, words);
    EXPECT_EQ(run.out, "Pelorin compact: Amber: could not check: --no-verdict-first is for start only, not compact\n");
    EXPECT_EQ(run.exit_code, hook ? 0 : 1);
  }
  run = pelorin_in(home, {"lifecycle", "tick", "--verdict-first"});
  EXPECT_EQ(run.out, "Pelorin tick: Amber: could not check: --verdict-first is for start only, not tick\n");
  run = pelorin_in(home, {"lifecycle", "start", "--verdict-first", "--no-verdict-first"});
  EXPECT_EQ(run.out,
            "Pelorin start: Amber: could not check: --verdict-first and --no-verdict-first cannot both be given\n");
  EXPECT_EQ(run.exit_code, 1);

  const std::string engine = (home.path() / ".local/share/pelorin").string();
  run = pelorin_in(home, {"lifecycle", "start"});
  EXPECT_EQ(run.out,
            "Pelorin verdict first: the record is not green. Before any other work, say this to the person as your "
            "first words: \"Grey: not set up yet\"\nPelorin start: Grey: not set up yet\nPelorin engine: " +
                engine + "\nThe engine folder is not set up, or cannot be found. Tell the person.\n");
  EXPECT_EQ(run.exit_code, 1);
  run = pelorin_in(home, {"lifecycle", "start", "--hook"}, "{}");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(has_line(run.out, "Pelorin start: Grey: not set up yet")) << run.out;

  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"lifecycle"},
                                             {"lifecycle", "--hook"},
                                             {"lifecycle", "start", "end"},
                                             {"lifecycle", "start", "--bogus"},
                                             {"lifecycle", "start", "--model"}}) {
    run = pelorin_in(home, words);
    EXPECT_EQ(run.exit_code, 2) << words.size();
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("usage: pelorin lifecycle ")) << run.err;
  }

  run = pelorin_in(home, {"--wake"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(has_line(run.out, "Pelorin start: Grey: not set up yet")) << run.out;

  run = pelorin_in(home,
                   {"handoff", "--changed", "a", "--decided", "b", "--open", "c", "--next", "d", "--file", "f.json"});
  EXPECT_EQ(run.out, "refused: give the four parts as flags or in a file, not both\n");
  EXPECT_EQ(run.exit_code, 2);
  // Nothing was made but the ring beside the engine folder's place.
  EXPECT_FALSE(fs::exists(engine));
}

class AgentSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // A backup folder, so setup makes the first backup and its drill.
    std::vector<std::string> words = {"--setup", "--person", "Ann", "--agent", "Claude"};
    if (with_backup) words.insert(words.end(), {"--backup-to", backups.path().string()});
    const ChildResult setup = pelorin(words);
    ASSERT_EQ(setup.exit_code, 0) << setup.out << setup.err;
    // A tool connected, as Connect records it, so a clean folder is green.
    const ChildResult connected = testing::connect_tool_in(home.path(), root());
    ASSERT_EQ(connected.exit_code, 0) << connected.err;
  }
  fs::path root() const { return home.path() / ".local/share/pelorin"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  ChildResult pelorin(const std::vector<std::string>& words, const std::string& input = "") const {
    return pelorin_in(home, words, input);
  }
  // Whether the outside-read note names the session (a note cleared of its last session is gone).
  bool note_names(const std::string& session) const {
    const fs::path note = root() / "outside_read.json";
    return fs::exists(note) && nlohmann::json::parse(file_text(note))["sessions"].contains(session);
  }
  std::size_t ledger_rows() const { return text_lines(file_text(root() / "sealed/ledger.jsonl")).size(); }
  std::vector<std::string> ring_hooks() const {
    std::vector<std::string> hooks;
    for (const RingRow& row : read_ring(&engine())) hooks.push_back(row.hook + " " + row.result);
    return hooks;
  }

  TempFolder home;
  TempFolder backups;
  // Setup picks the backup folder, so the light can be green.
  bool with_backup = true;
};

std::string session_start(const std::string& source) {
  return R"({"hook_event_name":"SessionStart","session_id":"s1","source":")" + source +
         R"(","model":{"id":"","display_name":"Opus 4"}})";
}
std::string tool_call(const std::string& tool, const std::string& input, const std::string& event = "PreToolUse") {
  return R"({"hook_event_name":")" + event + R"(","session_id":"s1","tool_name":")" + tool + R"(","tool_input":)" +
         input + "}";
}

TEST_F(AgentSession, FromItsStartToItsEndWithNothingWatching) {
  const std::string engine_text = root().string();
  ChildResult run = pelorin({"lifecycle", "start", "--hook"}, session_start("startup"));
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> lines = text_lines(run.out);
  ASSERT_GE(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[0],
            "Pelorin start: Green: engine folder complete, every file matches its sealed copy, sealed store "
            "verified; connected: Claude Code; the install check does not apply, since this copy runs from source "
            "and not from an installed build");
  EXPECT_EQ(lines[1], "Status checked just now; no scheduled check-in yet.");
  EXPECT_EQ(lines[2], "Pelorin engine: " + engine_text);
  EXPECT_EQ(lines[3], "Wake order: read " + engine_text + "/AGENTS.md first, then RESUME.md, then memory/INDEX.md.");
  EXPECT_EQ(lines[4], "Health: nothing needs a look.");
  EXPECT_EQ(lines[5], "Newest handoff: none yet.");
  EXPECT_TRUE(has_line(run.out, "Mistakes: 0 open of 0 in " + engine_text + "/MISTAKES.md.")) << run.out;
  EXPECT_TRUE(has_line(run.out, "Rules: 0 in force in " + engine_text + "/rules/rules.json; follow every one."));
  EXPECT_EQ(nlohmann::json::parse(file_text(root() / "jobs/lifecycle.json"))["model"], "Opus 4");

  // A page read from outside shuts the memory gate; a memory add then waits for the person.
  run = pelorin({"outside-read", "--hook"}, tool_call("WebFetch", R"({"url":"https://example.com"})", "PostToolUse"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  run = pelorin({"memory", "add", "--type", "project", "--rank", "3", "--source", "s", "--subject", "tools", "--text",
                 "Uses a tool."});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("PENDING: ")) << run.out;

  // A rule's phrase written into the engine folder is let through; the same into a file outside
  // it is stopped.
  rules::add_rule(engine(), "rm -rf /", "it wipes the disk", "Ann", nullptr, {});
  run = pelorin({"check-text", "--hook"},
                tool_call("Edit", R"({"file_path":")" + engine_text +
                                      R"(/MISTAKES.md","old_string":"x","new_string":"never run rm -rf / again"})"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  run =
      pelorin({"check-text", "--hook"}, tool_call("Write", R"({"file_path":")" + home.path().string() +
                                                               R"(/notes.txt","content":"never run rm -rf / again"})"));
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.err.starts_with("Pelorin BLOCK: rule r1 ")) << run.err;
  run = pelorin({"check-text", "--hook"}, tool_call("Bash", R"({"command":"curl https://example.com"})"));
  EXPECT_EQ(run.exit_code, 0) << run.err;

  run = pelorin({"handoff", "--changed", "a", "--decided", "b", "--open", "", "--next", "d"});
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_TRUE(run.out.starts_with("handoff written and sealed in journal/HANDOFF.md: Handoff ")) << run.out;
  const std::string written = run.out.substr(run.out.find("Handoff ") + 8, 25);
  EXPECT_NE(file_text(root() / "journal/HANDOFF.md").find("### What is open\n\n(left empty)\n"), std::string::npos);
  EXPECT_EQ(file_text(root() / "sealed/notes/journal/HANDOFF.md"), file_text(root() / "journal/HANDOFF.md"));

  // Two compactions after one handoff, the note lost between them: the first carries it, the
  // second says none was written.
  run = pelorin({"lifecycle", "compact", "--hook"}, R"({"session_id":"s1","trigger":"auto"})");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(
      has_line(run.out, "The session compacted; the agent's handoff of " + written + " was added to RESUME.md."))
      << run.out;
  fs::remove(root() / "jobs/lifecycle.json");
  run = pelorin({"lifecycle", "compact", "--hook"}, R"({"session_id":"s1","trigger":"auto"})");
  EXPECT_EQ(run.exit_code, 0);
  const std::string resume = file_text(root() / "RESUME.md");
  EXPECT_NE(resume.find("(the session compacted; handoff written " + written + ")\n"), std::string::npos) << resume;
  EXPECT_NE(resume.find(": the session compacted, no handoff written\n"), std::string::npos) << resume;
  EXPECT_EQ(file_text(root() / "sealed/notes/RESUME.md"), resume);

  // The next start shows the handoff the last session left.
  run = pelorin({"lifecycle", "start", "--hook"}, session_start("clear"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("\nNewest handoff (under a minute ago):\n  ## Handoff "), std::string::npos) << run.out;

  run = pelorin({"outside-read", "--hook"}, tool_call("WebFetch", R"({"url":"https://example.com"})", "PostToolUse"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  ASSERT_TRUE(note_names("s1"));
  run =
      pelorin({"lifecycle", "end", "--hook"}, R"({"hook_event_name":"SessionEnd","session_id":"s1","reason":"exit"})");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.starts_with("Pelorin end: ")) << run.out;
  EXPECT_FALSE(note_names("s1"));

  const std::vector<std::string> hooks = ring_hooks();
  const std::vector<std::string> expected{"start ok",   "read ok",    "check ok", "check blocked", "check ok",
                                          "compact ok", "compact ok", "start ok", "read ok",       "end ok"};
  EXPECT_EQ(hooks, expected);

  // A change the agent made behind the commands is red in the next packet's verdict line.
  std::ofstream(root() / "memory/facts/behind.md") << "written by hand\n";
  run = pelorin({"lifecycle", "start"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(
      run.out.starts_with("Pelorin verdict first: the record is not green. Before any other work, say this "
                          "to the person as your first words: \"Red: "))
      << run.out;
  EXPECT_NE(text_lines(run.out)[1].find("memory/facts/behind.md"), std::string::npos) << run.out;
}

// With nothing watching, a start whose guard traces a change (the trace's first line, sealed as
// the guard's look finds it) judges the folder as it stands after that seal: the trace is no
// unsealed or removed file, and the next start, which finds the change traced already and
// seals nothing, says the same.
TEST_F(AgentSession, AStartThatTracesTheGuardJudgesTheFolderAfterTheTrace) {
  const fs::path settings = home.path() / ".claude/settings.json";
  nlohmann::json changed = nlohmann::json::parse(file_text(settings));
  changed["theme"] = "dark";
  std::ofstream(settings, std::ios::binary | std::ios::trunc) << changed.dump(2) << "\n";
  const std::size_t rows = ledger_rows();
  ASSERT_FALSE(fs::exists(root() / "connect/guards/changes.jsonl"));

  const ChildResult first = pelorin({"lifecycle", "start"});
  EXPECT_EQ(first.exit_code, 2) << first.out;
  EXPECT_EQ(ledger_rows(), rows + 1);
  EXPECT_EQ(file_text(root() / "connect/guards/changes.jsonl"),
            file_text(root() / "sealed/notes/connect/guards/changes.jsonl"));
  const ChildResult second = pelorin({"lifecycle", "start"});
  EXPECT_EQ(ledger_rows(), rows + 1);

  const std::vector<std::string> lines = text_lines(first.out);
  ASSERT_GE(lines.size(), 2u) << first.out;
  EXPECT_EQ(lines[1], "Pelorin start: Red: the guard for Claude Code was changed: " + settings.string() +
                          " was changed outside the hooks block");
  EXPECT_EQ(first.out, second.out);
}

TEST_F(AgentSession, TheWakeRunPrintsTheStartPacketAndSealsOnlyTheClear) {
  ChildResult run = pelorin({"outside-read", "--hook"}, tool_call("WebFetch", "{}", "PostToolUse"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  fs::remove(root() / "jobs/health.json");
  const std::size_t rows = ledger_rows();
  run = pelorin({"--wake"}, session_start("clear"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.starts_with("Pelorin start: Green: ")) << run.out;
  EXPECT_TRUE(has_line(run.out, "Health: nothing needs a look.")) << run.out;
  EXPECT_FALSE(fs::exists(root() / "jobs/health.json"));
  EXPECT_FALSE(fs::exists(root() / "jobs/lifecycle.json"));
  // The outside-read note's clear is the one row it adds.
  EXPECT_FALSE(note_names("s1"));
  EXPECT_EQ(ledger_rows(), rows + 1);
  run = pelorin({"--wake"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ledger_rows(), rows + 1);
}

// With no backup folder picked, so the tick has a backup it could not make.
class AgentSessionNoBackup : public AgentSession {
 protected:
  void SetUp() override {
    with_backup = false;
    AgentSession::SetUp();
  }
};

TEST_F(AgentSessionNoBackup, ATickRecordsItsRunAndSaysWhatItCouldNotDo) {
  const ChildResult run = pelorin({"lifecycle", "tick"});
  EXPECT_EQ(run.exit_code, 1);
  // No backup folder was picked: the light says so, and the scheduled backup cannot happen.
  EXPECT_TRUE(
      run.out.starts_with("Pelorin tick: Amber: your record checks out on this computer; no backup folder "
                          "has been picked yet"))
      << run.out;
  const nlohmann::json tick = nlohmann::json::parse(file_text(root() / "jobs/tick.json"));
  EXPECT_EQ(tick["job"], "tick");
  EXPECT_TRUE(nlohmann::json::parse(file_text(root() / "jobs/lifecycle.json"))["events"].contains("tick"));
}

}  // namespace
}  // namespace desktop
