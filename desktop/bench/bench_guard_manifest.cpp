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

#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;
constexpr int kFileBytes = 100 * 1000;  // 200 MB in all

struct ProgramFolder {
  fs::path root;
  std::vector<fs::path> entries;  // every path under the folder, for the floors
  std::vector<fs::path> files;
  ProgramFolder() {
    root = desktop_bench::made_folder("pelorin-manifest-bench");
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

void BM_StatusOfEachEntry(benchmark::State& state) {
  desktop_bench::timed(state, "status", [] {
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
  desktop::guard::ManifestCache cache;
  desktop::guard::manifest(cache, program->root);
  bool hashed = false;
  desktop_bench::timed(state, "quick", [&] {
    const auto pass = desktop::guard::manifest_pass(cache, program->root, true, desktop::guard::ManifestRun{});
    hashed = hashed || pass.hashed;
    benchmark::DoNotOptimize(pass.manifest->digest);
  });
  if (hashed) state.SkipWithError("the quick pass read the files");
}

void BM_Sha256OfTheFiles(benchmark::State& state) {
  desktop_bench::timed(state, "sha256", [] {
    std::string bytes;
    for (const fs::path& path : program->files) {
      std::error_code ec;
      desktop::ReadHandle file = desktop::ReadHandle::open(path, ec);
      file.read_all(bytes, desktop::ANY_SIZE, ec);
      benchmark::DoNotOptimize(desktop::sha256_text(bytes));
    }
  });
}

void BM_FullPass(benchmark::State& state) {
  desktop::guard::ManifestCache cache;
  desktop_bench::timed(state, "full",
                       [&] { benchmark::DoNotOptimize(desktop::guard::manifest(cache, program->root).digest); });
}

BENCHMARK(BM_StatusOfEachEntry)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickPass)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256OfTheFiles)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPass)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ProgramFolder folder;
  program = &folder;
  desktop_bench::run_benchmarks(argc, argv);
  const double status = desktop_bench::median("status"), quick = desktop_bench::median("quick");
  const double sha = desktop_bench::median("sha256"), full = desktop_bench::median("full");
  std::printf("program folder of %d files, %d MB\n", kFiles, kFiles * kFileBytes / 1000000);
  desktop_bench::print_ratio("quick pass / status of each entry", quick, status, "at most 1.5");
  desktop_bench::print_ratio("full pass / sha256 of the files", full, sha, "at most 1.2");
  return 0;
}
