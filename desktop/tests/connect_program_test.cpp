// The connect listing as a person runs it: the built pelorin with HOME set to a folder of the
// test's own, reading only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/tests/program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// The parent folders come first because an ofstream does not create them and would fail without a
// word. The stream is a temporary, so it is closed when the statement ends and the bytes are on
// disk before the next run. A second call for the same path replaces what was there.
void put_home_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Puts "connect" in front of the caller's words, so {"--project", f} runs as connect --project f.
// The words are taken by value, so the caller's own list is not touched.
ChildResult run_connect(const TempFolder& home, std::vector<std::string> words = {}) {
  words.insert(words.begin(), "connect");
  return run_program(PELORIN_PROGRAM, words, home.path());
}

// Every file under the folder with its bytes, to see that nothing changed.
std::string home_snapshot(const fs::path& folder) {
  std::string all;
  for (const std::string& rel : entries_under(folder)) {
    all += rel + "\n";
    // symlink_status does not follow links, so a link, like a folder, adds its name alone and not
    // the bytes behind it.
    if (fs::is_regular_file(fs::symlink_status(folder / rel))) {
      std::ifstream in(folder / rel, std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
    }
  }
  return all;
}

// With no .claude folder the tool is still listed, with the reason it was not found, and the run
// counts as a success.
TEST(ConnectProgram, AHomeWithoutClaudeCode) {
  TempFolder home;
  const ChildResult run = run_connect(home);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string h = home.path().string();
  EXPECT_EQ(run.out, "Not connected\n  claude_code: Claude Code, not found, " + h + "/.claude/CLAUDE.md\n" +
                         "    not found: there is no " + h + "/.claude\nto connect one: pelorin connect TOOL\n");
  EXPECT_EQ(run.err, "");
  // The listing must not create anything, not even a data folder of its own in HOME.
  EXPECT_TRUE(entries_under(home.path()).empty());
}

// Takes one home through four states: an empty .claude folder, full files, unreadable settings,
// and a link where the program was.
TEST(ConnectProgram, WhatDetectionSeesInTheClaudeFolder) {
  TempFolder home;
  const fs::path claude = home.path() / ".claude";
  // The folder by itself is enough for "found". Each file inside it is then reported as not there
  // yet.
  fs::create_directories(claude);
  const std::string c = claude.string();
  ChildResult run = run_connect(home);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Not connected\n  claude_code: Claude Code, found, " + c + "/CLAUDE.md\n" +
                         "    instructions file: " + c + "/CLAUDE.md (not there yet; Connect creates it)\n" +
                         "    settings file: " + c + "/settings.json (not there yet; Connect asks, then creates it)\n" +
                         "    program file: not found in its usual places, so the guard keeps only its files\n" +
                         "to connect one: pelorin connect TOOL\n");
  put_home_file(claude / "CLAUDE.md", "mine\n");
  // One entry under PreToolUse and one under Stop make the "2 hook entries" below. The count is of
  // list entries, not commands: one has an empty hooks list and the other has no hooks at all.
  put_home_file(claude / "settings.json",
                R"({"hooks": {"PreToolUse": [{"matcher": "*", "hooks": []}], "Stop": [{}]}})");
  // The listing expected below has no line for this switch. It is plan that refuses on it, as the
  // ConnectPlan tests show.
  put_home_file(claude / "settings.local.json", R"({"disableAllHooks": true})");
  const fs::path program = home.path() / ".local" / "bin" / "claude";
  // A file made by ofstream has no execute bit, so the chmod has to follow.
  put_home_file(program, "#!/bin/sh\n");
  ::chmod(program.c_str(), 0755);
  // The listing below still names claude and not this neighbour. Further down this file is the
  // target of the link.
  put_home_file(home.path() / ".local" / "bin" / "claude.exe", "x");
  const std::string before = home_snapshot(home.path());
  run = run_connect(home);
  EXPECT_EQ(run.out, "Not connected\n  claude_code: Claude Code, found, " + c + "/CLAUDE.md\n" +
                         "    instructions file: " + c + "/CLAUDE.md\n" + "    settings file: " + c +
                         "/settings.json, 2 hook entries now\n" + "    program file: " + program.string() + "\n" +
                         "to connect one: pelorin connect TOOL\n");
  EXPECT_EQ(home_snapshot(home.path()), before);
  // Settings the program cannot read become a line of the listing, in place of the entry count.
  // NaN, a repeated key and a byte order mark are turned down by load_settings as well.
  for (const std::string bad : {R"({"a": NaN})", R"({"a": 1, "a": 1})", "\xEF\xBB\xBF{}", "   "}) {
    put_home_file(claude / "settings.json", bad);
    run = run_connect(home);
    EXPECT_NE(
        run.out.find("    settings file: " + c + "/settings.json cannot be read; Connect will refuse until it can\n"),
        std::string::npos)
        << bad << run.out;
  }
  // A link in place of the program is not taken.
  fs::remove(program);
  // The program had to be removed first, since create_symlink fails on a path that exists. The
  // link leads to a file that is there, so it is not a dangling one.
  fs::create_symlink(home.path() / ".local" / "bin" / "claude.exe", program);
  // Readable settings with no hooks key count as 0 entries and not as a problem.
  put_home_file(claude / "settings.json", "{}");
  run = run_connect(home);
  EXPECT_NE(run.out.find("    program file: not found in its usual places"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("/settings.json, 0 hook entries now\n"), std::string::npos) << run.out;
}

TEST(ConnectProgram, ProjectToolsOnlyForAnAbsoluteFolder) {
  TempFolder home;
  TempFolder project;
  // The temporary folder may itself lie behind a link. With the canonical path, the expected text
  // holds whether or not the program resolves the folder it is given.
  const fs::path folder = fs::canonical(project.path());
  const std::string f = folder.string();
  const std::string last = folder.filename().string();
  put_home_file(folder / ".windsurfrules", "w");
  // A relative folder yields no project tools in the listing.
  ChildResult run = run_connect(home, {"--project", "relative"});
  EXPECT_EQ(run.out.find("agents_md"), std::string::npos);
  run = run_connect(home, {"--project", f});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The ids carry the folder, and a rules id its file name too, so the same tool in two projects
  // has two ids. AGENTS.md is listed as found though the file is not there yet, while the rules
  // tool is listed for a file that is.
  EXPECT_NE(run.out.find("  agents_md|" + f + ": AGENTS.md in " + last + ", found, " + f +
                         "/AGENTS.md\n    pointer file: " + f +
                         "/AGENTS.md (not there yet; Connect creates it)\n  rules|.windsurfrules|" + f +
                         ": Windsurf in " + last + ", found, " + f + "/.windsurfrules\n    rules file: " + f +
                         "/.windsurfrules\nto connect one: pelorin connect TOOL\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find(".cursorrules"), std::string::npos);
  // A project folder is only read too: no AGENTS.md has appeared in it.
  EXPECT_EQ(entries_under(folder), std::vector<std::string>{".windsurfrules"});
}

TEST(ConnectProgram, ARecordNamesTheConnectedTools) {
  TempFolder home;
  fs::create_directories(home.path() / ".claude");
  // With HOME as its starting point, the program looks for the connection record here.
  const fs::path record = home.path() / ".local" / "share" / "pelorin" / "connect" / "connections.json";
  // The files list is empty, so the record names no path that could be refused. The name is what
  // the first line of the listing shows.
  put_home_file(record, R"({"v": 1, "connections": {"claude_code": {"name": "Claude Code", "files": []}}})");
  ChildResult run = run_connect(home);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("Connected: Claude Code\n  claude_code: Claude Code, connected, ")) << run.out;
  put_home_file(record, R"({"v": 2, "connections": {}})");
  run = run_connect(home);
  EXPECT_EQ(run.exit_code, 2);
  // A refused record ends with exit code 2 and its sentence on out, leaving err empty.
  EXPECT_EQ(run.out, "refused: connect/connections.json is not in the expected form\n");
  EXPECT_EQ(run.err, "");
}

TEST(ConnectProgram, ConnectingOneWithNoOneToAskWritesNothingAndABadLineExitsTwo) {
  TempFolder home;
  // The run has no terminal to ask at, so it ends with 1, apart from the 2 of a refusal or a bad
  // line.
  ChildResult run = run_connect(home, {"claude_code"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out,
            "No one is at this terminal to say yes, so nothing was written. Run pelorin connect again in a terminal "
            "to answer.\n");
  // The first element spells out its type because the type of the whole braced list is deduced
  // from it. The cases are an option without its folder, two tools at once, an option connect does
  // not take with a word after it, and an unknown option.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--project"}, {"a", "b"}, {"--connect-door", "list"}, {"--nope"}}) {
    run = run_connect(home, words);
    EXPECT_EQ(run.exit_code, 2) << words[0];
    // A bad line puts its usage on err and nothing on out, the other way round from a refused
    // record.
    EXPECT_TRUE(run.err.starts_with("usage: pelorin connect ")) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Checked once at the end, so it covers the unanswered connect and the bad lines together.
  EXPECT_TRUE(entries_under(home.path()).empty());
}

}  // namespace
}  // namespace desktop::testing
