// The real program with its real window under a virtual display (Xvfb), over an engine folder
// made by setup in a home folder of the test's own: the page loads and paints, its bridge call
// reaches the program, a second launch asks the running window to open and exits 0, a quiet
// second launch leaves no request, the door's pin request is taken by the expiry turn, and the
// terminate signal quits with the light's closed line. Skipped where the window's object or the
// virtual display is not there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/app/window_library.h"
#include "desktop/pelorin_desktop/app/window_start.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* XVFB = "/usr/bin/Xvfb";

bool wait_until(const std::function<bool()>& holds, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!holds()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Waits up to limit for the process to end; its exit code, or none when it did not end.
std::optional<int> reap(pid_t pid, std::chrono::seconds limit) {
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

TEST(RealWindow, StartsPaintsAnswersASecondLaunchTakesTheDoorsRequestAndQuits) {
  const fs::path program(PELORIN_PROGRAM);
  if (window_library_missing_here(program.parent_path())) GTEST_SKIP() << "the window's object is not built here";
  if (!fs::exists(XVFB)) GTEST_SKIP() << "no virtual display program";
  TempFolder home;
  ASSERT_EQ(run_program(PELORIN_PROGRAM, {"--setup", "--person", "Ana", "--agent", "Bo"}, home.path()).exit_code, 0);
  const fs::path engine = home.path() / ".local/share/pelorin";
  VirtualDisplay screen;
  ASSERT_FALSE(screen.display().empty());
  // The web view's own sandbox cannot start inside a container; the test alone turns it off.
  const std::vector<std::string> settings{"DISPLAY=" + screen.display(), "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"};
  // The web view's script engine stops its threads with signals, which the leak checker's own
  // stop of every thread at exit does not survive: the leak check is off for this one process.
  std::vector<std::string> first_settings = settings;
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  first_settings.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") +
                           "detect_leaks=0");
  const pid_t first =
      start_program(PELORIN_PROGRAM, {}, home.path(), home.path() / "out.txt", home.path() / "err.txt", first_settings);
  ASSERT_GT(first, 0);
  struct EndFirst {
    pid_t pid;
    ~EndFirst() {
      if (::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        reap(pid, std::chrono::seconds(10));
      }
    }
  } end_first{first};

  const fs::path log = engine / "jobs/window.log";
  // The page paints only once its script ran and its call reached the program through the bridge.
  ASSERT_TRUE(wait_until([&] { return text_of(log).find(" the page painted\n") != std::string::npos; },
                         std::chrono::seconds(90)))
      << text_of(log) << text_of(home.path() / "err.txt");
  EXPECT_NE(text_of(log).find(" the window loop is starting\n"), std::string::npos);
  // The web view keeps nothing in the engine folder.
  EXPECT_FALSE(fs::exists(engine / "mediakeys"));
  EXPECT_FALSE(fs::exists(engine / "storage"));

  const ChildResult second = run_program(PELORIN_PROGRAM, {}, home.path(), "", settings);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out, std::string(ASKED_TO_OPEN) + "\n");
  EXPECT_TRUE(wait_until([&] { return !fs::exists(engine / "show.request"); }, std::chrono::seconds(10)));
  const ChildResult quiet = run_program(PELORIN_PROGRAM, {"--background"}, home.path(), "", settings);
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out, std::string(ALREADY_RUNS) + "\n");
  EXPECT_FALSE(fs::exists(engine / "show.request"));

  // The door's pin request, taken at the next expiry turn (every 15 seconds) and answered.
  std::ofstream(engine / "mcp_pin_request.json")
      << R"({"asked_at": "2026-01-01T00:00:00Z", "id": "0123456789abcdef0123456789abcdef", "v": 1})"
      << "\n";
  EXPECT_TRUE(wait_until([&] { return !fs::exists(engine / "mcp_pin_request.json"); }, std::chrono::seconds(30)));
  EXPECT_TRUE(wait_until([&] { return fs::exists(engine / "mcp_pin_answer.json"); }, std::chrono::seconds(60)));

  ASSERT_EQ(::kill(first, SIGTERM), 0);
  EXPECT_EQ(reap(first, std::chrono::seconds(60)), std::optional<int>(0)) << text_of(home.path() / "err.txt");
  const std::string light = text_of(engine / "jobs/light.jsonl");
  EXPECT_NE(light.find(R"("event": "open")"), std::string::npos) << light;
  EXPECT_TRUE(light.ends_with("\"event\": \"closed\"}\n")) << light;
}

}  // namespace
}  // namespace desktop::testing
