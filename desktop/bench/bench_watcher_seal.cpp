// The watcher's seal of one change: the quick pass that finds one small changed file, whose
// bytes held still since the pass before, and seals it, over an engine folder of 1,000
// unchanged files; beside its floor measured in the same run, the quick pass of the same
// folder with nothing changed plus the bare writes and syncs one seal cannot do without:
//   seal of one change / (idle pass + sync floor), timed turn by turn: {ratio} (aim: at most 1.3)
// (the idle pass and the floors timed just before the seal and again just after it in each turn,
// the ratio taken in each turn and its median the figure), and the same ratio over the blocks of
// runs timed one after the other, beside it;
// and the share of the seal spent in the full store check the pass makes before it seals, beside
// the same check of a store nothing changed since, which is given its last clean answer again.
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
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"
#include "seal/platform/append_open.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1'000;

int turn = 0;

void put_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The folder for an engine, and the files sealed into it through that engine.
fs::path engine_folder(const char* name) {
  const fs::path root = desktop_bench::made_folder(std::string("pelorin-seal-bench-") + name);
  fs::create_directories(root / "sealed/notes");
  return root;
}
void seal_files(desktop::Engine& engine) {
  const fs::path& root = engine.root();
  // Each file sealed with its own row, so the store checks out before the seal.
  for (int i = 0; i < kFiles; ++i) {
    const std::string rel = "notes/topic-" + std::to_string(i / 100) + "/fact-" + std::to_string(i) + ".md";
    const std::string bytes = "fact " + std::to_string(i) + "\n";
    put_file(root / rel, bytes);
    desktop::seal_file(engine, rel, bytes, "setup");
  }
}

struct Pass {
  desktop::SeenMap seen;
  desktop::Settled settled;
  desktop::Burst burst;
  desktop::PassArgs args;
  Pass() {
    args.settled = &settled;
    args.seen = &seen;
    args.quick = true;
    args.burst = &burst;
  }
  desktop::SealPass run(desktop::Engine& engine) { return desktop::seal_changes(engine, args); }
};

// The engines the program's entry makes: one per folder, for the whole run.
desktop::Engine* sealing = nullptr;
desktop::Engine* idle_engine = nullptr;
fs::path sealing_root;
fs::path idle_root;

void BM_IdlePass(benchmark::State& state) {
  Pass pass;
  pass.run(*idle_engine);  // the first look keeps every look
  desktop_bench::timed(state, "idle", [&] {
    const desktop::SealPass answer = pass.run(*idle_engine);
    if (!answer.sealed.empty() || !answer.waiting.empty() || answer.blocked) state.SkipWithError("changed");
  });
}

// What one seal must write and sync: the pending marker, the copy and its folder, the row, the
// saved head, and the marker removed.
void BM_SyncFloor(benchmark::State& state) {
  const fs::path root = idle_root / "floor";
  fs::create_directories(root / "sealed/notes");
  desktop_bench::timed(state, "floor",
                       [&] { desktop_bench::one_seal_floor(root, "note " + std::to_string(++turn) + "\n"); });
  fs::remove_all(root);
}

void BM_SealOneChange(benchmark::State& state) {
  Pass pass;
  pass.run(*sealing);
  // The change, and the pass that first sees it (it waits to settle), untimed before each run.
  const auto change = [&] {
    put_file(sealing_root / "notes/today.md", "note " + std::to_string(++turn) + "\n");
    const desktop::SealPass first = pass.run(*sealing);
    if (first.waiting.empty()) state.SkipWithError("the first pass did not see the change");
  };
  change();
  desktop_bench::timed(
      state, "seal",
      [&] {
        const desktop::SealPass answer = pass.run(*sealing);
        if (answer.sealed.size() != 1) state.SkipWithError("the pass did not seal the change");
      },
      change);
}

// Not in the floor: the full store check a pass makes before it seals, over a store one row
// past the last check (a seal, untimed, after each run); printed as its share of the seal.
void BM_StoreCheck(benchmark::State& state) {
  const fs::path root = idle_root;
  const auto seal_one = [&] {
    const std::string bytes = "check " + std::to_string(++turn) + "\n";
    put_file(root / "notes/checked.md", bytes);
    desktop::seal_file(*idle_engine, "notes/checked.md", bytes, "watcher");
  };
  seal_one();
  desktop_bench::timed(
      state, "check",
      [&] {
        if (desktop::store_problem(*idle_engine)) state.SkipWithError("the store does not check out");
      },
      seal_one);
}

// The same check again over a store nothing changed since: its last clean answer given again.
void BM_StoreCheckAgain(benchmark::State& state) {
  if (desktop::store_problem(*idle_engine)) state.SkipWithError("the store does not check out");
  desktop_bench::timed(state, "again", [&] {
    if (desktop::store_problem(*idle_engine)) state.SkipWithError("the store does not check out");
  });
}

// The idle pass, the two floors and the seal timed one after the other in each turn, so a load
// that comes and goes on the machine falls on all alike. The second floor makes every sync the
// seal's own order makes: the old version kept in versions/ and the folder synced after the
// marker, which the sync floor above leaves out.
void BM_SealBesideFloors(benchmark::State& state) {
  Pass idle_pass, sealing_pass;
  idle_pass.run(*idle_engine);
  sealing_pass.run(*sealing);
  // Outside the idle folder, so the idle pass never sees the floors' files.
  const fs::path floor_root = desktop_bench::made_folder("pelorin-seal-bench-turn-floor"),
                 every_root = desktop_bench::made_folder("pelorin-seal-bench-turn-every");
  fs::create_directories(floor_root / "sealed/notes");
  fs::create_directories(every_root / "sealed/versions");
  fs::create_directories(every_root / "sealed/notes");
  const auto timed = [](const std::function<void()>& work) {
    const auto began = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  };
  for (auto _ : state) {
    put_file(sealing_root / "notes/today.md", "note " + std::to_string(++turn) + "\n");
    if (sealing_pass.run(*sealing).waiting.empty()) state.SkipWithError("the first pass did not see the change");
    const std::string bytes = "note " + std::to_string(turn) + "\n";
    const auto idle = [&] { return timed([&] { idle_pass.run(*idle_engine); }); };
    const auto floor = [&] { return timed([&] { desktop_bench::one_seal_floor(floor_root, bytes); }); };
    const auto every = [&] {
      return timed(
          [&] { desktop_bench::one_seal_floor(every_root, bytes, /*keep_old=*/true, /*marker_synced=*/true); });
    };
    // Each side of the ratio is timed once before the seal and once after it, in mirrored order,
    // and taken as the mean of the two: a sync's cost here drifts from under a millisecond to tens
    // within a run, and the two runs around the seal meet the drift the seal meets.
    const double idle_before = idle(), floor_before = floor(), every_before = every();
    const double sealed = timed([&] {
      if (sealing_pass.run(*sealing).sealed.size() != 1) state.SkipWithError("the pass did not seal the change");
    });
    const double every_after = every(), floor_after = floor(), idle_after = idle();
    const double idle_mean = (idle_before + idle_after) / 2, floor_mean = (floor_before + floor_after) / 2,
                 every_mean = (every_before + every_after) / 2;
    desktop_bench::keep("turn idle", idle_mean);
    desktop_bench::keep("turn floor", floor_mean);
    desktop_bench::keep("turn every", every_mean);
    desktop_bench::keep("turn seal", sealed);
    desktop_bench::keep("turn ratio", sealed / (idle_mean + floor_mean));
    desktop_bench::keep("turn ratio every", sealed / (idle_mean + every_mean));
    state.SetIterationTime(sealed);
  }
  fs::remove_all(floor_root);
  fs::remove_all(every_root);
}

BENCHMARK(BM_IdlePass)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncFloor)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealOneChange)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreCheck)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreCheckAgain)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealBesideFloors)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  sealing_root = engine_folder("seal");
  idle_root = engine_folder("idle");
  // As the watcher's run does: it keeps each verify answer while the store is unchanged.
  desktop::Engine sealing_engine(sealing_root, {.keeps_answers = true});
  desktop::Engine idle_one(idle_root, {.keeps_answers = true});
  sealing = &sealing_engine;
  idle_engine = &idle_one;
  seal_files(sealing_engine);
  seal_files(idle_one);
  // The set-up's writes go to the disk now, not in the middle of the timed runs, where the
  // system would write them back beside some syncs and not others.
  desktop_bench::write_back_all();
  // A look is trusted only once the file is more than two seconds old.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  desktop_bench::run_benchmarks(argc, argv);
  const double idle = desktop_bench::median("idle"), floor = desktop_bench::median("floor"),
               seal = desktop_bench::median("seal");
  std::printf("%d unchanged engine files and their copies, one small file changed\n", kFiles);
  // The aim is judged turn by turn: each turn's seal over the idle pass and floor timed beside it
  // in that same turn, so a load that comes and goes (the syncs here cost from under a
  // millisecond to tens when the disk is busy) falls on both sides of each ratio alike; the
  // figure is the median of those ratios. The same ratio over the three blocks run one after the
  // other is printed beside.
  desktop_bench::print_ratio("seal of one change / (idle pass + sync floor), timed turn by turn",
                             desktop_bench::median("turn ratio"), 1, "at most 1.3");
  if (idle > 0 && floor > 0)
    desktop_bench::print_ratio("seal of one change / (idle pass + sync floor), timed block by block", seal,
                               idle + floor);
  desktop_bench::print_ratio("seal of one change / (idle pass + floor with every sync of the seal), timed turn by turn",
                             desktop_bench::median("turn ratio every"), 1);
  desktop_bench::print_ratio("the full store check's share of the seal", desktop_bench::median("check"), seal);
  desktop_bench::print_ratio("the check of an unchanged store / the full check", desktop_bench::median("again"),
                             desktop_bench::median("check"));
  std::error_code ec;
  fs::remove_all(sealing_root, ec);
  fs::remove_all(idle_root, ec);
  return 0;
}
