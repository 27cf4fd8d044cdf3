/*
 * Times benchmark bodies on the steady clock and keeps each run's seconds under a name, so medians
 * and their ratios can be printed after the benchmarks end. The timing loops give each time both
 * to the benchmark library, as a manual time, and to one table that lasts for the whole process.
 * That table has no lock, and a median finds its runs only under exactly the name they were kept
 * by.
 */
#include "desktop/bench/bench_timing.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace desktop_bench {
namespace {

std::map<std::string, std::vector<double>, std::less<>>& kept_seconds() {
  // The transparent std::less<> lets find take a string_view without building a string.
  static std::map<std::string, std::vector<double>, std::less<>> kept;
  return kept;
}

double seconds_since(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace

std::filesystem::path made_folder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string();
  pattern += "-XXXXXX";
  // mkdtemp writes the folder's final name over the six X's, so pattern must be writable and is
  // then the path returned.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

void timed(benchmark::State& state, std::string_view name, const std::function<void()>& body,
           const std::function<void()>& after) {
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    body();
    const double seconds = seconds_since(began);
    state.SetIterationTime(seconds);
    keep(name, seconds);
    // Runs after the clock is read, so its cost stays out of the time.
    if (after) after();
  }
}

void timed_or_failed(benchmark::State& state, std::string_view name, const std::function<std::string()>& body) {
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    const std::string failed = body();
    const double seconds = seconds_since(began);
    if (!failed.empty()) {
      // The failed run's time is dropped, but earlier runs stay kept and still count in the
      // median.
      state.SkipWithError(failed.c_str());
      return;
    }
    state.SetIterationTime(seconds);
    keep(name, seconds);
  }
}

void keep(std::string_view name, double seconds) {
  auto& kept = kept_seconds();
  auto found = kept.find(name);
  if (found == kept.end()) found = kept.emplace(std::string(name), std::vector<double>{}).first;
  found->second.push_back(seconds);
}

double median(std::string_view name) {
  const auto& kept = kept_seconds();
  const auto found = kept.find(name);
  if (found == kept.end() || found->second.empty()) return 0;
  std::vector<double> values = found->second;
  std::sort(values.begin(), values.end());
  // An even count takes the upper middle: of 200 sorted runs, index 100, the 101st.
  return values[values.size() / 2];
}

void run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

void print_ratio(std::string_view label, double measured, double floor, std::string_view aim) {
  // A median of 0 means nothing was kept, as when a filter leaves a benchmark out, so no ratio is
  // printed.
  if (measured <= 0 || floor <= 0) return;
  if (aim.empty()) {
    std::printf("%.*s: %.2f\n", static_cast<int>(label.size()), label.data(), measured / floor);
  } else {
    std::printf("%.*s: %.2f (aim: %.*s)\n", static_cast<int>(label.size()), label.data(), measured / floor,
                static_cast<int>(aim.size()), aim.data());
  }
  std::fflush(stdout);
}

}  // namespace desktop_bench
