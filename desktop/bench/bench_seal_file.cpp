// One seal of a small engine file, in process, beside the bare writes and syncs it cannot do
// without, measured in the same run:
//   seal_file / sync floor: {ratio} (aim: at most 1.25)
// The floor: the marker's temporary file written, synced and renamed; the copy's written,
// synced and renamed, its folder synced; the row appended and synced; the head's temporary
// file written, synced and renamed; the marker removed.
// The seal above rewrites one file, so each seal also keeps the old bytes in versions/; two
// more lines, without an aim, tell the cases apart: the first seal of a new file beside the
// same floor, and the rewrite beside the floor with the old version kept (written, synced,
// renamed, its folder synced) before the copy. A last line sets the same rewrite, in a store
// whose ledger already holds 20,000 rows, beside the floor with the old version kept: what a
// seal reads and hashes of the ledger grows with its history, which the floor's does not.
// One more line, without an aim, sets the rewrite beside a floor with every sync the seal's
// order makes (the floor with the old version kept, and the engine folder synced right after
// the marker's rename), timed turn by turn: what stays above it is the seal's own work, not
// syncs the floor above leaves out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "seal/platform/append_open.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

int turn = 0;

fs::path folder_for(const char* name) {
  const fs::path root = desktop_bench::made_folder(std::string("pelorin-bench-") + name);
  fs::create_directories(root / "sealed/notes");
  return root;
}

void BM_SyncFloor(benchmark::State& state) {
  const fs::path root = folder_for("floor");
  desktop_bench::timed(state, "floor",
                       [&] { desktop_bench::one_seal_floor(root, "note " + std::to_string(++turn) + "\n"); });
  fs::remove_all(root);
}

void BM_SyncFloorKept(benchmark::State& state) {
  const fs::path root = folder_for("floor-kept");
  fs::create_directories(root / "sealed/versions");
  desktop_bench::timed(state, "floor kept", [&] {
    desktop_bench::one_seal_floor(root, "note " + std::to_string(++turn) + "\n", /*keep_old=*/true);
  });
  fs::remove_all(root);
}

void BM_SealNewFile(benchmark::State& state) {
  const fs::path root = folder_for("seal-new");
  desktop::Engine engine(root);
  desktop_bench::timed(state, "seal new", [&] {
    const std::string bytes = "note " + std::to_string(++turn) + "\n";
    desktop::seal_file(engine, "notes-" + std::to_string(turn) + ".txt", bytes, "watcher");
  });
  fs::remove_all(root);
}

void BM_SealFile(benchmark::State& state) {
  const fs::path root = folder_for("seal");
  desktop::Engine engine(root);
  desktop_bench::timed(state, "seal", [&] {
    desktop::seal_file(engine, "notes.txt", "note " + std::to_string(++turn) + "\n", "watcher");
  });
  fs::remove_all(root);
}

constexpr int LONG_LEDGER_ROWS = 20000;

void BM_SealLongLedger(benchmark::State& state) {
  const fs::path root = folder_for("seal-long");
  desktop::Engine engine(root);
  {
    // The history written in one append, its head saved as a seal leaves it.
    seal::Store store(root / "sealed");
    const seal::Store::Hold hold = store.locked();
    std::vector<seal::Row> rows;
    rows.reserve(LONG_LEDGER_ROWS);
    for (int i = 0; i < LONG_LEDGER_ROWS; ++i) {
      rows.push_back(store.note_row("old/note-" + std::to_string(i) + ".txt", "old " + std::to_string(i) + "\n",
                                    "write", {{"by", "watcher"}}));
    }
    store.append_all(hold, rows);
    desktop::save_head(engine, store.head(hold));
  }
  desktop_bench::timed(state, "seal long", [&] {
    desktop::seal_file(engine, "notes.txt", "note " + std::to_string(++turn) + "\n", "watcher");
  });
  fs::remove_all(root);
}

// The floor and the seal timed one after the other in each turn, so a load that comes and goes
// on the machine falls on both alike; a line of its own beside the figures above.
void BM_SealBesideFloor(benchmark::State& state) {
  const fs::path floor_root = folder_for("turn-floor");
  const fs::path seal_root = folder_for("turn-seal");
  desktop::Engine seal_engine(seal_root);
  for (auto _ : state) {
    const std::string bytes = "note " + std::to_string(++turn) + "\n";
    auto began = std::chrono::steady_clock::now();
    desktop_bench::one_seal_floor(floor_root, bytes);
    desktop_bench::keep("turn floor", std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    began = std::chrono::steady_clock::now();
    desktop::seal_file(seal_engine, "notes.txt", bytes, "watcher");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    desktop_bench::keep("turn seal", seconds);
    state.SetIterationTime(seconds);
  }
  fs::remove_all(floor_root);
  fs::remove_all(seal_root);
}

// The rewrite beside the floor with every sync of the seal's order, one after the other in
// each turn.
void BM_SealBesideEverySync(benchmark::State& state) {
  const fs::path floor_root = folder_for("turn-every-sync");
  fs::create_directories(floor_root / "sealed/versions");
  const fs::path seal_root = folder_for("turn-every-seal");
  desktop::Engine seal_engine(seal_root);
  for (auto _ : state) {
    const std::string bytes = "note " + std::to_string(++turn) + "\n";
    auto began = std::chrono::steady_clock::now();
    desktop_bench::one_seal_floor(floor_root, bytes, /*keep_old=*/true, /*marker_synced=*/true);
    desktop_bench::keep("turn every sync",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    began = std::chrono::steady_clock::now();
    desktop::seal_file(seal_engine, "notes.txt", bytes, "watcher");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    desktop_bench::keep("turn seal beside every sync", seconds);
    state.SetIterationTime(seconds);
  }
  fs::remove_all(floor_root);
  fs::remove_all(seal_root);
}

BENCHMARK(BM_SyncFloor)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealFile)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncFloorKept)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealNewFile)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealLongLedger)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealBesideFloor)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealBesideEverySync)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  desktop_bench::run_benchmarks(argc, argv);
  const double floor = desktop_bench::median("floor"), seal = desktop_bench::median("seal");
  desktop_bench::print_ratio("seal_file / sync floor", seal, floor, "at most 1.25");
  desktop_bench::print_ratio("seal_file of a new file / sync floor", desktop_bench::median("seal new"), floor);
  desktop_bench::print_ratio("seal_file / sync floor with the old version kept", seal,
                             desktop_bench::median("floor kept"));
  desktop_bench::print_ratio("seal_file over 20,000 rows / sync floor with the old version kept",
                             desktop_bench::median("seal long"), desktop_bench::median("floor kept"));
  desktop_bench::print_ratio("seal_file / sync floor, timed turn by turn", desktop_bench::median("turn seal"),
                             desktop_bench::median("turn floor"));
  desktop_bench::print_ratio("seal_file / floor with every sync of the seal, timed turn by turn",
                             desktop_bench::median("turn seal beside every sync"),
                             desktop_bench::median("turn every sync"));
  return 0;
}
