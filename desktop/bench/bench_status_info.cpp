// The window's status record as the window asks for it while the watcher runs (fresh false: the
// board's status, not a new check), on a typical set-up engine folder (10,000 rows over 200
// notes, no agent connected yet, so the light is the grey that asks to connect one), beside two
// floors measured in the same run:
//   status record / its steps called alone: {ratio}
//   status record / the reads it must make: {ratio}
// Its steps: the board's status and the guard's kept compare; whether the folder is set up
// (engine.json read); the pin settings; the words and the ring; the scope lines (the sealed
// rows and the newest pin); the template note (the newest row on INSTRUCTIONS.md). The second
// floor leaves out everything but the files those steps look at: engine.json read whole, and one
// status each of pinning.json, the ledger, AGENTS.md and INSTRUCTIONS.md.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_green_notes.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/scope/engine_scope.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/setup/spine_carry.h"
#include "desktop/pelorin_desktop/words/ring_words.h"
#include "desktop/pelorin_desktop/words/status_words.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 10'000;
constexpr int kNotes = 200;

// Set up as setup leaves it, then the rows appended through the seal store's own steps, each
// note's newest bytes also live, and the head saved beside the store.
struct EngineFolder {
  fs::path top = desktop_bench::made_folder("pelorin-status-bench");
  fs::path root = top / "engine";
  fs::path home = top / "home";
  desktop::Engine on{root};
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

EngineFolder* engine = nullptr;
desktop::Controller* controller = nullptr;

void BM_StatusRecord(benchmark::State& state) {
  desktop_bench::timed(state, "record", [] { benchmark::DoNotOptimize(controller->status_info(false)); });
}

// The same steps, each called alone, with nothing gathered into a record.
void BM_ItsSteps(benchmark::State& state) {
  desktop_bench::timed(state, "steps", [] {
    const desktop::Status status = controller->board().status();
    benchmark::DoNotOptimize(controller->guard_view());
    benchmark::DoNotOptimize(desktop::read_config(engine->on));
    benchmark::DoNotOptimize(desktop::pins::read_settings(engine->on));
    const auto now = std::chrono::system_clock::now();
    const desktop::words::Words said = desktop::words::words(status, {.checked = now, .now = now});
    benchmark::DoNotOptimize(desktop::words::ring(status, false, std::nullopt, now, said.headline));
    benchmark::DoNotOptimize(desktop::scope::text(engine->on));
    benchmark::DoNotOptimize(desktop::template_note(engine->on));
  });
}

// The files those steps look at, and nothing more.
void BM_ItsReads(benchmark::State& state) {
  const fs::path looked[] = {engine->root / "pinning.json", engine->root / "sealed" / "ledger.jsonl",
                             engine->root / "AGENTS.md", engine->root / "INSTRUCTIONS.md"};
  desktop_bench::timed(state, "reads", [&] {
    std::ifstream config(engine->root / "engine.json", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(bytes);
    struct stat st {};
    for (const fs::path& path : looked) benchmark::DoNotOptimize(::lstat(path.c_str(), &st));
  });
}

BENCHMARK(BM_ItsReads)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ItsSteps)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusRecord)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  EngineFolder engine_folder;
  engine = &engine_folder;
  desktop::ControllerInputs inputs{.engine = {&engine_folder.on, ""}, .home = engine_folder.home};
  desktop::Controller watching(std::move(inputs));
  controller = &watching;
  // The watcher's first minute judges at once; no other turn comes within the run.
  const std::string before = watching.board().status().line();
  watching.start_watcher({.poll_seconds = 3600, .verify_seconds = 3600});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (watching.board().status().line() == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!watching.watched_here()) {
    std::fprintf(stderr, "the watcher did not judge the folder\n");
    return 1;
  }
  std::printf("the light read from the board: %s\n", watching.board().status().line().c_str());
  desktop_bench::run_benchmarks(argc, argv);
  watching.stop_watcher(25);
  const double record = desktop_bench::median("record");
  std::printf("%d rows over %d notes\n", kRows, kNotes);
  desktop_bench::print_ratio("status record / its steps called alone", record, desktop_bench::median("steps"));
  desktop_bench::print_ratio("status record / the reads it must make", record, desktop_bench::median("reads"));
  return 0;
}
