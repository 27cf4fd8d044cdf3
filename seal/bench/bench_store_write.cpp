// One sealed write against the bare file syncs crash safety needs for it: the note through a
// fresh temporary file (write, file sync, rename, folder sync) and one appended ledger line
// (write, file sync). Everything else a sealed write does (the lock, the tip, the checks,
// the hashes, the old-version look) must stay small beside those syncs. The ratio of the
// two means is printed at the end; the aim is at most 1.25.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "seal/store/lock_folders.h"
#include "seal/store/store.h"

namespace {

namespace fs = std::filesystem;

const std::string kNote(1024, 'n');
double sealed_ns = 0, floor_ns = 0;

fs::path scratch() {
  std::string pattern = (fs::temp_directory_path() / "seal-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

void must(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::exit(1);
  }
}

void sync_path(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  must(fd >= 0, "open");
  must(::fsync(fd) == 0, "fsync");
  ::close(fd);
}

void BM_SealedWrite(benchmark::State& state) {
  fs::path dir = scratch();
  {
    seal::LocksKeptIn kept(dir);
    seal::StoreCore store(dir / "store");
    store.write("bench/note.md", kNote);
    for (auto _ : state) benchmark::DoNotOptimize(store.write("bench/note.md", kNote));
  }
  fs::remove_all(dir);
}

void BM_SyncFloor(benchmark::State& state) {
  fs::path dir = scratch();
  fs::create_directories(dir / "notes/bench");
  const fs::path note = dir / "notes/bench/note.md", temporary = dir / "notes/bench/note.md.sealtmp";
  const fs::path ledger = dir / "ledger.jsonl";
  const std::string row(260, 'r');
  for (auto _ : state) {
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    must(fd >= 0, "open temporary");
    must(::write(fd, kNote.data(), kNote.size()) == static_cast<ssize_t>(kNote.size()), "write");
    must(::fsync(fd) == 0, "fsync");
    ::close(fd);
    must(::rename(temporary.c_str(), note.c_str()) == 0, "rename");
    sync_path(note.parent_path(), O_RDONLY | O_DIRECTORY);
    int lf = ::open(ledger.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    must(lf >= 0, "open ledger");
    must(::write(lf, row.data(), row.size()) == static_cast<ssize_t>(row.size()), "append");
    must(::fdatasync(lf) == 0, "fdatasync");
    ::close(lf);
  }
  fs::remove_all(dir);
}

}  // namespace

// Runs both, then prints the ratio of their mean times per write.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      double per = run.GetAdjustedRealTime();
      if (run.benchmark_name().rfind("BM_SealedWrite", 0) == 0) sealed_ns = per;
      if (run.benchmark_name().rfind("BM_SyncFloor", 0) == 0) floor_ns = per;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

BENCHMARK(BM_SyncFloor)->UseRealTime();
BENCHMARK(BM_SealedWrite)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (sealed_ns > 0 && floor_ns > 0)
    std::printf("sealed write / sync floor: %.3f (aim: at most 1.25)\n", sealed_ns / floor_ns);
  benchmark::Shutdown();
  return 0;
}
