// Agent tools as found on disk, the pointer block with its markers and line ends, the hook
// entries, the careful reads and writes of files outside the engine folder, and plain ages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/pelorin_desktop/agent_tools/agent_tools.h"
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/plain_age.h"
#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"
#include "desktop/tests/program_run.h"

namespace desktop::connect {
namespace {

namespace fs = std::filesystem;
using desktop::testing::TempFolder;

void put_tool_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string slurp_tool_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

template <typename F>
std::string tool_refusal(F&& f) {
  try {
    f();
  } catch (const ConnectError& e) {
    return e.what();
  }
  return "(no refusal)";
}

TEST(ConnectTools, HomeWithoutClaudeFolderListsClaudeCodeNotFound) {
  TempFolder home;
  const auto tools = detect(home.path(), std::nullopt);
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0].id, "claude_code");
  EXPECT_FALSE(tools[0].found);
  EXPECT_EQ(tools[0].notes, std::vector<std::string>{"not found: there is no " + (home.path() / ".claude").string()});
  EXPECT_EQ(tool_refusal([&] { find_tool("claude_code", home.path(), std::nullopt); }),
            "Claude Code was not found on this computer");
  EXPECT_EQ(tool_refusal([&] { find_tool("cursor", home.path(), std::nullopt); }), "no tool 'cursor' was found");
  EXPECT_EQ(tool_refusal([&] { find_tool_sent(nlohmann::json(3), home.path(), std::nullopt); }), "no tool was named");
  EXPECT_TRUE(detect(std::nullopt, std::nullopt).empty());
}

TEST(ConnectTools, ClaudeCodeNotesWhatDetectionSaw) {
  TempFolder home;
  const fs::path claude = home.path() / ".claude";
  fs::create_directories(claude);
  auto notes = [&] { return find_tool("claude_code", home.path(), std::nullopt).notes; };
  EXPECT_EQ(
      notes(),
      (std::vector<std::string>{
          "instructions file: " + (claude / "CLAUDE.md").string() + " (not there yet; Connect creates it)",
          "settings file: " + (claude / "settings.json").string() + " (not there yet; Connect asks, then creates it)",
          "program file: not found in its usual places, so the guard keeps only its files"}));
  put_tool_file(claude / "CLAUDE.md", "mine\n");
  put_tool_file(claude / "settings.json", R"({"hooks": {"PreToolUse": [{}, {}], "Stop": [{}], "x": 3}, "a": 1})");
  const fs::path program = home.path() / ".local" / "bin" / "claude";
  put_tool_file(program, "#!/bin/sh\n");
  ::chmod(program.c_str(), 0755);
  EXPECT_EQ(notes(),
            (std::vector<std::string>{"instructions file: " + (claude / "CLAUDE.md").string(),
                                      "settings file: " + (claude / "settings.json").string() + ", 3 hook entries now",
                                      "program file: " + program.string()}));
  const Tool tool = find_tool("claude_code", home.path(), std::nullopt);
  EXPECT_EQ(tool.program, program);
  EXPECT_EQ(tool.also, std::vector<fs::path>{claude / "settings.local.json"});
  // What the strict reader refuses cannot be read, whatever else the file holds.
  for (const std::string bad : {R"({"a": NaN})", R"({"a": 1, "a": 2})", "\xEF\xBB\xBF{}", "{\"a\": \"\xff\"}"}) {
    put_tool_file(claude / "settings.json", bad);
    EXPECT_EQ(
        find_tool("claude_code", home.path(), std::nullopt).notes[1],
        "settings file: " + (claude / "settings.json").string() + " cannot be read; Connect will refuse until it can")
        << bad;
  }
}

TEST(ConnectTools, ProgramFilesAreOnlyPlainFilesUnderThisSystemsNames) {
  TempFolder home;
  fs::create_directories(home.path() / ".claude");
  const fs::path bin = home.path() / ".local" / "bin";
  put_tool_file(bin / "claude.exe", "x");
  put_tool_file(home.path() / "elsewhere", "x");
  fs::create_directories(home.path() / ".claude" / "local");
  fs::create_symlink(home.path() / "elsewhere", home.path() / ".claude" / "local" / "claude");
  EXPECT_TRUE(find_tool("claude_code", home.path(), std::nullopt).programs.empty());
  // On Windows the .exe names are the ones searched, and a plain claude is never taken.
  put_tool_file(bin / "claude", "x");
  const Tool windows = find_tool("claude_code", home.path(), std::nullopt, System::windows);
  EXPECT_EQ(windows.programs, std::vector<fs::path>{bin / "claude.exe"});
  const Tool here = find_tool("claude_code", home.path(), std::nullopt, System::other);
  EXPECT_EQ(here.programs, std::vector<fs::path>{bin / "claude"});
}

TEST(ConnectTools, ProjectToolsNeedAnAbsoluteExistingFolder) {
  TempFolder home;
  TempFolder project;
  const fs::path folder = fs::canonical(project.path());
  EXPECT_EQ(detect(std::nullopt, fs::path("relative/folder")).size(), 0u);
  EXPECT_EQ(detect(std::nullopt, folder / "gone").size(), 0u);
  auto ids = [&](const fs::path& where) {
    std::vector<std::string> found;
    for (const Tool& t : detect(std::nullopt, where)) found.push_back(t.id + " = " + t.name);
    return found;
  };
  const std::string last = folder.filename().string();
  EXPECT_EQ(ids(folder), std::vector<std::string>{"agents_md|" + folder.string() + " = AGENTS.md in " + last});
  put_tool_file(folder / "GEMINI.md", "g");
  put_tool_file(folder / ".cursorrules", "c");
  EXPECT_EQ(ids(folder), (std::vector<std::string>{"agents_md|" + folder.string() + " = AGENTS.md in " + last,
                                                   "rules|.cursorrules|" + folder.string() + " = Cursor in " + last,
                                                   "rules|GEMINI.md|" + folder.string() + " = Gemini CLI in " + last}));
  // A link to the folder is resolved, and the ids hold the resolved path.
  fs::create_directory_symlink(folder, home.path() / "link");
  EXPECT_EQ(ids(home.path() / "link"), ids(folder));
  // A project id names its own folder; once that folder is gone the tool is not found.
  const std::string id = "rules|GEMINI.md|" + folder.string();
  EXPECT_EQ(find_tool(id, std::nullopt, std::nullopt).instructions, folder / "GEMINI.md");
  fs::remove(folder / "GEMINI.md");
  EXPECT_EQ(tool_refusal([&] { find_tool(id, std::nullopt, std::nullopt); }), "no tool '" + id + "' was found");
}

TEST(ConnectTools, AddsSaysWhatConnectWillDoWithTheFilesAsTheyAre) {
  TempFolder home;
  const fs::path claude = home.path() / ".claude";
  fs::create_directories(claude);
  const std::string hooks =
      "one before each tool call it makes, one after each tool call that notes when it read something from outside "
      "this folder, one when a session starts, one when it is compacted, and one when it ends.";
  const std::string head =
      "Connecting Claude Code adds two things, and Disconnect takes both out again: a short block "
      "in its global instructions file, " +
      (claude / "CLAUDE.md").string();
  const std::string middle = ", so it reads this folder every time it wakes; and checks in its settings file, " +
                             (claude / "settings.json").string() + ": " + hooks;
  const std::string tail = " Every file already there is backed up first.";
  auto adds = [&] { return find_tool("claude_code", home.path(), std::nullopt).adds(); };
  EXPECT_EQ(adds(), head + " (not there yet, so Connect creates it)" + middle +
                        " That file is not there yet, so Connect asks you first, showing the exact file it would "
                        "create holding the checks, before creating it." +
                        tail);
  put_tool_file(claude / "CLAUDE.md", "x");
  put_tool_file(claude / "settings.json", "{}");
  EXPECT_EQ(adds(), head + middle +
                        " That file has no hooks block yet, so Connect asks you first, showing the exact block, "
                        "before adding it." +
                        tail);
  put_tool_file(claude / "settings.json", R"({"hooks": {}})");
  EXPECT_EQ(adds(), head + middle + tail);
  put_tool_file(claude / "settings.json", R"({"hooks": {}, "hooks": {}})");
  EXPECT_EQ(adds(),
            head + middle + " Connect cannot read that file as it is, so it will say why and write nothing." + tail);

  TempFolder project;
  const fs::path folder = fs::canonical(project.path());
  const Tool agents = detect(std::nullopt, folder)[0];
  const std::string plain = "Connecting " + agents.name + " adds a short pointer to its instructions file, " +
                            (folder / "AGENTS.md").string();
  const std::string rest = ", so it reads this folder every time it wakes. Disconnect takes it out again.";
  EXPECT_EQ(agents.adds(), plain + " (not there yet, so Connect creates it)" + rest);
  put_tool_file(folder / "AGENTS.md", "a");
  EXPECT_EQ(agents.adds(), plain + rest + " The file is backed up first.");
  const auto info = agents.info(true);
  EXPECT_EQ(info.dump(), nlohmann::ordered_json({{"adds", agents.adds()},
                                                 {"id", agents.id},
                                                 {"name", agents.name},
                                                 {"file", (folder / "AGENTS.md").string()},
                                                 {"settings", nullptr},
                                                 {"found", true},
                                                 {"connected", true},
                                                 {"notes", agents.notes}})
                             .dump());
}

TEST(PointerBlock, LinesAndLineEnds) {
  TempFolder root;
  put_tool_file(root.path() / "AGENTS.md", "a");
  const std::string r = root.path().string();
  const std::string expected = std::string(START) +
                               "\r\n## Pelorin engine\r\n\r\nYour continuity engine is the folder " + r + "\r\nRead " +
                               r + "/AGENTS.md first, every session, before anything else.\r\n" +
                               "Wake order: AGENTS.md, then RESUME.md, then memory/INDEX.md, all in that folder.\r\n" +
                               "The rules live in " + r +
                               "/rules/rules.json. Follow every rule there; do not edit "
                               "that file.\r\n<!-- pelorin:end -->\r\n";
  const Engine engine(root.path());
  EXPECT_EQ(pointer_block(engine, "\r\n"), expected);
  // An older engine folder with only INSTRUCTIONS.md is pointed at that file.
  fs::remove(root.path() / "AGENTS.md");
  put_tool_file(root.path() / "INSTRUCTIONS.md", "i");
  EXPECT_NE(pointer_block(engine).find("Wake order: INSTRUCTIONS.md, then"), std::string::npos);
  EXPECT_EQ(line_end("a\nb\r\nc"), "\r\n");
  EXPECT_EQ(line_end("a\nb\n"), "\n");
  EXPECT_EQ(line_end(""), "\n");
}

TEST(PointerBlock, FindAndCut) {
  const std::string block = "<!-- pelorin:start (old words) -->\nx\n<!-- pelorin:end -->";
  struct Case {
    std::string text;
    std::optional<std::pair<std::size_t, std::size_t>> span;  // none: no block
  };
  const Case cases[] = {
      {"plain text\n", std::nullopt},
      {"", std::nullopt},
      {block, std::pair<std::size_t, std::size_t>{0, block.size()}},
      {"ab" + block + "\r\nrest", std::pair<std::size_t, std::size_t>{2, 2 + block.size() + 2}},
      {"ab" + block + "\n\nrest", std::pair<std::size_t, std::size_t>{2, 2 + block.size() + 1}},
      {"ab" + block + "\r\r\n", std::pair<std::size_t, std::size_t>{2, 2 + block.size()}},
      // "pelorin:starting" is no start line, nor a start with no "-->" on its line.
      {"<!-- pelorin:starting -->\n" + block, std::pair<std::size_t, std::size_t>{26, 26 + block.size()}},
      {"<!-- pelorin:start\n-->\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto span = find_block(c.text);
    ASSERT_EQ(span.has_value(), c.span.has_value()) << c.text;
    if (span) {
      EXPECT_EQ(std::make_pair(span->begin, span->end), *c.span) << c.text;
    }
  }
  const std::string broken[] = {
      block + block,
      "<!-- pelorin:start -->\nno end\n",
      "<!-- pelorin:end -->\n<!-- pelorin:start -->\n",
      "only an end <!-- pelorin:end -->",
      "<!-- pelorin:start a -->\n<!-- pelorin:start b -->\n<!-- pelorin:end -->",
  };
  for (const std::string& text : broken) {
    EXPECT_EQ(tool_refusal([&] { find_block(text); }), std::string(BROKEN_MARKERS)) << text;
  }
  EXPECT_EQ(cut_block("mine\n\n" + block + "\n", "\n\n"), "mine");
  EXPECT_EQ(cut_block("mine\n\n" + block + "\n", "\n"), "mine\n");
  EXPECT_EQ(cut_block("mine\n\n" + block + "\n", ""), "mine\n\n");
  EXPECT_EQ(cut_block("mine\n" + block + "\nafter", "\r\n"), "mine\nafter");
  EXPECT_EQ(cut_block("no block", "\n"), "no block");
}

TEST(HookEntries, ShapesAndCommands) {
  EXPECT_EQ(hook_entry("SessionStart", "c").dump(), R"({"hooks":[{"type":"command","command":"c"}]})");
  EXPECT_EQ(hook_entry("PreToolUse", "c").dump(), R"({"matcher":"*","hooks":[{"type":"command","command":"c"}]})");
  EXPECT_EQ(hook_entry("PostToolUse", "c").dump(), R"({"matcher":"*","hooks":[{"type":"command","command":"c"}]})");
  const auto list = nlohmann::ordered_json::parse(
      R"([3, {"hooks": "x"}, {"hooks": [{"command": "a b"}, 4]}, {"matcher": "Bash", "hooks": [{"command": "c"}]}])");
  EXPECT_TRUE(has_command(list, "c"));
  EXPECT_TRUE(has_command(list, "a b"));
  EXPECT_FALSE(has_command(list, "a"));
  EXPECT_FALSE(has_command(nlohmann::ordered_json::object(), "c"));
  // The fingerprint of bytes is their SHA-256; a missing file's differs from every file's.
  EXPECT_EQ(settings_fingerprint(std::string("{}")),
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
  EXPECT_NE(settings_fingerprint(std::nullopt), settings_fingerprint(std::string()));
  EXPECT_EQ(settings_fingerprint(std::nullopt).size(), 64u);
}

TEST(PlainAge, Words) {
  const std::pair<double, std::string> cases[] = {
      {59.9, "under a minute"}, {-5, "under a minute"}, {0, "under a minute"}, {60, "1 minute"},
      {119.9, "1 minute"},      {3599, "59 minutes"},   {3600, "1 hour"},      {7200, "2 hours"},
      {86399, "23 hours"},      {86400, "1 day"},       {259205, "3 days"},
  };
  for (const auto& [seconds, words] : cases) EXPECT_EQ(age(seconds), words) << seconds;
}

TEST(OutsideFiles, ReadsOnlyPlainFilesAndNeverALink) {
  TempFolder folder;
  const fs::path file = folder.path() / "f";
  EXPECT_EQ(read_outside(file), std::nullopt);
  EXPECT_EQ(read_outside(folder.path() / "no" / "f"), std::nullopt);
  put_tool_file(file, std::string("a\0b", 3));
  EXPECT_EQ(read_outside(file), std::string("a\0b", 3));
  fs::create_symlink(file, folder.path() / "link");
  fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling");
  EXPECT_EQ(tool_refusal([&] { read_outside(folder.path() / "link"); }),
            (folder.path() / "link").string() + " is a link; Pelorin does not follow links");
  EXPECT_EQ(tool_refusal([&] { read_outside(folder.path() / "dangling"); }),
            (folder.path() / "dangling").string() + " is a link; Pelorin does not follow links");
  ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(tool_refusal([&] { read_outside(folder.path() / "pipe"); }),
            (folder.path() / "pipe").string() + " is not a file");
  EXPECT_EQ(tool_refusal([&] { read_outside(folder.path()); }), folder.path().string() + " is not a file");
  EXPECT_EQ(text_of(file, "\xEF\xBB\xBFok"), "\xEF\xBB\xBFok");
  EXPECT_EQ(tool_refusal([&] { text_of(file, "\xC0\x80"); }),
            file.string() + " is not UTF-8 text, so Pelorin will not edit it");
}

TEST(OutsideFiles, WritesWholeAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const fs::path file = folder.path() / "settings.json";
  const mode_t old_mask = ::umask(022);
  write_outside(file, "new");
  ::umask(old_mask);
  EXPECT_EQ(slurp_tool_file(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  write_outside(file, "newer");
  EXPECT_EQ(slurp_tool_file(file), "newer");
  EXPECT_EQ(desktop::testing::entries_under(folder.path()), std::vector<std::string>{"settings.json"});
  // A link at the target is refused and left as it is, its target unwritten.
  put_tool_file(folder.path() / "other", "theirs");
  fs::create_symlink(folder.path() / "other", folder.path() / "link");
  EXPECT_EQ(tool_refusal([&] { write_outside(folder.path() / "link", "x"); }),
            (folder.path() / "link").string() + " is a link; Pelorin does not follow links");
  EXPECT_EQ(slurp_tool_file(folder.path() / "other"), "theirs");
  // Removing takes only a plain file.
  remove_outside(folder.path() / "link");
  EXPECT_TRUE(fs::is_symlink(folder.path() / "link"));
  remove_outside(file);
  EXPECT_FALSE(fs::exists(file));
  remove_outside(file);
}

}  // namespace
}  // namespace desktop::connect
