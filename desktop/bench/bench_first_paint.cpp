// The page's first paint in the real window under a virtual display (Xvfb): from the page handed
// to the web view to its page_ready call (sent from the second animation frame), for the real
// page with the theme and fonts put in and its bridge answered by a real controller over a set-up
// engine folder, beside a blank page that says page_ready the same way, in the same web view:
//   first paint, the real page / a blank page: {ratio} (aim: at most 3)
// The window's first show (made with the real page, to its page_ready) is printed beside them.
// Needs the window's object beside the built program and /usr/bin/Xvfb; says so and ends
// otherwise.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/app/window_library.h"
#include "desktop/pelorin_desktop/app/window_object.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "desktop/pelorin_desktop/window/page_html.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* XVFB = "/usr/bin/Xvfb";

// A page with nothing on it that says it painted exactly as the real page does.
constexpr const char* BLANK =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Pelorin</title></head><body><script>"
    "requestAnimationFrame(function () { requestAnimationFrame(function () {"
    " window.pelorin.call('page_ready', []); }); });"
    "</script></body></html>";

// A virtual display on the first free number; its name, or empty.
struct VirtualDisplay {
  pid_t pid = -1;
  std::string name;
  VirtualDisplay() {
    int report[2];
    if (::pipe(report) != 0) return;
    std::vector<std::string> words{XVFB,        "-displayfd", std::to_string(report[1]), "-screen", "0", "1280x800x24",
                                   "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, report[0]);
    if (posix_spawn(&pid, XVFB, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    pollfd wanted{report[0], POLLIN, 0};
    std::string number;
    while (pid > 0 && ::poll(&wanted, 1, 20000) == 1) {
      char c = 0;
      if (::read(report[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    ::close(report[0]);
    if (!number.empty()) name = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
};

// Each page_ready counted, for the runs to wait on.
struct Painted {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
  Clock::time_point last{};

  void note() {
    const std::lock_guard held(lock);
    ++count;
    last = Clock::now();
    changed.notify_all();
  }
  // Waits for the paint after seen; its time, or none after a minute.
  std::optional<Clock::time_point> after(int seen) {
    std::unique_lock held(lock);
    if (!changed.wait_for(held, std::chrono::minutes(1), [&] { return count > seen; })) return std::nullopt;
    return last;
  }
  int now() {
    const std::lock_guard held(lock);
    return count;
  }
};

Painted painted;
desktop::window::WebWindow* shown = nullptr;
std::string real_page;

void paint(benchmark::State& state, std::string_view name, const std::string& html) {
  desktop_bench::timed_or_failed(state, name, [&]() -> std::string {
    const int seen = painted.now();
    const Clock::time_point began = Clock::now();
    shown->load_html(html);
    const std::optional<Clock::time_point> ready = painted.after(seen);
    if (!ready) return "the page never said it painted";
    desktop_bench::keep(std::string(name) + " seconds", std::chrono::duration<double>(*ready - began).count());
    return {};
  });
}

void BM_BlankPage(benchmark::State& state) { paint(state, "blank", BLANK); }
void BM_RealPage(benchmark::State& state) { paint(state, "real", real_page); }

BENCHMARK(BM_BlankPage)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPage)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const fs::path program_folder = fs::path(PELORIN_PROGRAM).parent_path();
  if (!fs::exists(program_folder / desktop::WINDOW_OBJECT) || !fs::exists(XVFB)) {
    std::printf("skipped: the window's object or Xvfb is not here\n");
    return 0;
  }
  VirtualDisplay display;
  if (display.name.empty()) {
    std::fprintf(stderr, "the virtual display did not start\n");
    return 1;
  }
  ::setenv("DISPLAY", display.name.c_str(), 1);
  // The web view's own sandbox cannot start inside a container; the benchmark alone turns it off.
  ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);

  const fs::path top = desktop_bench::made_folder("pelorin-paint-bench");
  int code = 0;
  {
    desktop::Engine engine(top / "engine", desktop::EngineSettings{.keeps_answers = true});
    fs::create_directories(top / "engine");
    desktop::setup(engine, {.person = "Ana", .agent = "Bo"});
    desktop::Controller controller(desktop::ControllerInputs{.engine = {&engine, ""}, .home = top});
    desktop::window::Api api(controller);
    real_page = desktop::window::page_html(program_folder / "web");

    std::string why;
    desktop::window::WindowSystem* system = desktop::load_window_system(program_folder / desktop::WINDOW_OBJECT, why);
    if (system == nullptr) {
      std::fprintf(stderr, "the window did not load: %s\n", why.c_str());
      return 1;
    }
    desktop::window::WindowEvents events;
    events.call = [&api](std::string request, std::function<void(std::string)> reply) {
      const nlohmann::json parsed = nlohmann::json::parse(request, nullptr, false);
      if (parsed.is_object() && parsed.value("op", "") == "page_ready") painted.note();
      api.start_thread("pelorin-bridge-call", [&api, request = std::move(request), reply = std::move(reply)] {
        reply(api.call_text(request));
      });
    };
    desktop::window::WindowSpec spec;
    spec.html = real_page;
    const Clock::time_point made = Clock::now();
    std::unique_ptr<desktop::window::WebWindow> window = system->create(spec, std::move(events));
    shown = window.get();
    std::thread runs;
    system->run([&] {
      runs = std::thread([&] {
        if (const std::optional<Clock::time_point> first = painted.after(0)) {
          std::printf("the window's first show, to page_ready: %.1f ms\n",
                      std::chrono::duration<double, std::milli>(*first - made).count());
          desktop_bench::run_benchmarks(argc, argv);
          desktop_bench::print_ratio("first paint, the real page / a blank page", desktop_bench::median("real seconds"),
                                     desktop_bench::median("blank seconds"), "at most 3");
          std::printf("first paint: the real page %.1f ms, a blank page %.1f ms\n",
                      desktop_bench::median("real seconds") * 1e3, desktop_bench::median("blank seconds") * 1e3);
        } else {
          std::fprintf(stderr, "the window's page never said it painted\n");
          code = 1;
        }
        window->destroy();
        system->quit();
      });
    });
    runs.join();
  }
  std::error_code ec;
  fs::remove_all(top, ec);
  return code;
}
