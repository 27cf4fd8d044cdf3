// One memory add (the fact and the index, one write of two files under the memory lock), in
// process, beside what it cannot do without, measured in the same run:
//   memory add / two seals' floor and a store check: {ratio} (aim: at most 1.3)
// The floor: the bare writes and syncs of one seal (the marker's temporary file written,
// synced and renamed; the copy's; the row appended and synced; the head's; the marker
// removed) twice, and one engine store check. A second line sets it beside a floor that also
// counts what a memory write adds to a seal: each live file written whole through a synced
// temporary file and its folder synced, and the index's replaced copy kept in versions/:
//   memory add / floor with the live writes: {ratio}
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
#include "desktop/pelorin_desktop/memory/fact_ops.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/sealing/store_check.h"
#include "seal/platform/append_open.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace {

namespace fs = std::filesystem;

int turn = 0;

// An engine folder with its index sealed, as setup leaves it (no engine.json, so the first
// row needs no setup run).
fs::path engine_for(const char* name) {
  const fs::path root = desktop_bench::made_folder(std::string("pelorin-bench-") + name);
  fs::create_directories(root / "sealed/notes");
  const desktop::memory::MemoryLock lock(root);
  desktop::memory::seal_memory(root, {{"memory/INDEX.md", "# Memory\n\n## Facts\n\n(none yet)\n"}}, "setup",
                               {.note = "the engine folder set up"});
  return root;
}

void one_seal_floor(const fs::path& root, const std::string& name) {
  const std::string row(300, 'r');
  desktop_bench::write_renamed(root / "seal_pending.json", "{\"v\": 1}\n");
  desktop_bench::write_renamed(root / "floor" / name, "note " + std::to_string(++turn) + "\n");
  seal::sync_folder(root / "floor");
  {
    seal::UniqueFd ledger = seal::open_to_append(root / "floor.jsonl");
    seal::write_all_and_sync(ledger.get(), row + "\n");
  }
  desktop_bench::write_renamed(root / "floor_head.json", "{\"v\": 1, \"size\": 1}\n");
  fs::remove(root / "seal_pending.json");
  seal::sync_folder(root);
}

void BM_Floor(benchmark::State& state) {
  const fs::path root = engine_for("memory-floor");
  fs::create_directories(root / "floor");
  desktop_bench::timed(state, "floor", [&] {
    one_seal_floor(root, "fact.md");
    one_seal_floor(root, "INDEX.md");
    desktop::store_problem(root);
  });
  fs::remove_all(root);
}

void BM_FloorWithLiveWrites(benchmark::State& state) {
  const fs::path root = engine_for("memory-floor-live");
  fs::create_directories(root / "floor");
  fs::create_directories(root / "live");
  desktop_bench::timed(state, "floor-live", [&] {
    for (const char* name : {"fact.md", "INDEX.md"}) {
      desktop_bench::write_renamed(root / "live" / name, "live " + std::to_string(++turn) + "\n");
      seal::sync_folder(root / "live");
    }
    desktop_bench::write_renamed(root / "floor" / "kept", "kept " + std::to_string(turn) + "\n");
    seal::sync_folder(root / "floor");
    one_seal_floor(root, "fact.md");
    one_seal_floor(root, "INDEX.md");
    desktop::store_problem(root);
  });
  fs::remove_all(root);
}

void BM_MemoryAdd(benchmark::State& state) {
  const fs::path root = engine_for("memory-add");
  std::string added;
  desktop_bench::timed(
      state, "add",
      [&] {
        const std::string subject = "subject " + std::to_string(++turn);
        added = desktop::memory::add(root,
                                     {{"type", "project"},
                                      {"rank", "3"},
                                      {"source", "the benchmark"},
                                      {"subject", subject},
                                      {"date", "2026-01-02"}},
                                     "A fact about " + subject + ".")
                    .path;
      },
      // Outside the time: the fact goes, so every add reads and indexes as few facts as the
      // first did.
      [&] { fs::remove(root / added); });
  fs::remove_all(root);
}

BENCHMARK(BM_Floor)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorWithLiveWrites)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoryAdd)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  desktop_bench::run_benchmarks(argc, argv);
  const double floor = desktop_bench::median("floor"), add = desktop_bench::median("add");
  desktop_bench::print_ratio("memory add / two seals' floor and a store check", add, floor, "at most 1.3");
  const double live = desktop_bench::median("floor-live");
  desktop_bench::print_ratio("memory add / floor with the live writes", add, live);
  return 0;
}
