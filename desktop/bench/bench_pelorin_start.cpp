// `pelorin --version` as a whole process, started as a hook starts it, beside /bin/true started
// the same way in the same run: the median of each over many runs, and their ratio,
//   pelorin start / process floor: {ratio} (aim: at most 3)
// Every hook run of an agent tool pays this start before it does anything.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/platform/child_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 300;

const fs::path& home() {
  static const fs::path made = [] { return desktop_bench::made_folder("pelorin-start-bench"); }();
  return made;
}

void start(benchmark::State& state, const char* name, const std::vector<std::string>& program) {
  desktop::ChildRun run;
  run.program = program;
  run.environment = std::vector<std::string>{"HOME=" + home().string()};
  desktop_bench::timed_or_failed(state, name, [&] {
    return desktop::run_child(run).exit_code == 0 ? std::string() : std::string("the program did not exit 0");
  });
}

void BM_ProcessFloor(benchmark::State& state) { start(state, "true", {"/bin/true"}); }
void BM_PelorinVersion(benchmark::State& state) { start(state, "pelorin", {PELORIN_PROGRAM, "--version"}); }

BENCHMARK(BM_ProcessFloor)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PelorinVersion)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  desktop_bench::run_benchmarks(argc, argv);
  const double floor = desktop_bench::median("true");
  const double pelorin = desktop_bench::median("pelorin");
  std::printf("pelorin start p50 %.0f us, /bin/true p50 %.0f us\n", pelorin * 1e6, floor * 1e6);
  desktop_bench::print_ratio("pelorin start / process floor", pelorin, floor, "at most 3");
  std::error_code ec;
  fs::remove_all(home(), ec);
  return 0;
}
