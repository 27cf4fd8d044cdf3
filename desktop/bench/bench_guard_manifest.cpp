// The guard's manifest of a program folder of 2,000 files and 200 MB: the quick pass beside a
// floor of one status (lstat) of each entry, and the full pass beside SHA-256 of the same files
// read once, both measured in the same run:
//   quick pass / status of each entry: {ratio} (aim: at most 1.5)
//   full pass / sha256 of the files: {ratio} (aim: at most 1.2)
// The quick pass must read no file's bytes: the run stops with an error when it hashes.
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
#include <vector>

#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/sealing/file_digest.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;
constexpr int kFileBytes = 100 * 1000;  // 200 MB in all

std::map<std::string, std::vector<double>> seconds_of;

struct ProgramFolder {
  fs::path root;
  std::vector<fs::path> entries;  // every path under the folder, for the floors
  std::vector<fs::path> files;
  ProgramFolder() {
    std::string pattern = (fs::temp_directory_path() / "pelorin-manifest-bench-XXXXXX").string();
    root = fs::path(::mkdtemp(pattern.data()));
    std::string bytes(kFileBytes, 'x');
    // Written an hour ago, so no file is too close to a full pass to be judged by its times.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < kFiles; ++i) {
      for (int j = 0; j < 64; ++j) bytes[static_cast<std::size_t>(j)] = static_cast<char>('a' + (i + j) % 26);
      const fs::path path = root / ("lib-" + std::to_string(i / 100)) / ("part-" + std::to_string(i) + ".so");
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << bytes;
      fs::last_write_time(path, old);
      files.push_back(path);
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) entries.push_back(entry.path());
  }
  ~ProgramFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

ProgramFolder* program = nullptr;

void timed(benchmark::State& state, const char* name, const std::function<void()>& body) {
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    body();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(seconds);
    seconds_of[name].push_back(seconds);
  }
}

void BM_StatusOfEachEntry(benchmark::State& state) {
  timed(state, "status", [] {
    std::error_code ec;
    std::size_t plain = 0;
    for (const fs::path& path : program->entries) {
      const auto look = desktop::look_at(path, ec);
      plain += look && look->kind == desktop::EntryLook::Kind::plain;
    }
    benchmark::DoNotOptimize(plain);
  });
}

void BM_QuickPass(benchmark::State& state) {
  desktop::guard::manifest(program->root);
  bool hashed = false;
  timed(state, "quick", [&] {
    const auto pass = desktop::guard::manifest_pass(program->root, true, desktop::guard::ManifestRun{});
    hashed = hashed || pass.hashed;
    benchmark::DoNotOptimize(pass.manifest->digest);
  });
  if (hashed) state.SkipWithError("the quick pass read the files");
}

void BM_Sha256OfTheFiles(benchmark::State& state) {
  timed(state, "sha256", [] {
    std::string bytes;
    for (const fs::path& path : program->files) {
      std::error_code ec;
      desktop::ReadHandle file = desktop::ReadHandle::open(path, ec);
      file.read_all(bytes, ec);
      benchmark::DoNotOptimize(desktop::sha256_text(bytes));
    }
  });
}

void BM_FullPass(benchmark::State& state) {
  timed(state, "full", [] { benchmark::DoNotOptimize(desktop::guard::manifest(program->root).digest); });
}

BENCHMARK(BM_StatusOfEachEntry)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickPass)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256OfTheFiles)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPass)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  ProgramFolder folder;
  program = &folder;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double status = median(seconds_of["status"]), quick = median(seconds_of["quick"]);
  const double sha = median(seconds_of["sha256"]), full = median(seconds_of["full"]);
  std::printf("program folder of %d files, %d MB\n", kFiles, kFiles * kFileBytes / 1000000);
  if (status > 0 && quick > 0)
    std::printf("quick pass / status of each entry: %.2f (aim: at most 1.5)\n", quick / status);
  if (sha > 0 && full > 0) std::printf("full pass / sha256 of the files: %.2f (aim: at most 1.2)\n", full / sha);
  return 0;
}
