// The five hook command lines: run through a POSIX shell from install folders holding the
// characters a shell acts on, each starts exactly the program with exactly its tail's words.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/hook_commands.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/tests/program_run.h"

namespace desktop::connect {
namespace {

namespace fs = std::filesystem;
using desktop::testing::TempFolder;

// Checks that the hook command lines built from a program's path keep that path and their own
// words intact. The POSIX case installs a stub under awkward folder names, runs each line with
// run_child through /bin/sh, and reads back from a shared record file the words the stub received.
// The other cases compare built strings directly, for the running program and for Windows paths. A
// record that is not there reads as an empty string.
std::string read_words_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HookCommands, EachLineStartsTheProgramWithItsTailThroughAShell) {
  TempFolder top;
  const fs::path record = top.path() / "words.txt";
  // Two of these names would create a file called marker if the shell ran them. The lines run with
  // top as their folder, so that is where the check after the loop looks.
  const std::string folders[] = {"with blank",  "$(touch marker)", "back`touch marker`quote",      "double\"quote",
                                 "back\\slash", "single'quote",    "all $HOME ` \" \\ ' ; & | * ?"};
  for (const std::string& name : folders) {
    const fs::path program = top.path() / name / "pelorin";
    fs::create_directories(program.parent_path());
    {
      // The inner scope closes the stub before it is run: until then its text may sit unwritten in
      // the buffer, and Linux refuses to execute a file still open for writing.
      std::ofstream stub(program);
      // The stub writes its own path and then each argument on a line of its own, so a split or
      // expanded path shows up as different lines.
      stub << "#!/bin/sh\nfor word in \"$0\" \"$@\"; do printf '%s\\n' \"$word\"; done > '" << record.string() << "'\n";
    }
    ::chmod(program.c_str(), 0755);
    const OwnProgram own{program, System::other};
    const std::pair<std::string, std::string> lines[] = {
        {wake_command(own), "lifecycle\nstart\n--hook\n"},
        {check_command(own), "check-text\n--hook\n"},
        {lifecycle_command(own, "compact"), "lifecycle\ncompact\n--hook\n"},
        {lifecycle_command(own, "end"), "lifecycle\nend\n--hook\n"},
        {outside_read_command(own), "outside-read\n--hook\n"},
    };
    for (const auto& [line, words] : lines) {
      // The lines differ only in their tails.
      EXPECT_TRUE(line.starts_with(self_command(own) + " ")) << line;
      // Without this, a line that started nothing would be compared with the record of the run
      // before it.
      fs::remove(record);
      ChildRun shell;
      shell.program = {"/bin/sh", "-c", line};
      shell.folder = top.path();
      const ChildResult run = run_child(shell);
      EXPECT_EQ(run.exit_code, 0) << line << run.err;
      EXPECT_EQ(read_words_file(record), program.string() + "\n" + words) << line;
    }
    EXPECT_FALSE(fs::exists(top.path() / "marker")) << name;
  }
  // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped quote
  // added, and the quoting opened again: 'a' then \' then 'b'.
  EXPECT_EQ(shell_single_quoted("a'b"), "'a'\\''b'");
}

TEST(HookCommands, TheRunningProgramIsThisProcesssOwnFile) {
  const OwnProgram own = running_program();
  // On Linux this link leads to the running executable; canonical resolves it to an absolute path
  // without links.
  EXPECT_EQ(own.path, fs::canonical("/proc/self/exe"));
  EXPECT_EQ(wake_command(own), shell_single_quoted(own.path.string()) + " lifecycle start --hook");
}

TEST(HookCommands, WindowsPathsInDoubleQuotesWithForwardSlashesOrRefused) {
  const OwnProgram plain{"C:\\Program Files\\Pelorin\\pelorin.exe", System::windows};
  EXPECT_EQ(self_command(plain), "\"C:/Program Files/Pelorin/pelorin.exe\"");
  EXPECT_EQ(check_command(plain), "\"C:/Program Files/Pelorin/pelorin.exe\" check-text --hook");
  // A path already written with forward slashes comes out the same, apart from the added quotes.
  EXPECT_EQ(self_command({"C:/Program Files/Pelorin/pelorin.exe", System::windows}),
            "\"C:/Program Files/Pelorin/pelorin.exe\"");
  // Double quotes do not stop a POSIX shell from acting on $, a backtick or a double quote, so
  // such paths are refused, not escaped. For "%" the message names the folder
  // C:/Users/a%b/Pelorin, with slashes already turned and the file name left off.
  for (const char c : std::string("$`\"%!")) {
    const OwnProgram bad{std::string("C:\\Users\\a") + c + "b\\Pelorin\\pelorin.exe", System::windows};
    try {
      outside_read_command(bad);
      // ADD_FAILURE records the miss without leaving the test, so the remaining characters are
      // still tried.
      ADD_FAILURE() << c;
    } catch (const ConnectError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("the program's folder C:/Users/a") + c + "b/Pelorin holds " + c +
                                           ", which the agent tool's shell would read as a command; install Pelorin "
                                           "in a folder without it");
    }
  }
}

}  // namespace
}  // namespace desktop::connect
