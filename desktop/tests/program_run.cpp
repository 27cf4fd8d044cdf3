/*
 * Runs child programs for the tests with an environment built from nothing, HOME first, and gives
 * small file and shell helpers to go with them. One path waits for the end: run_program fills a
 * ChildRun for run_child, and connect_tool_in goes through it. The other returns at once:
 * start_program spawns a child with its output sent to files and gives back a process number,
 * which StartedProgram later stops and waits for. file_text can then read those files back.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/store_locks.h"

namespace desktop::testing {

TempFolder::TempFolder() {
  std::random_device random;
  // A name already taken and a failed call both come back false, and either way a new random name
  // is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                      ("desktop-test-" + std::to_string(random()) + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("could not make a temporary folder");
}

TempFolder::~TempFolder() {
  pelorin_testing::remove_locks_of(path_);
  std::error_code ec;
  // The error_code form drops a failed removal instead of throwing it out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

pid_t start_program(const std::string& program, const std::vector<std::string>& words,
                    const std::filesystem::path& home, const std::filesystem::path& out,
                    const std::filesystem::path& err, const std::vector<std::string>& extra_environment) {
  // Every string the child needs is made before it starts.
  std::vector<std::string> all{program};
  all.insert(all.end(), words.begin(), words.end());
  // The extra settings come first: the first of two same names is the one a program reads.
  std::vector<std::string> env{"HOME=" + home.string()};
  env.insert(env.end(), extra_environment.begin(), extra_environment.end());
  for (const char* var : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(var)) env.push_back(std::string(var) + "=" + value);
  }
  std::vector<char*> argv, envp;
  // argv and envp point into the strings of all and env, so neither list may change from here
  // until the spawn. Both must end with a null pointer.
  for (std::string& w : all) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // argv[0] is used as a path, with no search through PATH. On failure the number is set back to
  // -1, which StartedProgram takes as nothing to stop.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

ChildResult run_program(const std::string& program, const std::vector<std::string>& words,
                        const std::filesystem::path& home, const std::string& input,
                        const std::vector<std::string>& extra_environment) {
  ChildRun run;
  run.program.push_back(program);
  run.program.insert(run.program.end(), words.begin(), words.end());
  std::vector<std::string> environment{"HOME=" + home.string()};
  if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
  run.environment = environment;
  run.input = input;
  run.folder = home;
  run.time_limit = std::chrono::seconds(60);
  return run_child(run);
}

ChildResult connect_tool_in(const std::filesystem::path& home, const std::filesystem::path& engine) {
  const std::filesystem::path program = home / "bin" / "pelorin";
  std::filesystem::create_directories(program.parent_path());
  // The unnamed stream closes at the end of this statement, so the script is whole before it is
  // made executable.
  std::ofstream(program, std::ios::binary | std::ios::trunc) << "#!/bin/sh\nexit 0\n";
  ::chmod(program.c_str(), 0755);
  return run_program(DESKTOP_TEST_HELPER, {"connect-tool", engine.string(), home.string(), program.string()}, home);
}

void StartedProgram::stop() {
  // This covers a failed start (-1) and a second call. It also keeps kill from getting 0 or a
  // negative number, which would signal a whole group of processes.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  // With WNOHANG, 0 means the child still runs; its own number means it has ended and been reaped,
  // and -1 is an error. Both of the latter end the loop.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Once reaped, the number may be given to another process, so it is forgotten before the
  // destructor calls stop again.
  pid_ = -1;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  // A file that cannot be opened adds nothing here, so it looks the same to the caller as an empty
  // one.
  bytes << in.rdbuf();
  return bytes.str();
}

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> entries_under(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    found.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
  }
  // Directory iteration has no set order; sorting lets two listings be compared.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace desktop::testing
