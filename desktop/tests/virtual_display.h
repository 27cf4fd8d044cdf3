#pragma once
// A virtual display (Xvfb) of a test's own for the whole-program tests of the window, with the
// waits they share: a condition with a deadline and a child process's end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace desktop::testing::display {

using Clock = std::chrono::steady_clock;

inline constexpr const char* XVFB = "/usr/bin/Xvfb";

inline bool wait_until(const std::function<bool()>& holds, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!holds()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Waits up to limit for the process to end; its exit code, or none when it did not end.
inline std::optional<int> reap(pid_t pid, std::chrono::seconds limit) {
  std::optional<int> code;
  wait_until(
      [&] {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit);
  return code;
}

// A virtual display of its own, on the first free number, ended with the test.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int report[2];
    if (::pipe(report) != 0) return;
    const std::string fd = std::to_string(report[1]);
    std::vector<std::string> words{XVFB, "-displayfd", fd, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, report[0]);
    if (posix_spawn(&pid_, XVFB, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    pollfd wanted{report[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&wanted, 1, 20000) == 1) {
      char c = 0;
      if (::read(report[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    ::close(report[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!reap(pid_, std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      reap(pid_, std::chrono::seconds(10));
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace desktop::testing::display
