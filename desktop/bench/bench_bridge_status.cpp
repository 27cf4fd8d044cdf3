// The page's status call through the bridge as the window hands it over (the request's text in,
// the record's text out), on a typical set-up engine folder (10,000 rows over 200 notes, no
// agent connected yet) while the watcher runs here, beside the controller's check alone:
//   status through the bridge, fresh / the controller's check alone: {ratio} (aim: at most 1.2)
//   status through the bridge, fresh / the controller's status record alone, fresh: {ratio}
//   status through the bridge, fresh / the controller's refresh alone: {ratio}
//   status through the bridge, read from the board: {ms} (aim: at most 5 ms)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_green_notes.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 10'000;
constexpr int kNotes = 200;

// Set up as setup leaves it, then the rows appended through the seal store's own steps, each
// note's newest bytes also live, and the head saved beside the store.
struct EngineFolder {
  fs::path top = desktop_bench::made_folder("pelorin-bridge-bench");
  fs::path root = top / "engine";
  fs::path home = top / "home";
  desktop::Engine on{root, desktop::EngineSettings{.keeps_answers = true}};
  EngineFolder() {
    fs::create_directories(root);
    fs::create_directories(home);
    desktop::setup(on, {.person = "Ana", .agent = "Bo"});
    desktop_bench::fill_green_notes(on, kRows, kNotes);
    desktop_bench::write_back_all();
  }
  ~EngineFolder() {
    std::error_code ec;
    fs::remove_all(top, ec);
  }
};

desktop::Controller* controller = nullptr;
desktop::window::Api* api = nullptr;

void BM_Check(benchmark::State& state) {
  desktop_bench::timed(state, "check", [] { benchmark::DoNotOptimize(controller->check()); });
}

void BM_StatusFresh(benchmark::State& state) {
  desktop_bench::timed(state, "fresh",
                       [] { benchmark::DoNotOptimize(api->call_text(R"({"op": "status", "args": [null]})")); });
}

// What a fresh record must run before it reads anything: the seal pass reading every byte, the
// guard's look and the check, the board set to the answer. The check alone leaves out the pass.
void BM_Refresh(benchmark::State& state) {
  desktop_bench::timed(state, "refresh", [] { benchmark::DoNotOptimize(controller->refresh()); });
}

// The controller's own status record, fresh, with no bridge around it: what the bridge adds.
void BM_StatusRecordAlone(benchmark::State& state) {
  desktop_bench::timed(state, "record", [] { benchmark::DoNotOptimize(controller->status_info(true)); });
}

void BM_StatusFromBoard(benchmark::State& state) {
  desktop_bench::timed(state, "board",
                       [] { benchmark::DoNotOptimize(api->call_text(R"({"op": "status", "args": [false]})")); });
}

BENCHMARK(BM_Check)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusFresh)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusRecordAlone)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusFromBoard)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  EngineFolder engine_folder;
  desktop::ControllerInputs inputs{.engine = {&engine_folder.on, ""}, .home = engine_folder.home};
  desktop::Controller watching(std::move(inputs));
  controller = &watching;
  desktop::window::Api bridge(watching);
  api = &bridge;
  // The watcher's first minute judges at once; no other turn comes within the run, and each
  // fresh call sets the board again, so the board stays the one the page reads.
  watching.set_watching_here(true);
  const std::string before = watching.board().status().line();
  watching.start_watcher({.poll_seconds = 3600, .verify_seconds = 3600});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (watching.board().status().line() == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!watching.watched_here()) {
    std::fprintf(stderr, "the watcher did not judge the folder\n");
    return 1;
  }
  std::printf("the light: %s\n", watching.board().status().line().c_str());
  desktop_bench::run_benchmarks(argc, argv);
  watching.stop_watcher(25);
  std::printf("%d rows over %d notes\n", kRows, kNotes);
  desktop_bench::print_ratio("status through the bridge, fresh / the controller's check alone",
                             desktop_bench::median("fresh"), desktop_bench::median("check"), "at most 1.2");
  desktop_bench::print_ratio("status through the bridge, fresh / the controller's status record alone, fresh",
                             desktop_bench::median("fresh"), desktop_bench::median("record"));
  desktop_bench::print_ratio("status through the bridge, fresh / the controller's refresh alone",
                             desktop_bench::median("fresh"), desktop_bench::median("refresh"));
  std::printf("status through the bridge, fresh: %.2f ms; the controller's check alone: %.2f ms\n",
              desktop_bench::median("fresh") * 1e3, desktop_bench::median("check") * 1e3);
  std::printf("status through the bridge, read from the board: %.3f ms (aim: at most 5 ms)\n",
              desktop_bench::median("board") * 1e3);
  return 0;
}
