#pragma once
// Runs a built program with its streams caught in files, for the tests that drive the programs
// from outside. posix_spawn makes the child without running our code in it: tests run witnesses
// on threads of their own process, and a forked child that allocated could hang on an allocator
// lock one of those threads held at the fork.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace witness::testing {

struct ChildStreams {
  std::filesystem::path out;                 // standard output
  std::optional<std::filesystem::path> err;  // standard error; without it, into `out` too
  bool no_input = false;                     // standard input from /dev/null
};

// Starts the program; its process id, or -1 when it could not be started.
inline pid_t start_child(const std::string& program, const std::vector<std::string>& args,
                         const ChildStreams& streams) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string out = streams.out.string();
  const std::string err = streams.err ? streams.err->string() : std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (streams.err) {
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  } else {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  if (streams.no_input) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// The program's wait status (as waitpid gives it); -1 when it could not be started.
// `kill_after` kills it that long after it started.
inline int run_child(const std::string& program, const std::vector<std::string>& args, const ChildStreams& streams,
                     std::optional<std::chrono::milliseconds> kill_after = {}) {
  const pid_t pid = start_child(program, args, streams);
  if (pid == -1) return -1;
  if (kill_after) {
    std::this_thread::sleep_for(*kill_after);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// The exit code of a program that ended on its own, otherwise -1.
inline int exit_code(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace witness::testing
