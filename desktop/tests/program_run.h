#pragma once
// Runs the built pelorin program (or the tests' helper) as a person would, with HOME set to a
// fresh folder of the test's own, so no test touches the tester's engine or state folder.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/platform/child_process.h"

namespace desktop::testing {

// A fresh empty folder, removed when the value goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The program run with these words, HOME set to home and nothing else of the tester's
// environment but PATH, and the extra settings ("NAME=value") given.
ChildResult run_program(const std::string& program, const std::vector<std::string>& words,
                        const std::filesystem::path& home, const std::string& input = "",
                        const std::vector<std::string>& extra_environment = {});

// The program started in the background with these words, HOME set to home and of the tester's
// environment only PATH and the sanitizers' options, standard input from /dev/null and its
// output to the two files (/dev/null for either when not given), and the extra settings
// ("NAME=value") given, which win over the inherited ones. Its process number, or -1 when it
// could not be started.
pid_t start_program(const std::string& program, const std::vector<std::string>& words,
                    const std::filesystem::path& home, const std::filesystem::path& out = "/dev/null",
                    const std::filesystem::path& err = "/dev/null",
                    const std::vector<std::string>& extra_environment = {});

// Claude Code in home connected to the set-up engine folder as Connect leaves it (the test
// helper's connect-tool), its hooks naming home/bin/pelorin, a script made here and never run.
ChildResult connect_tool_in(const std::filesystem::path& home, const std::filesystem::path& engine);

// A program started with start_program, stopped (SIGTERM, then SIGKILL after ten seconds) and
// waited for when the value goes.
class StartedProgram {
 public:
  explicit StartedProgram(pid_t pid) : pid_(pid) {}
  ~StartedProgram() { stop(); }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  void stop();

 private:
  pid_t pid_;
};

// The file's bytes, or empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);
// The text in single quotes for a POSIX shell.
std::string shell_quoted(const std::string& text);

// Every entry under the folder, as relative paths, sorted.
std::vector<std::string> entries_under(const std::filesystem::path& folder);

}  // namespace desktop::testing
