// `pelorin --support-report` as a whole process on a set-up engine folder whose seal log and
// light's history hold 10 MB each, beside `pelorin --version` started the same way in the same
// run: the median of each, and
//   support report / pelorin start: {ratio} (aim: under 3, plus 50 ms)
// The report reads only the last 256 KiB of each log, so the logs' size must not show.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/platform/child_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 40;
constexpr std::size_t kLogBytes = 10 * 1024 * 1024;

const fs::path& home() {
  static const fs::path made = [] {
    const fs::path folder = desktop_bench::made_folder("pelorin-support-report-bench");
    desktop::ChildRun setup;
    setup.program = {PELORIN_PROGRAM, "--setup", "--person", "Ana", "--agent", "Bo"};
    setup.environment = std::vector<std::string>{"HOME=" + folder.string()};
    if (desktop::run_child(setup).exit_code != 0) std::fprintf(stderr, "setup did not finish\n");
    const fs::path engine = folder / ".local/share/pelorin";
    std::ofstream seal_log(engine / "seal_log.txt", std::ios::binary | std::ios::app);
    std::ofstream light(engine / "jobs/light.jsonl", std::ios::binary | std::ios::app);
    for (std::size_t written = 0, row = 100; written < kLogBytes; ++row) {
      const std::string line = "2026-12-01T10:00:00.123456Z sealed memory/facts/fact-" + std::to_string(row) +
                               ".md, row " + std::to_string(row) +
                               ", 120 bytes, sha256 0123456789abcdef, by agent, added fact\n";
      seal_log << line;
      light << R"({"at": "2026-12-01T10:00:00Z", "reason": "verified", "state": "green"})"
            << "\n";
      written += line.size();
    }
    return folder;
  }();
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

void BM_PelorinVersion(benchmark::State& state) { start(state, "version", {PELORIN_PROGRAM, "--version"}); }
void BM_SupportReport(benchmark::State& state) { start(state, "report", {PELORIN_PROGRAM, "--support-report"}); }

BENCHMARK(BM_PelorinVersion)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SupportReport)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  desktop_bench::run_benchmarks(argc, argv);
  const double version = desktop_bench::median("version");
  const double report = desktop_bench::median("report");
  std::printf("support report p50 %.1f ms, pelorin --version p50 %.1f ms, aim under %.1f ms\n", report * 1e3,
              version * 1e3, (3 * version + 0.05) * 1e3);
  desktop_bench::print_ratio("support report / pelorin start", report, version, "under 3, plus 50 ms");
  desktop_bench::print_ratio("support report / (3 x pelorin start + 50 ms)", report, 3 * version + 0.05, "under 1");
  std::error_code ec;
  fs::remove_all(home(), ec);
  return 0;
}
