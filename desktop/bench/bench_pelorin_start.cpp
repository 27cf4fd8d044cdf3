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

#include "desktop/pelorin_desktop/platform/child_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 300;

std::vector<double> pelorin_seconds;
std::vector<double> floor_seconds;

const fs::path& home() {
  static const fs::path made = [] {
    std::string pattern = (fs::temp_directory_path() / "pelorin-start-bench-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  return made;
}

void start(benchmark::State& state, const std::vector<std::string>& program, std::vector<double>& kept) {
  desktop::ChildRun run;
  run.program = program;
  run.environment = std::vector<std::string>{"HOME=" + home().string()};
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    const desktop::ChildResult result = desktop::run_child(run);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (result.exit_code != 0) {
      state.SkipWithError("the program did not exit 0");
      return;
    }
    state.SetIterationTime(seconds);
    kept.push_back(seconds);
  }
}

void BM_ProcessFloor(benchmark::State& state) { start(state, {"/bin/true"}, floor_seconds); }
void BM_PelorinVersion(benchmark::State& state) { start(state, {PELORIN_PROGRAM, "--version"}, pelorin_seconds); }

BENCHMARK(BM_ProcessFloor)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PelorinVersion)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMicrosecond);

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double floor = median(floor_seconds);
  const double pelorin = median(pelorin_seconds);
  if (floor > 0 && pelorin > 0) {
    std::printf("pelorin start p50 %.0f us, /bin/true p50 %.0f us\n", pelorin * 1e6, floor * 1e6);
    std::printf("pelorin start / process floor: %.2f (aim: at most 3)\n", pelorin / floor);
  }
  std::error_code ec;
  fs::remove_all(home(), ec);
  return 0;
}
