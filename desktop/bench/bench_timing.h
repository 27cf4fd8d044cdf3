#pragma once
// What every desktop benchmark shares: a folder of its own, each run timed by hand and kept
// under a name, and the medians printed as a ratio beside the floor measured in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace desktop_bench {

// A new folder under the temporary folder, its name starting with prefix.
std::filesystem::path made_folder(std::string_view prefix);

// Times body once per iteration and keeps the seconds under name; after, when given, runs
// untimed after each run.
void timed(benchmark::State& state, std::string_view name, const std::function<void()>& body,
           const std::function<void()>& after = {});
// The same for a body that answers why a run failed (empty when it did not): the first failure
// ends the benchmark with that reason, and a failed run is not kept.
void timed_or_failed(benchmark::State& state, std::string_view name, const std::function<std::string()>& body);

// Keeps one run's seconds under name, for a benchmark that times itself.
void keep(std::string_view name, double seconds);
// The median of the seconds kept under name; 0 when none were.
double median(std::string_view name);

// Runs the benchmarks the command line names (all by default).
void run_benchmarks(int argc, char** argv);

// Prints "{label}: {measured / floor} (aim: {aim})", or without the aim when it is empty; prints
// nothing unless both were measured.
void print_ratio(std::string_view label, double measured, double floor, std::string_view aim = {});

}  // namespace desktop_bench
