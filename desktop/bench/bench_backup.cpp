// Making a backup of an engine folder of 5,000 files and 200 MB, and the prune's plan over
// 10,000 points, each beside a floor measured in the same run:
//   first backup / (each file read, hashed and written whole once): {ratio}
//   backup with nothing new / (SHA-256 of the same bytes, read once): {ratio}
//   plan_prune / (one pass over the points' blobs): {ratio}
// The points of the plan are all from the last 24 hours, so none goes by the day rule: every
// blob of every point is counted, and the size limit drops the oldest half.
// The first backup reads every file of the sealed store under its lock, writes each distinct
// byte string once as a blob through the seal's whole-file write, then its manifest and the
// sealed line that vouches for it. With nothing new it reads the point again and rebuilds the
// newest point's copies to confirm them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/backup/prune_plan.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "seal/platform/whole_file.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr int kFiles = 5000;
constexpr std::size_t kFileBytes = 40 * 1024;  // 5,000 of them: about 200 MB
constexpr int kPoints = 10000;

const fs::path& top() {
  static const fs::path made = desktop_bench::memory_folder("pelorin-backup-bench-");
  return made;
}
fs::path engine_root() { return top() / "engine"; }
fs::path backups() { return top() / "backups"; }
fs::path floor_out() { return top() / "floor"; }

std::string file_bytes(int row) {
  std::string bytes = "file " + std::to_string(row) + "\n";
  bytes.resize(kFileBytes, static_cast<char>('a' + row % 26));
  return bytes;
}

void make_engine() {
  desktop::Engine on(engine_root());
  desktop::setup(on, {.person = "Ana", .agent = "Bo"});
  desktop_bench::fill_store(engine_root() / "sealed", kFiles, kFiles, file_bytes);
  desktop::save_head(on, seal::head(engine_root() / "sealed"));
  std::ofstream(engine_root() / "backup.json") << R"({"v": 1, "folder": ")" + backups().string() + "\"}\n";
  desktop_bench::write_back_all();
}

std::vector<fs::path> store_files() {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(engine_root() / "sealed"))
    if (e.is_regular_file()) files.push_back(e.path());
  return files;
}

// Each file of the store read, hashed and written whole once under its digest.
void BM_WriteFloor(benchmark::State& state) {
  const std::vector<fs::path> files = store_files();
  desktop_bench::timed(
      state, "write floor",
      [&] {
        for (const fs::path& path : files) {
          const std::string bytes = desktop::read_plain_file_within(path, kFileBytes * 4 + (1u << 26));
          const std::string sha = desktop::sha256_text(bytes);
          fs::create_directories(floor_out() / sha.substr(0, 2));
          seal::write_whole_file(floor_out() / sha.substr(0, 2) / sha, bytes);
        }
      },
      [] { fs::remove_all(floor_out()); });
}

void BM_FirstBackup(benchmark::State& state) {
  desktop::Engine engine(engine_root());
  desktop_bench::timed_or_failed(state, "first backup", [&] {
    fs::remove_all(backups());
    const desktop::backup::BackupResult made = desktop::backup::back_up(engine, std::chrono::system_clock::now());
    return made.ok && made.made ? std::string() : "the backup did not happen: " + made.error;
  });
}

// SHA-256 of the same bytes, each file read once.
void BM_HashFloor(benchmark::State& state) {
  const std::vector<fs::path> files = store_files();
  desktop_bench::timed(state, "hash floor", [&] {
    for (const fs::path& path : files)
      benchmark::DoNotOptimize(
          desktop::sha256_text(desktop::read_plain_file_within(path, kFileBytes * 4 + (1u << 26))));
  });
}

void BM_NothingNew(benchmark::State& state) {
  desktop::Engine engine(engine_root());
  desktop_bench::timed_or_failed(state, "nothing new", [&] {
    const desktop::backup::BackupResult made = desktop::backup::back_up(engine, std::chrono::system_clock::now());
    return made.ok && !made.made ? std::string() : "not a check of the newest point: " + made.error;
  });
}

std::vector<desktop::backup::PointInfo> many_points(desktop::TimePoint now) {
  std::vector<desktop::backup::PointInfo> points;
  for (int i = 0; i < kPoints; ++i) {
    desktop::backup::PointInfo p;
    p.name = std::to_string(i);
    p.made = now - std::chrono::seconds(8) * (kPoints - i);
    for (int b = 0; b < 20; ++b) p.blobs.emplace(std::to_string(b) + "-" + std::to_string(i / (b + 1)), 1000);
    p.size = 2000;
    p.restorable = true;
    points.push_back(std::move(p));
  }
  return points;
}

// One pass over every point's blobs, counting them in a map: the least any plan does.
void BM_PlanFloor(benchmark::State& state) {
  const auto points = many_points(std::chrono::system_clock::now());
  desktop_bench::timed(state, "plan floor", [&] {
    std::unordered_map<std::string_view, int> seen;
    for (const auto& p : points)
      for (const auto& [digest, size] : p.blobs) seen[digest] += static_cast<int>(size > 0);
    benchmark::DoNotOptimize(seen.size());
  });
}

void BM_PlanPrune(benchmark::State& state) {
  const desktop::TimePoint now = std::chrono::system_clock::now();
  const auto points = many_points(now);
  desktop_bench::timed(state, "plan", [&] {
    benchmark::DoNotOptimize(desktop::backup::plan_prune(points, 30'000'000, now, 30).drop.size());
  });
}

}  // namespace

int main(int argc, char** argv) {
  make_engine();
  for (const auto& [name, run] :
       std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{{"BM_WriteFloor", BM_WriteFloor},
                                                                        {"BM_FirstBackup", BM_FirstBackup},
                                                                        {"BM_HashFloor", BM_HashFloor},
                                                                        {"BM_NothingNew", BM_NothingNew},
                                                                        {"BM_PlanFloor", BM_PlanFloor},
                                                                        {"BM_PlanPrune", BM_PlanPrune}})
    benchmark::RegisterBenchmark(name, run)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
  desktop_bench::run_benchmarks(argc, argv);
  desktop_bench::print_ratio("first backup / (each file read, hashed and written whole once)",
                             desktop_bench::median("first backup"), desktop_bench::median("write floor"));
  desktop_bench::print_ratio("backup with nothing new / (SHA-256 of the same bytes, read once)",
                             desktop_bench::median("nothing new"), desktop_bench::median("hash floor"));
  desktop_bench::print_ratio("plan_prune over 10,000 points / (one pass over the points' blobs)",
                             desktop_bench::median("plan"), desktop_bench::median("plan floor"));
  std::error_code ec;
  fs::remove_all(top(), ec);
  return 0;
}
