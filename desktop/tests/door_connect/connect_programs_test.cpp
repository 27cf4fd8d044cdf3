// The step's own program and pelorin's --connect-door run as a person would, with HOME set to a
// folder of the test's own and the built door program beside the built pelorin.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>

#include "door_fixture.h"

namespace desktop::door_connect::testing {
namespace {

// What one run left behind. The code stays -1 when the child gave no exit code, so such a run
// cannot pass for one of the codes 0, 1 or 2 checked below.
struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the built programs as child processes with a short environment: HOME points into the test's
// folder, so a config path derived from it never reaches the real user's settings. PATH and the
// sanitizer options are passed on when set.
class DoorPrograms : public DoorFolder {
 protected:
  // The program with the words; input: what it reads, or none for a process with no input stream.
  Ran run(const std::string& program, const std::vector<std::string>& words,
          const std::optional<std::string>& input = std::string()) {
    ChildRun child;
    if (input) {
      child.program = {program};
    } else {
      // The shell gets the program as $0 and the words as $@, closes descriptor 0 and replaces
      // itself through exec, so the exit code is the program's own. A closed input differs from an
      // empty one, and the two are answered with different sentences.
      child.program = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 0<&-", program};
    }
    // The words go after whichever start was chosen, so in the shell form they become $@.
    child.program.insert(child.program.end(), words.begin(), words.end());
    std::vector<std::string> environment{"HOME=" + home().string()};
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      // A variable that is not set is left out, not passed on as an empty value.
      if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    child.environment = environment;
    // With no input asked for, the text is empty and the shell above closes the stream before the
    // program starts.
    child.input = input.value_or("");
    child.folder = root();
    const ChildResult result = run_child(child);
    return {result.exit_code.value_or(-1), result.out, result.err};
  }
  // Without an input argument the program has an open but empty stream, so a question meets the
  // end of input at once and the test does not hang.
  Ran step(const std::vector<std::string>& words, const std::optional<std::string>& input = std::string()) {
    return run(STEP_PROGRAM_FILE, words, input);
  }
  Ran pelorin(const std::vector<std::string>& words, const std::optional<std::string>& input = std::string()) {
    return run(PELORIN_PROGRAM_FILE, words, input);
  }
  // Links in the build path are resolved, since the expected output below holds the door's
  // canonical path.
  std::string built_door() const { return fs::canonical(DOOR_PROGRAM_FILE).string(); }
  // Splits on newlines, and the final newline adds no empty element, so back() is the last line
  // printed.
  std::vector<std::string> lines_of(const std::string& text) const {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// The exit codes tell the outcomes apart: 0 for done, 1 for nothing written or undone, 2 for a
// refusal.
TEST_F(DoorPrograms, StepProgramWritesUndoesAndRefuses) {
  const std::string config = (root() / "c" / "mcp.json").string();
  const std::string door_named = "--command=" + door().string();
  // The config alone is not enough, since the engine folder is still missing.
  Ran ran = step({config});
  EXPECT_EQ(ran.code, 2);
  EXPECT_NE(ran.err.find("pelorin-seal-mcp-connect: error: name the engine folder once: pelorin-seal-mcp-connect "
                         "CONFIG ROOT"),
            std::string::npos)
      << ran.err;
  // The folder is given both by place and by --root. That is refused even though the two are the
  // same.
  ran = step({config, store(), "--root", store(), door_named});
  EXPECT_EQ(ran.code, 2);

  // The whole word yes does not count as agreement; only the single letter does. The missing
  // config file must still be missing afterwards.
  ran = step({config, store(), door_named}, "yes\n");
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.out.find("not written: command " + door().string()), std::string::npos) << ran.out;
  EXPECT_FALSE(fs::exists(config));
  // Blanks around the letter and its case do not matter. Here the folder is named by --root alone,
  // the other accepted form.
  ran = step({config, "--root", store(), door_named}, " Y \n");
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_NE(ran.out.find("written: command " + door().string()), std::string::npos) << ran.out;
  EXPECT_TRUE(fs::exists(config));

  // There was no file before connect, so undo removes it and does not leave an empty one.
  ran = step({config, "--undo", "--yes"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_FALSE(fs::exists(config));
  // With nothing left to undo this program ends with 1, while pelorin --connect-door ends with 0
  // in the same situation further down.
  ran = step({config, "--undo", "--yes"});
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.out.find(config + " is not there, as before connect; nothing to undo"), std::string::npos);

  write_text(config, R"({"mcpServers": {"a": 1e400}})");
  // --yes answers the question but does not get past a config that cannot be read; the refusal
  // comes out on the error stream after the program's name.
  ran = step({config, store(), door_named, "--yes"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_TRUE(ran.err.starts_with("pelorin-seal-mcp-connect: " + config + " is not valid JSON: the number 1e400"))
      << ran.err;
}

TEST_F(DoorPrograms, ListAndRefusals) {
  // With list the other words are not judged: even --nope is accepted and the store folder need
  // not exist.
  Ran ran = pelorin({"--status", "--store", "/nowhere", "--connect-door", "list", "--yes", "--nope"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  const std::vector<std::string> lines = lines_of(ran.out);
  // An ASSERT, because the next check reads the first element.
  ASSERT_EQ(lines.size(), 14u) << ran.out;
  EXPECT_EQ(lines[0], "claude-desktop     Claude Desktop");
  // The five are the apps without a config path in ai_apps_test.cpp: cline, zed, goose, grok and
  // jetbrains.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.ends_with(" (shows a snippet to copy)"); }),
            5);
  // The form with an equals sign is read like the one with a space. A refusal is printed on the
  // normal output, whereas a wrong option, as in the last case here, brings the usage text on the
  // error stream.
  ran = pelorin({"--connect-door=zzz"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_EQ(ran.out,
            "refused: no app called 'zzz'; the apps are: claude-desktop, claude-code, project, cursor, vscode, "
            "vscode-workspace, codex, lmstudio, gemini, cline, zed, goose, grok, jetbrains\n");
  ran = pelorin({"--connect-door", "cursor", "--yes"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_EQ(ran.out, "refused: name the store folder with --store: off Windows there is no set place for it\n");
  // The .cursor folder is not there and is not made: the app counts as not installed.
  ran = pelorin({"--connect-door", "cursor", "--store", store(), "--yes"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_EQ(ran.out, "refused: Cursor's settings folder is not there (looked for " + (home() / ".cursor").string() +
                         "); is it installed, and has it run once?\n");
  // For Claude Code the file itself has to be there already, so the missing .claude.json stops the
  // write even though --yes was given.
  ran = pelorin({"--connect-door", "claude-code", "--store", store(), "--yes"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_EQ(ran.out, "refused: Claude Code (user scope, ~/.claude.json)'s config " +
                         (home() / ".claude.json").string() +
                         " is not there; start Claude Code once, then try again\n");
  // No store is named either, but the unknown option is reported first, as usage.
  ran = pelorin({"--connect-door", "cursor", "--bogus"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_NE(ran.err.find("usage: pelorin --connect-door"), std::string::npos);
}

TEST_F(DoorPrograms, SnippetAppsPrintWhatToPaste) {
  // The space and the ampersand make the store a path that a shell would split, while TOML and
  // JSON take it as it is.
  const fs::path spaced = root() / "my store & co";
  fs::create_directories(spaced);
  Ran ran = pelorin({"--connect-door", "grok", "--store", spaced.string()});
  EXPECT_EQ(ran.code, 0) << ran.err;
  const std::string door = built_door();
  // The store appears twice in two forms, in double quotes inside the table and in single quotes
  // on the command line. The door's path is expected bare on that line, so the build folder's path
  // must hold no character a shell needs quoted.
  EXPECT_EQ(ran.out,
            "Grok Build CLI is not written by this helper; copy this into ~/.grok/config.toml, at the end; or "
            "run the grok mcp add line. Then press r in /mcps.\n[mcp_servers.pelorin-seal-mcp]\ncommand = \"" +
                door + "\"\nargs = [\"--root\", \"" + spaced.string() +
                "\"]\nor run: grok mcp add pelorin-seal-mcp -- " + door + " --root '" + spaced.string() + "'\n");
  ran = pelorin({"--connect-door", "cline", "--store", spaced.string()});
  EXPECT_EQ(ran.code, 0) << ran.err;
  // The path with spaces is one element of args, nothing added.
  EXPECT_NE(ran.out.find("        \"" + spaced.string() + "\"\n"), std::string::npos) << ran.out;
}

TEST_F(DoorPrograms, WritesAskAndNeedAnAnswer) {
  // The settings folder has to be there, or the run would stop at the refusal before it came to
  // the question.
  fs::create_directories(home() / ".cursor");
  // The nullopt closes the input, which gives the "can be read here" sentence. The next run has an
  // open stream that ends at once and gives the other one; both end with 1 and write nothing.
  Ran ran = pelorin({"--connect-door", "cursor", "--store", store()}, std::nullopt);
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.out.find("no answer can be read here, so nothing was written; add --yes to write"), std::string::npos)
      << ran.out;
  ran = pelorin({"--connect-door", "cursor", "--store", store()}, "");
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.out.find("no answer was read, so nothing was written; add --yes to write"), std::string::npos);
  EXPECT_FALSE(fs::exists(home() / ".cursor" / "mcp.json"));

  // VS Code's folder is made for it.
  ran = pelorin({"--connect-door", "vscode", "--store", store()}, "y\n");
  EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
  EXPECT_TRUE(fs::exists(home() / ".copilot" / "mcp-config.json"));
  const std::vector<std::string> lines = lines_of(ran.out);
  EXPECT_EQ(lines.front(),
            "VS Code + Copilot (~/.copilot/mcp-config.json): " + (home() / ".copilot" / "mcp-config.json").string());
  // The last line is the app's own command, so the hint on what to do next is the one before it.
  EXPECT_EQ(lines[lines.size() - 2], "In VS Code, start it from MCP: List Servers.");
  EXPECT_TRUE(
      lines.back().starts_with("VS Code + Copilot (~/.copilot/mcp-config.json)'s own command does the same: "
                               "code --add-mcp "));
  // The entry names the built door beside the built pelorin, with no warning.
  EXPECT_EQ(ran.out.find("warning:"), std::string::npos);
  // Python reads the file as a second JSON reader, so a fault shared by the program's writer and
  // its reader would still show. Its print adds the newline expected at the end.
  EXPECT_EQ(python("import json,sys; print(json.load(open(sys.argv[1]))['mcpServers']['pelorin-seal-mcp']['command'])",
                   {(home() / ".copilot" / "mcp-config.json").string()}),
            built_door() + "\n");

  // An undo asks too, and a no leaves the written file in place.
  ran = pelorin({"--connect-door", "vscode", "--undo"}, "no\n");
  EXPECT_EQ(ran.code, 1);
  EXPECT_TRUE(fs::exists(home() / ".copilot" / "mcp-config.json"));
  ran = pelorin({"--connect-door", "vscode", "--undo"}, "y\n");
  EXPECT_EQ(ran.code, 0) << ran.out;
  EXPECT_FALSE(fs::exists(home() / ".copilot" / "mcp-config.json"));
  // The file is already gone, yet this counts as success: the state asked for is the state there
  // is.
  ran = pelorin({"--connect-door", "vscode", "--undo", "--yes"});
  EXPECT_EQ(ran.code, 0) << ran.out;
  // No file of a snippet app is ever written, so the undo is refused with 2 and not reported as
  // already done.
  ran = pelorin({"--connect-door", "cline", "--undo"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_EQ(ran.out, "refused: Cline is never written by this helper, so there is nothing to undo\n");
}

TEST_F(DoorPrograms, ClaudeCodeStartsTheEntryAsWritten) {
  // The file is made first because Claude Code's config must exist before connect will write to
  // it.
  write_text(home() / ".claude.json", R"({"numStartups": 3, "mcpServers": {}})");
  const Ran ran = pelorin({"--connect-door", "claude-code", "--store", store(), "--yes"});
  ASSERT_EQ(ran.code, 0) << ran.out << ran.err;
  // The quit-first line comes before anything about the file.
  EXPECT_TRUE(ran.out.starts_with("Quit Claude Code first if it is running")) << ran.out;
  // Command and arguments are taken from the file just written, not built by the test. A door that
  // starts here shows that the entry itself works.
  const nlohmann::json entry =
      nlohmann::json::parse(read_text(home() / ".claude.json"))["mcpServers"]["pelorin-seal-mcp"];
  // The first message tells the client which process to start. Its environment lists HOME, and the
  // working folder is the test's root, so the entry must not rely on being started from another
  // place.
  nlohmann::json start = {{"op", "start"},
                          {"command", entry["command"]},
                          {"args", entry["args"]},
                          {"env", {{"HOME", home().string()}}},
                          {"cwd", root().string()}};
  // The sanitizer options are passed on when set, so the door runs under the same ones as the
  // programs above.
  if (const char* sanitizers = std::getenv("ASAN_OPTIONS")) start["env"]["ASAN_OPTIONS"] = sanitizers;
  ChildRun client;
  client.program = {NODE_PROGRAM, DOOR_CLIENT_SCRIPT};
  // The client reads one JSON message per line; the stop after the start lets it end by itself.
  client.input = start.dump() + "\n" + R"({"op": "stop"})" + "\n";
  // The client has to start the door and get its answers within these two minutes.
  client.time_limit = std::chrono::seconds(120);
  const ChildResult answered = run_child(client);
  ASSERT_EQ(answered.exit_code, 0) << answered.err;
  // The first output line answers the start message; what follows belongs to later messages and is
  // left out of the parse.
  const nlohmann::json started = nlohmann::json::parse(answered.out.substr(0, answered.out.find('\n')));
  ASSERT_TRUE(started["ok"].get<bool>()) << answered.out;
  EXPECT_EQ(started["server"]["name"], "pelorin-seal-mcp");
  // The count is exact, so a tool added to the door or taken from it has to be changed here as
  // well.
  EXPECT_EQ(started["tools"].size(), 8u);
}

TEST_F(DoorPrograms, AKilledWriteLeavesTheFileWholeAndABackupForEveryMove) {
  const fs::path config = root() / "c" / "mcp.json";
  const std::string old_text = R"({"mcpServers": {"other": {"command": "x", "env": {"T": "1"}}}})";
  // --yes lets the run go through without a question, so a kill can fall at any step of the write.
  std::vector<std::string> words{STEP_PROGRAM_FILE, config.string(), store(), "--yes", "--command=" + door().string()};
  std::vector<std::string> environment{"HOME=" + home().string()};
  for (const char* name : {"PATH", "ASAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  // posix_spawn takes arrays of plain pointers that end in a null. They point into the strings of
  // words and environment, so neither vector may change or go away while the rounds run.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& setting : environment) envp.push_back(setting.data());
  envp.push_back(nullptr);
  // Seeded anew for each run, so the kills fall at other moments every time.
  std::mt19937 random(std::random_device{}());
  int moved = 0;
  for (int round = 0; round < 12; ++round) {
    // A killed round may leave backups or a half-written temporary file behind; without this they
    // would be counted in the next round.
    fs::remove_all(config.parent_path());
    write_text(config, old_text);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to /dev/null so that nobody has to read it and the child cannot block on a full
    // pipe.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The kill comes at a random moment of the run: what is checked below holds whatever it was.
    ::usleep(random() % 250000);
    ::kill(pid, SIGKILL);
    // The child is reaped before the file is read, so it cannot change the file during the checks
    // below.
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string now = read_text(config);
    // The kill came before the new file was moved into place. The old bytes are all there, which
    // is one of the two allowed outcomes, and no backup is asked for.
    if (now == old_text) continue;
    ++moved;
    // Whole and parseable, the other server as it was and the entry in place.
    EXPECT_EQ(python("import json,sys; d=json.load(open(sys.argv[1])); e=d['mcpServers'].pop('pelorin-seal-mcp'); "
                     "print(json.dumps(d), e['command'])",
                     {config.string()}),
              "{\"mcpServers\": {\"other\": {\"command\": \"x\", \"env\": {\"T\": \"1\"}}}} " + door().string() + "\n");
    // Once the file has moved, its copy and the .entry companion must both be there. They have to
    // be written before the move, or a kill between the two would leave a change that cannot be
    // undone.
    const std::vector<std::string> kept = names_in(config.parent_path(), "mcp.json.pelorin-backup-");
    ASSERT_EQ(kept.size(), 2u) << now;
    EXPECT_EQ(read_text(config.parent_path() / kept[0]), old_text);
    EXPECT_EQ(kept[1], kept[0] + ".entry");
  }
  // How the kills fell is not asserted: only that every outcome was one of the two.
  RecordProperty("moved_into_place", moved);
}

}  // namespace
}  // namespace desktop::door_connect::testing
