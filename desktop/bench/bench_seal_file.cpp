// One seal of a small engine file, in process, beside the bare writes and syncs it cannot do
// without, measured in the same run:
//   seal_file / sync floor: {ratio} (aim: at most 1.25)
// The floor: the marker's temporary file written, synced and renamed; the copy's written,
// synced and renamed, its folder synced; the row appended and synced; the head's temporary
// file written, synced and renamed; the marker removed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "seal/platform/append_open.h"
#include "seal/platform/file_io.h"
#include "seal/platform/link_safety.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::vector<double>> seconds_of;
int turn = 0;

void timed(benchmark::State& state, const char* name, const std::function<void()>& body) {
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    body();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(seconds);
    seconds_of[name].push_back(seconds);
  }
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

fs::path folder_for(const char* name) {
  const fs::path root =
      fs::temp_directory_path() / ("pelorin-bench-" + std::string(name) + "-" + std::to_string(seal::process_number()));
  fs::remove_all(root);
  fs::create_directories(root / "sealed/notes");
  return root;
}

void write_renamed(const fs::path& target, const std::string& bytes) {
  const fs::path tmp = target.string() + ".tmp";
  {
    seal::UniqueFd fd = seal::open_new(tmp, 0644);
    seal::write_all_and_sync(fd.get(), bytes);
  }
  fs::rename(tmp, target);
}

void BM_SyncFloor(benchmark::State& state) {
  const fs::path root = folder_for("floor");
  const std::string row(300, 'r');
  timed(state, "floor", [&] {
    const std::string bytes = "note " + std::to_string(++turn) + "\n";
    write_renamed(root / "seal_pending.json", "{\"v\": 1}\n");
    write_renamed(root / "sealed/notes/notes.txt", bytes);
    seal::sync_folder(root / "sealed/notes");
    {
      seal::UniqueFd ledger = seal::open_to_append(root / "sealed/ledger.jsonl");
      seal::write_all_and_sync(ledger.get(), row + "\n");
    }
    write_renamed(root / "seal_head.json", "{\"v\": 1, \"size\": 1}\n");
    fs::remove(root / "seal_pending.json");
    seal::sync_folder(root);
  });
  fs::remove_all(root);
}

void BM_SealFile(benchmark::State& state) {
  const fs::path root = folder_for("seal");
  timed(state, "seal",
        [&] { desktop::seal_file(root, "notes.txt", "note " + std::to_string(++turn) + "\n", "watcher"); });
  fs::remove_all(root);
}

BENCHMARK(BM_SyncFloor)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealFile)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double floor = median(seconds_of["floor"]), seal = median(seconds_of["seal"]);
  if (floor > 0 && seal > 0) std::printf("seal_file / sync floor: %.2f (aim: at most 1.25)\n", seal / floor);
  return 0;
}
