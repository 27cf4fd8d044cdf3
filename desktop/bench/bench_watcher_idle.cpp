// The watcher's idle poll over a set-up engine folder of 10,000 unchanged files (each equal to
// its sealed copy, 100 folders of 100 under memory/, as the walk's own benchmark lays them out):
// the quick seal pass alone beside the quick walk of the same folder, and the controller's whole
// quiet poll (the pass, the backup's check with backups on and a young backup, the trim's check,
// the guard's quick look) beside one status of every entry under the engine folder, all measured
// in the same run:
//   quick pass / quick walk: {ratio} (aim: at most 1.2)
//   quiet poll, backups on / status of each entry: {ratio} (aim: at most 1.5)
//   quiet poll, backups off / status of each entry: {ratio} (the backup's check's share)
// Neither the pass nor the poll may read a file's bytes, the pass may check no store, and the
// poll may make no backup: the run stops with an error when one does. The 10,000 copies are put
// in place directly, since a pass with nothing changed reads no row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10'000;

void put_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder set up as setup leaves it, with a backup folder picked and one backup made, then the
// 10,000 files; a home folder of its own beside it.
struct EngineFolder {
  fs::path top = desktop_bench::made_folder("pelorin-idle-bench");
  fs::path root = top / "engine";
  fs::path home = top / "home";
  std::vector<fs::path> entries;  // every path under the engine folder, for the floor
  desktop::Engine on{root};
  EngineFolder() {
    fs::create_directories(root);
    fs::create_directories(home);
    desktop::setup(on, {.person = "Ana", .agent = "Bo"});
    fs::create_directories(top / "backups");
    desktop::backup::save_settings(on, (top / "backups").string(), std::nullopt, home);
    const desktop::backup::BackupResult made = desktop::backup::back_up(on, std::chrono::system_clock::now());
    if (!made.ok || desktop::backup::due(on, false, std::chrono::system_clock::now())) {
      std::fprintf(stderr, "the first backup did not take (%s): one would be due at every poll\n", made.error.c_str());
      std::exit(1);
    }
    for (int i = 0; i < kFiles; ++i) {
      const std::string rel = "memory/topic-" + std::to_string(i / 100) + "/fact-" + std::to_string(i) + ".md";
      const std::string bytes = "fact " + std::to_string(i) + "\n";
      put_file(root / rel, bytes);
      put_file(root / "sealed/notes" / rel, bytes);
    }
    entries = desktop_bench::entries_under(root);
    // A look is trusted only once the file is more than two seconds old.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }
  ~EngineFolder() {
    std::error_code ec;
    fs::remove_all(top, ec);
  }
};

EngineFolder* engine = nullptr;

void BM_QuickWalk(benchmark::State& state) {
  desktop::SeenMap seen;
  desktop::FullRead minute = desktop::full_read_slice(3);
  auto walk = [&] {
    desktop::ChangeQuery query;
    query.seen = &seen;
    query.quick = true;
    query.full = &minute;
    return desktop::changed_files(engine->on, query);
  };
  walk();  // the minute's first look reads its slice in full and keeps every look
  const std::uint64_t reads = desktop::whole_reads(engine->on);
  desktop_bench::timed(state, "walk", [&] { benchmark::DoNotOptimize(walk()); });
  if (desktop::whole_reads(engine->on) != reads) state.SkipWithError("the quick walk read a file's bytes");
}

void BM_QuickPass(benchmark::State& state) {
  desktop::SeenMap seen;
  desktop::Settled settled;
  desktop::Burst burst;
  desktop::FullRead minute = desktop::full_read_slice(3);
  int checks = 0;
  desktop::PassArgs args;
  args.settled = &settled;
  args.seen = &seen;
  args.quick = true;
  args.full = &minute;
  args.burst = &burst;
  args.store_check = [&](desktop::Engine&) -> std::optional<std::string> {
    ++checks;
    return std::nullopt;
  };
  desktop::seal_changes(engine->on, args);  // the same first look
  const std::uint64_t reads = desktop::whole_reads(engine->on);
  desktop_bench::timed(state, "pass", [&] {
    const desktop::SealPass pass = desktop::seal_changes(engine->on, args);
    if (!pass.sealed.empty() || !pass.waiting.empty() || pass.blocked) state.SkipWithError("the pass found a change");
  });
  if (desktop::whole_reads(engine->on) != reads) state.SkipWithError("the quick pass read a file's bytes");
  if (checks != 0) state.SkipWithError("the quick pass checked the store");
}

void BM_StatusOfEachEntry(benchmark::State& state) {
  desktop_bench::timed(state, "floor",
                       [] { benchmark::DoNotOptimize(desktop_bench::status_of_each(engine->entries)); });
}

// The backups made so far: the backup rows of the ledger.
std::size_t backup_rows() {
  std::ifstream ledger(engine->root / "sealed" / "ledger.jsonl", std::ios::binary);
  std::size_t rows = 0;
  for (std::string line; std::getline(ledger, line);) rows += line.find("\"by\":\"backup\"") != std::string::npos;
  return rows;
}

// The controller's poll, each one a real pass (the monotonic clock moved past the idle wait), as
// the watcher makes one every few seconds while anything changed in the last five polls.
void quiet_polls(benchmark::State& state, bool backups, std::string_view name) {
  double mono = 1000;
  desktop::ControllerInputs inputs{
      .engine = {&engine->on, ""}, .home = engine->home, .monotonic = [&mono] { return mono; }};
  desktop::Controller controller(std::move(inputs));
  controller.set_watching_here(true);
  controller.backups = backups;
  // The look at the start and the first pass read every file; the first polls judge.
  for (int i = 0; i < 3; ++i) {
    mono += 20;
    controller.poll();
  }
  const std::uint64_t reads = desktop::whole_reads(engine->on);
  const std::size_t made = backup_rows();
  desktop_bench::timed(state, name, [&] {
    mono += 20;
    benchmark::DoNotOptimize(controller.poll());
  });
  if (desktop::whole_reads(engine->on) != reads) state.SkipWithError("the quiet poll read a file's bytes");
  if (backup_rows() != made) state.SkipWithError("the quiet poll made a backup");
}

void BM_QuietPoll(benchmark::State& state) { quiet_polls(state, true, "poll"); }
void BM_QuietPollWithoutBackups(benchmark::State& state) { quiet_polls(state, false, "poll, no backups"); }

BENCHMARK(BM_QuickWalk)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickPass)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusOfEachEntry)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuietPoll)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuietPollWithoutBackups)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  EngineFolder engine_folder;
  engine = &engine_folder;
  desktop_bench::run_benchmarks(argc, argv);
  const double walk = desktop_bench::median("walk"), pass = desktop_bench::median("pass");
  const double floor = desktop_bench::median("floor"), poll = desktop_bench::median("poll");
  const double bare_poll = desktop_bench::median("poll, no backups");
  std::printf("%d unchanged engine files and their copies\n", kFiles);
  desktop_bench::print_ratio("quick pass / quick walk", pass, walk, "at most 1.2");
  desktop_bench::print_ratio("quiet poll, backups on / status of each entry", poll, floor, "at most 1.5");
  desktop_bench::print_ratio("quiet poll, backups off / status of each entry", bare_poll, floor);
  return 0;
}
