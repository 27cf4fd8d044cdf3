// pelorin show-change: the live path rule's refusals, a sealed copy behind a link, files never
// sealed or removed, the diff and its known answer, the steps with and without a window, and the
// put-back command that no file name can break out of, run in a real shell.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/pelorin_desktop/app/show_change_front.h"
#include "desktop/pelorin_desktop/text/unified_diff.h"
#include "engine_folder_fixture.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

// Both platforms name System::other, so the put-back command has its cp form whatever system runs
// the tests; only window_library differs, and with it the steps that are printed.
const ShowChangePlatform NO_WINDOW{.system = System::other, .window_library = false};
const ShowChangePlatform WINDOW{.system = System::other, .window_library = true};

// Root comes from the fixture. A test lays out files below it, calls show, and reads the exit code
// and the printed lines from the result.
class ShowChangeTest : public EngineFolderTest {
 protected:
  struct Shown {
    int code;
    std::vector<std::string> lines;
  };
  // Each call builds a new Engine on root, so one test can change files between calls. FoundEngine
  // only points at that local engine, which lives until the call returns, and the callback gathers
  // the lines in the order they are printed.
  Shown show(const std::vector<std::string>& words, const ShowChangePlatform& platform = NO_WINDOW) {
    Engine engine(root);
    Shown shown;
    shown.code = show_change_main(
        words, FoundEngine{&engine, ""}, [&](const std::string& line) { shown.lines.push_back(line); }, platform);
    return shown;
  }
};

TEST_F(ShowChangeTest, RefusesWhatTheLivePathRuleRefuses) {
  // The loop variable is a std::string, not a const char*, so the expected text below can be
  // joined with +. The empty name is refused like the others, and its line then begins "refused: :
  // ".
  for (const std::string file : {"../x", "a\\b.md", "jobs/held.json", "sealed/notes/x", "a/./b", ""}) {
    const Shown shown = show({file});
    EXPECT_EQ(shown.code, 1) << file;
    ASSERT_EQ(shown.lines.size(), 1u) << file;
    EXPECT_TRUE(shown.lines[0].starts_with("refused: " + file + ": ")) << shown.lines[0];
  }
}

TEST_F(ShowChangeTest, RefusesASealedCopyBehindALinkAndSaysWhatIsMissing) {
  // Live but never sealed comes first, then the reverse case: sealed but no longer live. Each
  // answer names the path of the sealed copy, the one that was looked for or the one that remains.
  put("notes.md", "live\n");
  const Shown never = show({"notes.md"});
  EXPECT_EQ(never.code, 1);
  EXPECT_EQ(never.lines,
            std::vector<std::string>{"refused: notes.md has no sealed copy in " + (root / "sealed" / "notes").string() +
                                     ". It was never sealed: move it out of the engine folder."});

  seal_copy("gone.md", "sealed\n");
  const Shown removed = show({"gone.md"});
  EXPECT_EQ(removed.code, 1);
  EXPECT_EQ(removed.lines, std::vector<std::string>{"refused: gone.md is not in the engine folder. Its last sealed "
                                                    "copy is " +
                                                    (root / "sealed/notes/gone.md").string() + "."});

  // The whole sealed folder elsewhere, reached through a link.
  const fs::path elsewhere = root.parent_path() / (root.filename().string() + "-elsewhere");
  // The linked folder has the same notes/notes.md layout and different bytes from the live file.
  // Following the link would therefore find a change to show and exit 0 instead of 1.
  fs::create_directories(elsewhere / "notes");
  std::ofstream(elsewhere / "notes" / "notes.md") << "other\n";
  fs::remove_all(root / "sealed");
  fs::create_directory_symlink(elsewhere, root / "sealed");
  const Shown linked = show({"notes.md"});
  // This folder stands beside root rather than in it, so the test removes it itself. The answer is
  // already held in linked, so the checks below don't need the folder.
  fs::remove_all(elsewhere);
  EXPECT_EQ(linked.code, 1);
  EXPECT_EQ(linked.lines, std::vector<std::string>{
                              "refused: notes.md: its sealed copy passes through a link, and a link is not followed"});
}

TEST_F(ShowChangeTest, SameBytesShowNoChange) {
  sealed_file("RESUME.md", "same\n");
  const Shown shown = show({"RESUME.md"});
  // Nothing to show exits with 1, the same code as a refusal. Among calls that name a file, 0
  // means a difference was found.
  EXPECT_EQ(shown.code, 1);
  EXPECT_EQ(shown.lines,
            std::vector<std::string>{"RESUME.md is the same as its sealed copy: there is no change to show."});
}

TEST_F(ShowChangeTest, AChangePrintsTheDiffThenTheSteps) {
  std::string sealed;
  for (int i = 1; i <= 20; ++i) sealed += "line " + std::to_string(i) + "\n";
  std::string live = sealed;
  live.replace(live.find("line 2\n"), 7, "line two\n");
  live.erase(live.find("line 17\n"), 8);
  live.replace(live.find("line 20\n"), 8, "line 20tail");
  seal_copy("notes.md", sealed);
  put("notes.md", live);
  const Shown shown = show({"notes.md"});
  EXPECT_EQ(shown.code, 0);
  ASSERT_EQ(shown.lines.size(), 6u);
  // Worked out with python's difflib.unified_diff, every line given its newline.
  EXPECT_EQ(shown.lines[0],
            "--- sealed/notes.md\n+++ notes.md\n@@ -1,5 +1,5 @@\n line 1\n-line 2\n+line two\n line 3\n line 4\n line "
            "5\n@@ -14,7 +14,6 @@\n line 14\n line 15\n line 16\n-line 17\n line 18\n line 19\n-line 20\n+line "
            "20tail");
  EXPECT_EQ(shown.lines[1], "To clear the red, put the file back as it was sealed. This throws the change away.");
  EXPECT_EQ(shown.lines[3], "2. Put the sealed copy back: cp " + (root / "sealed/notes/notes.md").string() + " " +
                                (root / "notes.md").string());
  EXPECT_EQ(shown.lines[5],
            "3. Start the watcher (pelorin --watch), make the change again so it is sealed, and run pelorin --status.");

  // Where the window opens, its I Approve keeps the change.
  const Shown windowed = show({"notes.md"}, WINDOW);
  // The same change gives four lines here instead of six, and the put-back command loses its step
  // number because it is now the alternative to approving.
  ASSERT_EQ(windowed.lines.size(), 4u);
  EXPECT_TRUE(
      windowed.lines[1].starts_with("To keep this change, open Pelorin, go to See what changed, and press I "
                                    "Approve."));
  EXPECT_EQ(windowed.lines[3], "Put the sealed copy back: cp " + (root / "sealed/notes/notes.md").string() + " " +
                                   (root / "notes.md").string());
}

TEST_F(ShowChangeTest, TheLastStepFollowsTheKindOfFile) {
  // An instructions file gets one line more than an ordinary file, seven instead of six: the
  // sentence after the diff saying what kind of file it is. Its last step does not ask for the
  // change to be made again.
  seal_copy("CLAUDE.md", "a\n");
  put("CLAUDE.md", "b\n");
  const Shown instruction = show({"CLAUDE.md"});
  EXPECT_EQ(instruction.code, 0);
  ASSERT_EQ(instruction.lines.size(), 7u);
  EXPECT_TRUE(
      instruction.lines[1].starts_with("CLAUDE.md is one of the instructions files (INSTRUCTIONS.md, "
                                       "AGENTS.md, CLAUDE.md)."));
  EXPECT_EQ(instruction.lines.back(), "3. Run pelorin --status to see the red is gone.");

  // A fact file also ends with the status step, but with a warning against editing by hand added
  // to it.
  seal_copy("memory/facts/a.md", "a\n");
  put("memory/facts/a.md", "b\n");
  const Shown memory = show({"memory/facts/a.md"});
  EXPECT_EQ(memory.code, 0);
  EXPECT_EQ(memory.lines.back(),
            "3. Run pelorin --status to see the red is gone. Only the app writes this file, so do not make the change "
            "again by hand.");
}

TEST_F(ShowChangeTest, BytesThatAreNotTextAndTheCommandLine) {
  // The bytes 0xFF and 0xFE never occur in UTF-8, so neither side can be shown as text. One
  // sentence takes the place of the diff, and the exit code is still 0 because the files differ.
  seal_copy("notes.md", "a\xff\n");
  put("notes.md", "a\xfe\n");
  const Shown shown = show({"notes.md"});
  EXPECT_EQ(shown.code, 0);
  ASSERT_FALSE(shown.lines.empty());
  EXPECT_EQ(shown.lines[0], "notes.md differs from its sealed copy in bytes that are not text.");
  // Asking for help succeeds. Any other call needs exactly one file name, so none and two both
  // exit with 1.
  EXPECT_EQ(show({"--help"}).code, 0);
  EXPECT_EQ(show({}).code, 1);
  EXPECT_EQ(show({"a.md", "b.md"}).code, 1);
}

TEST(ShowChangeCommand, QuotesEveryPathForItsShell) {
  struct Case {
    std::string copy;
    std::string live;
    System system;
    std::string command;
  };
  // A plain path stays bare, and an empty one becomes '' so that cp still gets two arguments. In
  // sh a single quote is written by closing the quotes, adding "'" and opening them again.
  // PowerShell doubles it instead, and does the same for the curly quotes U+2018 to U+201B, which
  // it also reads as single quotes. $(x) stays literal inside single quotes in both shells.
  const std::vector<Case> cases{
      {"/e/sealed/notes/a.md", "/e/a.md", System::other, "cp /e/sealed/notes/a.md /e/a.md"},
      {"/e/my notes.md", "", System::other, "cp '/e/my notes.md' ''"},
      {"/e/it's.md", "/e/$(x)`y`", System::other, R"(cp '/e/it'"'"'s.md' '/e/$(x)`y`')"},
      {"C:\\e\\it's.md", "C:\\e\\a.md", System::windows,
       "Copy-Item -LiteralPath 'C:\\e\\it''s.md' -Destination 'C:\\e\\a.md'"},
      {"C:\\e\\\xe2\x80\x99x\xe2\x80\x98y\xe2\x80\x9az\xe2\x80\x9b.md", "C:\\$(x)", System::windows,
       "Copy-Item -LiteralPath "
       "'C:\\e\\\xe2\x80\x99\xe2\x80\x99x\xe2\x80\x98\xe2\x80\x98y\xe2\x80\x9a\xe2\x80\x9az\xe2\x80"
       "\x9b\xe2\x80\x9b.md' -Destination 'C:\\$(x)'"},
  };
  for (const Case& c : cases) EXPECT_EQ(put_back_command(c.copy, c.live, c.system), c.command) << c.command;
}

TEST(ShowChangeCommand, TheShellPutsTheSealedBytesBackWhateverTheName) {
  TempFolder folder;
  // Each name would do something else if it reached the shell bare: split at a space, run touch,
  // end the command at a line break, or match other files.
  for (const std::string name : {"plain.md", "it's here.md", "$(touch pwned).md", "`touch pwned`; x.md",
                                 "a'\"'\"'b\\n.md", "line\nbreak.md", "-dash.md", "*"}) {
    const fs::path copy = folder.path() / "sealed" / name;
    const fs::path live = folder.path() / "live" / name;
    fs::create_directories(copy.parent_path());
    fs::create_directories(live.parent_path());
    std::ofstream(copy, std::ios::binary) << "sealed bytes\n";
    std::ofstream(live, std::ios::binary) << "changed\n";
    // The shell starts in the temporary folder, so a touch that did run would leave its pwned file
    // exactly where the check below looks.
    const ChildResult run = run_program("/bin/sh", {"-c", put_back_command(copy, live, System::other)}, folder.path());
    EXPECT_EQ(run.exit_code, 0) << name << run.err;
    std::ifstream in(live, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "sealed bytes\n") << name;
    EXPECT_FALSE(fs::exists(folder.path() / "pwned")) << name;
    // Both folders go after each name, so a file left by one round can't make the next one pass.
    fs::remove_all(folder.path() / "sealed");
    fs::remove_all(folder.path() / "live");
  }
}

TEST(UnifiedDiff, EmptySidesAndLineEnds) {
  // An empty side is written as 0,0, while a count of one is left out, giving -1 rather than -1,1.
  // Equal sides give an empty string without even the two header lines.
  EXPECT_EQ(unified_diff({"x\n"}, {}, "f", "t"), "--- f\n+++ t\n@@ -1 +0,0 @@\n-x\n");
  EXPECT_EQ(unified_diff({}, {"new\n"}, "f", "t"), "--- f\n+++ t\n@@ -0,0 +1 @@\n+new\n");
  EXPECT_EQ(unified_diff({"same\n"}, {"same\n"}, "f", "t"), "");
  // "\r\n" counts as one line end, a lone "\r" as another, and a last line without an end is kept
  // as it is.
  EXPECT_EQ(lines_keeping_ends("a\r\nb\rc\nd"), (std::vector<std::string>{"a\r\n", "b\r", "c\n", "d"}));
}

}  // namespace
}  // namespace desktop::testing
