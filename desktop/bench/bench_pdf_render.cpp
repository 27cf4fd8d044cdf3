// The PDF writer on a 60-page text (62 full lines a page), beside the same bytes written by
// write_new's file step alone (exclusive create, write, sync), measured in the same run:
//   pdf render / file step: {ratio}
//   pdf write_new / file step: {ratio}
// The first says what laying out and encoding the pages costs next to putting the file on
// disk; the second, the whole write a packet or a stamp card makes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/pdf/pdf_file.h"
#include "desktop/pelorin_desktop/pdf/pdf_render.h"

namespace {

namespace fs = std::filesystem;

int turn = 0;

// 60 pages of lines as long as a line holds, words and a few characters the font writes as
// their number, so every step of the layout runs.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> made = [] {
    std::string text;
    for (int line = 0; line < 60 * 62; ++line) {
      text += "line " + std::to_string(line) + " (of the exhibit) \\ with words \u2192 ";
      while (text.size() % 120 != 0) text += 'w';
      text += '\n';
    }
    return std::vector<std::string>{text};
  }();
  return made;
}

void BM_Render(benchmark::State& state) {
  desktop_bench::timed(state, "render", [] { benchmark::DoNotOptimize(desktop::pdf::render(texts())); });
}

void BM_WriteNew(benchmark::State& state) {
  const fs::path folder = desktop_bench::made_folder("pelorin-bench-pdf");
  desktop_bench::timed(state, "write_new", [&] {
    desktop::pdf::write_new(folder / ("pages-" + std::to_string(++turn) + ".pdf"), texts());
  });
  fs::remove_all(folder);
}

void BM_FileStep(benchmark::State& state) {
  const fs::path folder = desktop_bench::made_folder("pelorin-bench-pdf-floor");
  const std::string bytes = desktop::pdf::render(texts());
  desktop_bench::timed(state, "file step", [&] {
    desktop::pdf::write_new_bytes(folder / ("pages-" + std::to_string(++turn) + ".pdf"), bytes);
  });
  fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_FileStep)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNew)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  desktop_bench::run_benchmarks(argc, argv);
  const double floor = desktop_bench::median("file step");
  desktop_bench::print_ratio("pdf render / file step", desktop_bench::median("render"), floor);
  desktop_bench::print_ratio("pdf write_new / file step", desktop_bench::median("write_new"), floor);
  return 0;
}
