// The watcher's idle poll: a quick seal pass over an engine folder of 10,000 unchanged files
// (each equal to its sealed copy, 100 folders of 100 under memory/, as the walk's own
// benchmark lays them out), beside the quick walk of the same folder measured in the same run:
//   quick pass / quick walk: {ratio} (aim: at most 1.2)
// The pass must read no file's bytes and check no store: the run stops with an error when it
// does. The store holds the memory index's row; the 10,000 copies are put in place directly,
// since a pass with nothing changed reads no row.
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

#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/sealing/changed_files.h"
#include "desktop/pelorin_desktop/sealing/plain_read.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10'000;

void put_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct EngineFolder {
  fs::path root = desktop_bench::made_folder("pelorin-idle-bench");
  desktop::Engine on{root};
  EngineFolder() {
    fs::create_directories(root / "sealed/notes");
    {
      const desktop::memory::MemoryLock lock(on);
      desktop::memory::seal_memory(on, {{"memory/INDEX.md", "# Memory\n\n## Facts\n\n(none yet)\n"}}, "setup",
                                   {.note = "the engine folder set up"});
    }
    for (int i = 0; i < kFiles; ++i) {
      const std::string rel = "memory/topic-" + std::to_string(i / 100) + "/fact-" + std::to_string(i) + ".md";
      const std::string bytes = "fact " + std::to_string(i) + "\n";
      put_file(root / rel, bytes);
      put_file(root / "sealed/notes" / rel, bytes);
    }
    // A look is trusted only once the file is more than two seconds old.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }
  ~EngineFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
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
  const std::uint64_t reads = desktop::whole_reads();
  desktop_bench::timed(state, "walk", [&] { benchmark::DoNotOptimize(walk()); });
  if (desktop::whole_reads() != reads) state.SkipWithError("the quick walk read a file's bytes");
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
  const std::uint64_t reads = desktop::whole_reads();
  desktop_bench::timed(state, "pass", [&] {
    const desktop::SealPass pass = desktop::seal_changes(engine->on, args);
    if (!pass.sealed.empty() || !pass.waiting.empty() || pass.blocked) state.SkipWithError("the pass found a change");
  });
  if (desktop::whole_reads() != reads) state.SkipWithError("the quick pass read a file's bytes");
  if (checks != 0) state.SkipWithError("the quick pass checked the store");
}

BENCHMARK(BM_QuickWalk)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickPass)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  EngineFolder engine_folder;
  engine = &engine_folder;
  desktop_bench::run_benchmarks(argc, argv);
  const double walk = desktop_bench::median("walk"), pass = desktop_bench::median("pass");
  std::printf("%d unchanged engine files and their copies\n", kFiles);
  desktop_bench::print_ratio("quick pass / quick walk", pass, walk, "at most 1.2");
  return 0;
}
