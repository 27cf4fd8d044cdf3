// The nightly verify as the scheduler starts it, `pelorin --job verify`, as a whole process on a
// large engine folder (100,000 rows over 1,000 engine files), the median of many runs beside a
// floor measured in the same run: `seal verify` of the same store as a whole process, plus one
// SHA-256 pass over the engine files (the least a check that every file matches must read):
//   pelorin --job verify / (seal verify + one SHA-256 pass): {ratio} (aim: at most 1.3)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 15;
constexpr int kRows = 100000;
constexpr int kFiles = 1000;

const fs::path& home() {
  static const fs::path made = desktop_bench::memory_folder("pelorin-job-bench-");
  return made;
}
fs::path engine() { return home() / ".local" / "share" / "pelorin"; }

// The folder set up as setup makes it, then filled through the seal store's own write steps,
// the head saved beside the store once at the end: every engine file written and sealed many
// times, each holding its newest sealed bytes.
std::string version_bytes(int row) { return "version " + std::to_string(row) + "\n" + std::string(400, 'x') + "\n"; }

void make_engine() {
  desktop::Engine on(engine());
  desktop::setup(on, {.person = "Ana", .agent = "Bo"});
  desktop_bench::fill_store(engine() / "sealed", kRows, kFiles, version_bytes);
  desktop::save_head(on, seal::head(engine() / "sealed"));
  for (int row = kRows - kFiles; row < kRows; ++row) {
    const std::string rel = "notes/note-" + std::to_string(row % kFiles) + ".md";
    fs::create_directories((engine() / rel).parent_path());
    std::ofstream(engine() / rel, std::ios::binary) << version_bytes(row);
  }
}

void start(benchmark::State& state, const std::string& name, const std::vector<std::string>& program,
           std::vector<int> exits) {
  desktop::ChildRun run;
  run.program = program;
  run.environment = std::vector<std::string>{"HOME=" + home().string()};
  run.time_limit = std::chrono::minutes(10);
  desktop_bench::timed_or_failed(state, name, [&] {
    const desktop::ChildResult result = desktop::run_child(run);
    const int code = result.exit_code.value_or(-1);
    if (std::find(exits.begin(), exits.end(), code) != exits.end()) return std::string();
    return "the program exited " + std::to_string(code) + ": " + result.out + result.err;
  });
}

// Every engine file (not the store, not the program's own folders) read and hashed once.
void BM_HashPass(benchmark::State& state) {
  desktop_bench::timed_or_failed(state, "hash", [] {
    return desktop_bench::hash_engine_files(engine()) < kFiles ? std::string("the engine files were not all there")
                                                               : std::string();
  });
}
void BM_SealVerify(benchmark::State& state) {
  start(state, "seal", {SEAL_PROGRAM, "--root", (engine() / "sealed").string(), "verify"}, {0});
}
// A folder where no backup folder was picked: exit 3, the not-picked amber.
void BM_JobVerify(benchmark::State& state) { start(state, "job", {PELORIN_PROGRAM, "--job", "verify"}, {0, 3}); }

BENCHMARK(BM_HashPass)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealVerify)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobVerify)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  make_engine();
  desktop_bench::run_benchmarks(argc, argv);
  const double hash = desktop_bench::median("hash");
  const double seal = desktop_bench::median("seal");
  const double job = desktop_bench::median("job");
  if (hash > 0 && seal > 0 && job > 0) {
    std::printf("p50: one SHA-256 pass %.1f ms, seal verify %.1f ms, pelorin --job verify %.1f ms\n", hash * 1e3,
                seal * 1e3, job * 1e3);
    desktop_bench::print_ratio("pelorin --job verify / (seal verify + one SHA-256 pass)", job, seal + hash,
                               "at most 1.3");
  }
  std::error_code ec;
  fs::remove_all(home(), ec);
  return 0;
}
