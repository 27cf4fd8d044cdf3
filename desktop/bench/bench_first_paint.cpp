// The page's first paint in the real window under a virtual display (Xvfb): from the page handed
// to the web view to its page_ready call (sent from the second animation frame), for the real
// page with the theme and fonts put in and its bridge answered by a real controller over a set-up
// engine folder, beside a blank page that says page_ready the same way, in the same web view:
//   first paint, the real page / a blank page: {ratio} (aim: at most 3)
// The window's first show (made with the real page, to its page_ready) is printed beside them.
// The first-run tour's first screen: the same real page, from its handing over to the second
// animation frame after the tour's step is drawn, which waits for the page's fresh status call
// and its `tour` call to be answered (the engine folder has no tour.json, so the tour shows),
// beside the Home page's first paint above, in the same run:
//   the tour's first screen / the Home page's first paint: {ratio} (aim: at most 1.2)
// The page's script holds only the digest of its own one script, so the watch for the tour's
// step is put in by the web view's own script call, at the load's page_ready (a step already drawn
// by then is seen at once).
// Needs the window's object beside the built program and /usr/bin/Xvfb; says so and ends
// otherwise.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// The bench's own call, answered by the bench and never handed to the bridge: the tour's step is
// on screen.
constexpr const char* TOUR_PAINTED = "bench_tour_painted";
// Watches the tour's area for its step; once the step is in the page, says so from the second
// animation frame after, as the page's own page_ready does from its start.
constexpr const char* TOUR_WATCH =
    "(function () {"
    " var area = document.getElementById('firstrun');"
    " var told = false;"
    " function look() {"
    "  var card = area.querySelector('[data-step]');"
    "  if (!card || told) return;"
    "  told = true;"
    "  watch.disconnect();"
    "  requestAnimationFrame(function () { requestAnimationFrame(function () {"
    "   window.pelorin.call('bench_tour_painted', [card.getAttribute('data-step')]); }); });"
    " }"
    " var watch = new MutationObserver(look);"
    " watch.observe(area, {childList: true, subtree: true, attributes: true});"
    " look();"
    "})();";

// Set while a tour run waits for its load's page_ready, to put the watch in.
std::atomic<bool> watch_wanted{false};
Painted tour_painted;
std::mutex step_lock;
std::string tour_step;

// What the tour's first screen waits on besides the paint, timed in the bridge during the tour
// runs: the page's fresh status call and its `tour` call, each from request to answer.
struct CallTimes {
  std::mutex lock;
  bool on = false;
  std::vector<double> status;
  std::vector<double> tour;

  void note(const std::string& op, const nlohmann::json& args, double seconds) {
    const std::lock_guard held(lock);
    if (!on) return;
    if (op == "tour") tour.push_back(seconds);
    if (op == "status" && args.is_array() && !args.empty() && args[0] == true) status.push_back(seconds);
  }
};
CallTimes call_times;

double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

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

// The real page to the tour's first screen; the Home page's paint of the same load is kept too.
void BM_TourFirstScreen(benchmark::State& state) {
  desktop_bench::timed_or_failed(state, "tour", [&]() -> std::string {
    const int seen = painted.now();
    const int tours = tour_painted.now();
    watch_wanted = true;
    {
      const std::lock_guard held(call_times.lock);
      call_times.on = true;
    }
    const Clock::time_point began = Clock::now();
    shown->load_html(real_page);
    const std::optional<Clock::time_point> home = painted.after(seen);
    if (!home) return "the page never said it painted";
    const std::optional<Clock::time_point> tour = tour_painted.after(tours);
    if (!tour) return "the tour's first screen never showed";
    desktop_bench::keep("tour seconds", std::chrono::duration<double>(*tour - began).count());
    desktop_bench::keep("tour load home seconds", std::chrono::duration<double>(*home - began).count());
    return {};
  });
}

BENCHMARK(BM_BlankPage)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPage)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TourFirstScreen)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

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
      std::string op = parsed.is_object() ? parsed.value("op", "") : "";
      if (op == TOUR_PAINTED) {
        {
          const std::lock_guard held(step_lock);
          const nlohmann::json args = parsed.value("args", nlohmann::json::array());
          tour_step = !args.empty() && args[0].is_string() ? args[0].get<std::string>() : "";
        }
        tour_painted.note();
        reply(R"({"ok": true})");
        return;
      }
      if (op == "page_ready") {
        // The new page's own call: only now is the watch sure to land in it, not in the page
        // it replaces.
        if (watch_wanted.exchange(false)) shown->run_script(TOUR_WATCH);
        painted.note();
      }
      nlohmann::json args = parsed.is_object() ? parsed.value("args", nlohmann::json()) : nlohmann::json();
      api.start_thread("pelorin-bridge-call", [&api, request = std::move(request), reply = std::move(reply),
                                               op = std::move(op), args = std::move(args)] {
        const Clock::time_point began = Clock::now();
        std::string answer = api.call_text(request);
        call_times.note(op, args, std::chrono::duration<double>(Clock::now() - began).count());
        reply(std::move(answer));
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
          {
            const std::lock_guard held(step_lock);
            std::printf("the tour showed: %s\n", tour_step.empty() ? "nothing" : ("step " + tour_step).c_str());
          }
          desktop_bench::print_ratio("the tour's first screen / the Home page's first paint",
                                     desktop_bench::median("tour seconds"), desktop_bench::median("real seconds"),
                                     "at most 1.2");
          desktop_bench::print_ratio("the tour's first screen / the Home page's first paint of the same load",
                                     desktop_bench::median("tour seconds"),
                                     desktop_bench::median("tour load home seconds"));
          std::printf("the tour's first screen: %.1f ms; the Home page's first paint of the same load: %.1f ms\n",
                      desktop_bench::median("tour seconds") * 1e3,
                      desktop_bench::median("tour load home seconds") * 1e3);
          {
            const std::lock_guard held(call_times.lock);
            call_times.on = false;
            std::printf("in the tour runs, the page's fresh status call: %.1f ms; its tour call: %.1f ms\n",
                        median_of(call_times.status) * 1e3, median_of(call_times.tour) * 1e3);
          }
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
