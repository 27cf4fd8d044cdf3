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
#include "virtual_display.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(RealWindow, StartsPaintsAnswersASecondLaunchTakesTheDoorsRequestAndQuits) {
  const fs::path program(PELORIN_PROGRAM);
  if (window_library_missing_here(program.parent_path())) GTEST_SKIP() << "the window's object is not built here";
  if (!fs::exists(display::XVFB)) GTEST_SKIP() << "no virtual display program";
  TempFolder home;
  ASSERT_EQ(run_program(PELORIN_PROGRAM, {"--setup", "--person", "Ana", "--agent", "Bo"}, home.path()).exit_code, 0);
  const fs::path engine = home.path() / ".local/share/pelorin";
  display::VirtualDisplay screen;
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
        display::reap(pid, std::chrono::seconds(10));
      }
    }
  } end_first{first};

  const fs::path log = engine / "jobs/window.log";
  // The page paints only once its script ran and its call reached the program through the bridge.
  ASSERT_TRUE(display::wait_until([&] { return text_of(log).find(" the page painted\n") != std::string::npos; },
                                  std::chrono::seconds(90)))
      << text_of(log) << text_of(home.path() / "err.txt");
  EXPECT_NE(text_of(log).find(" the window loop is starting\n"), std::string::npos);
  // The web view keeps nothing in the engine folder.
  EXPECT_FALSE(fs::exists(engine / "mediakeys"));
  EXPECT_FALSE(fs::exists(engine / "storage"));

  const ChildResult second = run_program(PELORIN_PROGRAM, {}, home.path(), "", settings);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out, std::string(ASKED_TO_OPEN) + "\n");
  EXPECT_TRUE(display::wait_until([&] { return !fs::exists(engine / "show.request"); }, std::chrono::seconds(10)));
  const ChildResult quiet = run_program(PELORIN_PROGRAM, {"--background"}, home.path(), "", settings);
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out, std::string(ALREADY_RUNS) + "\n");
  EXPECT_FALSE(fs::exists(engine / "show.request"));

  // The door's pin request, taken at the next expiry turn (every 15 seconds) and answered.
  std::ofstream(engine / "mcp_pin_request.json")
      << R"({"asked_at": "2026-01-01T00:00:00Z", "id": "0123456789abcdef0123456789abcdef", "v": 1})"
      << "\n";
  EXPECT_TRUE(
      display::wait_until([&] { return !fs::exists(engine / "mcp_pin_request.json"); }, std::chrono::seconds(30)));
  EXPECT_TRUE(
      display::wait_until([&] { return fs::exists(engine / "mcp_pin_answer.json"); }, std::chrono::seconds(60)));

  ASSERT_EQ(::kill(first, SIGTERM), 0);
  EXPECT_EQ(display::reap(first, std::chrono::seconds(60)), std::optional<int>(0)) << text_of(home.path() / "err.txt");
  const std::string light = text_of(engine / "jobs/light.jsonl");
  EXPECT_NE(light.find(R"("event": "open")"), std::string::npos) << light;
  EXPECT_TRUE(light.ends_with("\"event\": \"closed\"}\n")) << light;
}

}  // namespace
}  // namespace desktop::testing
