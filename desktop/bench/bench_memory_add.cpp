// One memory add (the fact and the index, one write of two files under the memory lock), in
// process, beside what it cannot do without, measured in the same run:
//   memory add / two seals' floor and a store check: {ratio} (aim: at most 1.3)
// The floor: the bare writes and syncs of one seal (the one-seal benchmark's floor: the
// marker's temporary file written, synced and renamed; the copy's, its folder synced; the row
// appended and synced; the head's; the marker removed and the folder synced) twice, and one
// store check of the very store the add writes to, as it stands at that moment. The store
// check reads every sealed copy, so a check of a store smaller than the add's would leave out
// a cost that grows with the history. A second line sets the add beside a floor that also
// counts what a memory write adds to a seal: each live file written whole through a synced
// temporary file and its folder synced, and the index's replaced copy kept:
//   memory add / floor with the live writes: {ratio}
// A third line sets it beside a floor with every sync the add makes: the floor with the live
// writes, with each seal's engine folder also synced right after its marker's rename, as the
// seal's own order does; what stays above it is the add's own work:
//   memory add / floor with every sync of the add: {ratio}
// Each turn times the three floors and the add one after another on one store, so a load that
// comes and goes on the machine falls on all of them alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/fact_ops.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace {

namespace fs = std::filesystem;

int turn = 0;

// An engine folder with its index sealed, as setup leaves it (no engine.json, so the first
// row needs no setup run).
fs::path engine_folder_for(const char* name) {
  const fs::path root = desktop_bench::made_folder(std::string("pelorin-bench-") + name);
  fs::create_directories(root / "sealed/notes");
  return root;
}
void set_up(desktop::Engine& engine) {
  const desktop::memory::MemoryLock lock(engine);
  desktop::memory::seal_memory(engine, {{"memory/INDEX.md", "# Memory\n\n## Facts\n\n(none yet)\n"}}, "setup",
                               {.note = "the engine folder set up"});
}

// A folder for the floor's bare files, holding sealed/notes as the one-seal floor wants.
fs::path bare_for(const char* name) {
  const fs::path root = desktop_bench::made_folder(std::string("pelorin-bench-") + name);
  fs::create_directories(root / "sealed/notes");
  fs::create_directories(root / "live");
  fs::create_directories(root / "kept");
  return root;
}

double seconds_of(const std::function<void()>& body) {
  const auto began = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// The store check every floor counts; its answer must be that the store checks out, or the
// floor would count a check that stopped early.
bool store_checks(desktop::Engine& engine) { return !desktop::store_problem(engine).has_value(); }

void BM_MemoryAdd(benchmark::State& state) {
  desktop::Engine engine(engine_folder_for("memory-add"));
  set_up(engine);
  const fs::path bare = bare_for("memory-floor");
  for (auto _ : state) {
    bool checked = true;
    const double floor = seconds_of([&] {
      desktop_bench::one_seal_floor(bare, "fact " + std::to_string(++turn) + "\n");
      desktop_bench::one_seal_floor(bare, "index " + std::to_string(turn) + "\n");
      checked = store_checks(engine) && checked;
    });
    const double floor_live = seconds_of([&] {
      for (const char* name : {"fact.md", "INDEX.md"}) {
        desktop_bench::write_renamed(bare / "live" / name, "live " + std::to_string(turn) + "\n");
        seal::sync_folder(bare / "live");
      }
      desktop_bench::write_renamed(bare / "kept" / "INDEX.md", "kept " + std::to_string(turn) + "\n");
      seal::sync_folder(bare / "kept");
      desktop_bench::one_seal_floor(bare, "fact " + std::to_string(turn) + "\n");
      desktop_bench::one_seal_floor(bare, "index " + std::to_string(turn) + "\n");
      checked = store_checks(engine) && checked;
    });
    const double floor_every = seconds_of([&] {
      for (const char* name : {"fact.md", "INDEX.md"}) {
        desktop_bench::write_renamed(bare / "live" / name, "every " + std::to_string(turn) + "\n");
        seal::sync_folder(bare / "live");
      }
      desktop_bench::write_renamed(bare / "kept" / "INDEX.md", "every " + std::to_string(turn) + "\n");
      seal::sync_folder(bare / "kept");
      desktop_bench::one_seal_floor(bare, "fact " + std::to_string(turn) + "\n", /*keep_old=*/false,
                                    /*marker_synced=*/true);
      desktop_bench::one_seal_floor(bare, "index " + std::to_string(turn) + "\n", /*keep_old=*/false,
                                    /*marker_synced=*/true);
      checked = store_checks(engine) && checked;
    });
    if (!checked) {
      state.SkipWithError("the store does not check out");
      break;
    }
    const std::string subject = "subject " + std::to_string(turn);
    std::string added;
    const double add = seconds_of([&] {
      added = desktop::memory::add(engine,
                                   {{"type", "project"},
                                    {"rank", "3"},
                                    {"source", "the benchmark"},
                                    {"subject", subject},
                                    {"date", "2026-01-02"}},
                                   "A fact about " + subject + ".")
                  .path;
    });
    state.SetIterationTime(add);
    desktop_bench::keep("floor", floor);
    desktop_bench::keep("floor-live", floor_live);
    desktop_bench::keep("floor-every", floor_every);
    desktop_bench::keep("add", add);
    // Outside the time: the fact goes, so every add reads and indexes as few facts as the
    // first did, while its sealed copy stays, so the store every check reads grows turn by
    // turn alike for the floors and the add. Then one check of the grown store, so each timed
    // check, the floors' and the add's alike, finds the ledger as the check before it left it.
    fs::remove(engine.root() / added);
    if (!store_checks(engine)) {
      state.SkipWithError("the store does not check out after the add");
      break;
    }
  }
  fs::remove_all(engine.root());
  fs::remove_all(bare);
}

BENCHMARK(BM_MemoryAdd)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

void print_median(const char* label, const char* name) {
  std::printf("%s: %.0f us\n", label, desktop_bench::median(name) * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  desktop_bench::run_benchmarks(argc, argv);
  print_median("two seals' floor and a store check", "floor");
  print_median("floor with the live writes", "floor-live");
  print_median("floor with every sync of the add", "floor-every");
  print_median("memory add", "add");
  const double floor = desktop_bench::median("floor"), add = desktop_bench::median("add");
  desktop_bench::print_ratio("memory add / two seals' floor and a store check", add, floor, "at most 1.3");
  const double live = desktop_bench::median("floor-live");
  desktop_bench::print_ratio("memory add / floor with the live writes", add, live);
  desktop_bench::print_ratio("memory add / floor with every sync of the add", add,
                             desktop_bench::median("floor-every"));
  return 0;
}
