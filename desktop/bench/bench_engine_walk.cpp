// The watcher's quick walk of an engine folder of 10,000 unchanged files, with nothing in this
// minute's full-read slice changed, beside a pass that takes one status of every entry under
// the engine folder (each engine file, each sealed copy, each folder: lstat of each path) in
// the same run; and the fingerprint of a sealed/ folder of 100 MB of notes and versions beside
// SHA-256 of the same files on one thread (the seal library's own), on one thread and spread
// over threads:
//   quick walk / status of each entry: {ratio} (aim: at most 1.5)
//   fingerprint, one thread / sha256 of the files: {ratio} (aim: at most 1.2)
//   fingerprint, spread over threads / sha256 of the files: {ratio} (aim: below 1)
// The quick walk must read no file's bytes: the run stops with an error when it does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store/store_fingerprint.h"
#include "desktop/pelorin_desktop/walk/plain_read.h"
#include "seal/platform/usable_cores.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10'000;
constexpr int kNoteBytes = 100 * 1024;
constexpr int kNotes = 1000;  // 100 MB under sealed/

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// An engine folder of kFiles files, each equal to its sealed copy: 100 folders of 100 files.
struct EngineFolder {
  fs::path root = desktop_bench::made_folder("pelorin-walk-bench");
  std::vector<fs::path> entries;  // every path under the engine folder, for the floor
  desktop::Engine on{root};
  EngineFolder() {
    for (int i = 0; i < kFiles; ++i) {
      const std::string rel = "memory/topic-" + std::to_string(i / 100) + "/fact-" + std::to_string(i) + ".md";
      const std::string bytes = "fact " + std::to_string(i) + "\n";
      write_file(root / rel, bytes);
      write_file(root / "sealed/notes" / rel, bytes);
    }
    entries = desktop_bench::entries_under(root);
  }
  ~EngineFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

struct SealedFolder {
  fs::path root = desktop_bench::made_folder("pelorin-fingerprint-bench");
  std::vector<fs::path> files;
  SealedFolder() {
    std::string bytes(kNoteBytes, 'x');
    for (int i = 0; i < kNotes; ++i) {
      for (int j = 0; j < 64; ++j) bytes[static_cast<std::size_t>(j)] = static_cast<char>('a' + (i + j) % 26);
      const fs::path path = root / (i % 2 == 0 ? "notes" : "versions") / ("n" + std::to_string(i));
      write_file(path, bytes);
      files.push_back(path);
    }
    write_file(root / "ledger.jsonl", std::string(4096, 'l'));
    files.push_back(root / "ledger.jsonl");
  }
  ~SealedFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

EngineFolder* engine = nullptr;
SealedFolder* sealed = nullptr;

void BM_StatusOfEachEntry(benchmark::State& state) {
  desktop_bench::timed(state, "floor",
                       [] { benchmark::DoNotOptimize(desktop_bench::status_of_each(engine->entries)); });
}

void BM_QuickWalk(benchmark::State& state) {
  desktop::SeenMap seen;
  desktop::FullRead minute = desktop::full_read_slice(3);
  const std::int64_t later = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 (std::chrono::system_clock::now() + std::chrono::seconds(60)).time_since_epoch())
                                 .count();
  auto pass = [&] {
    desktop::ChangeQuery query;
    query.seen = &seen;
    query.quick = true;
    query.full = &minute;
    query.now_ns = later;
    return desktop::changed_files(engine->on, query);
  };
  pass();  // the minute's first look reads its slice in full and keeps every look
  const std::uint64_t reads = desktop::whole_reads(engine->on);
  desktop_bench::timed(state, "walk", [&] { benchmark::DoNotOptimize(pass()); });
  if (desktop::whole_reads(engine->on) != reads) state.SkipWithError("the quick walk read a file's bytes");
}

void BM_Sha256OfTheFiles(benchmark::State& state) {
  desktop_bench::timed(state, "sha256", [] {
    std::string bytes;
    for (const fs::path& path : sealed->files) {
      std::error_code ec;
      desktop::ReadHandle file = desktop::ReadHandle::open(path, ec);
      file.read_all(bytes, desktop::ANY_SIZE, ec);
      benchmark::DoNotOptimize(seal::sha256_hex(bytes));
    }
  });
}

void BM_FingerprintOneThread(benchmark::State& state) {
  desktop_bench::timed(state, "fingerprint1",
                       [] { benchmark::DoNotOptimize(desktop::store_fingerprint(sealed->root, 1)); });
}

void BM_FingerprintThreads(benchmark::State& state) {
  desktop_bench::timed(state, "fingerprintN",
                       [] { benchmark::DoNotOptimize(desktop::store_fingerprint(sealed->root)); });
}

BENCHMARK(BM_StatusOfEachEntry)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickWalk)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256OfTheFiles)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FingerprintOneThread)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FingerprintThreads)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  EngineFolder engine_folder;
  SealedFolder sealed_folder;
  engine = &engine_folder;
  sealed = &sealed_folder;
  desktop_bench::run_benchmarks(argc, argv);
  const double floor = desktop_bench::median("floor"), walk = desktop_bench::median("walk");
  const double sha = desktop_bench::median("sha256");
  const double one = desktop_bench::median("fingerprint1"), spread = desktop_bench::median("fingerprintN");
  std::printf("%d engine files and their copies (%zu entries), %d MB under sealed/, %d cores\n", kFiles,
              engine_folder.entries.size(), kNotes * kNoteBytes / (1 << 20), seal::usable_cores());
  desktop_bench::print_ratio("quick walk / status of each entry", walk, floor, "at most 1.5");
  desktop_bench::print_ratio("fingerprint, one thread / sha256 of the files", one, sha, "at most 1.2");
  desktop_bench::print_ratio("fingerprint, spread over threads / sha256 of the files", spread, sha, "below 1");
  return 0;
}
