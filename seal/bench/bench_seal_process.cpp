// The seal program as a person runs it, whole process, over a 1,000,000-row store, each
// figure beside one `openssl dgst -sha256` pass over the same ledger in the same run (the
// counter x_openssl is the ratio of the means):
//   first verify on one core (taskset -c 0), aim at most 4; on every core, aim at most 1.0;
//   its peak memory (peak_mb), aim at most 100 MB;
//   a cold `seal root` on one core, aim at most 1.5;
//   `seal write` of one note, aim no more than the first verify;
// and, inside one process, the tree head of a warm store object after one append, aim at
// most 1.1. The program measured is the one built beside this benchmark, or --seal=PATH
// (to measure another build over the same store in the same run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_ledger.h"
#include "seal/store/lock_folders.h"
#include "seal/store/store.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 1000000;
constexpr int kNotes = 3000;

std::string seal_program = SEAL_PROGRAM;
std::string kept_folder;  // --keep=DIR: the store made once in DIR and kept for later runs
double openssl_seconds = 0;

struct Fixture {
  fs::path dir;
  fs::path root;
};

const Fixture& fixture() {
  static Fixture f = [] {
    Fixture made;
    if (!kept_folder.empty()) {
      made.dir = kept_folder;
      made.root = made.dir / "store";
      if (fs::exists(made.root / "ledger.jsonl")) return made;
      fs::create_directories(made.dir);
    } else {
      std::string pattern = (fs::temp_directory_path() / "seal-process-bench-XXXXXX").string();
      made.dir = ::mkdtemp(pattern.data());
      made.root = made.dir / "store";
    }
    bench::make_bench_store(made.root, kRows, kNotes);
    return made;
  }();
  return f;
}

struct Ran {
  double seconds = 0;
  double peak_mb = 0;
};

// Runs a program with its output thrown away; exits the benchmark when it fails.
Ran run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    std::fprintf(stderr, "failed: %s\n", line.c_str());
    std::exit(1);
  }
  return Ran{std::chrono::duration<double>(end - start).count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

void timed(benchmark::State& state, const std::vector<std::string>& args) {
  double total = 0, peak = 0;
  for (auto _ : state) {
    const Ran r = run(args);
    state.SetIterationTime(r.seconds);
    total += r.seconds;
    peak = std::max(peak, r.peak_mb);
  }
  const double mean = total / static_cast<double>(state.iterations());
  if (openssl_seconds > 0) state.counters["x_openssl"] = mean / openssl_seconds;
  state.counters["peak_mb"] = peak;
}

std::string root() { return fixture().root.string(); }
std::string ledger() { return (fixture().root / "ledger.jsonl").string(); }

void BM_OpensslDgst(benchmark::State& state) {
  run({"openssl", "dgst", "-sha256", ledger()});  // the file in the page cache, as for every run below
  double total = 0;
  for (auto _ : state) {
    const Ran r = run({"openssl", "dgst", "-sha256", ledger()});
    state.SetIterationTime(r.seconds);
    total += r.seconds;
  }
  openssl_seconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpensslDgst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VerifyOneCore(benchmark::State& state) {
  timed(state, {"taskset", "-c", "0", seal_program, "--root", root(), "verify"});
}
BENCHMARK(BM_VerifyOneCore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VerifyAllCores(benchmark::State& state) { timed(state, {seal_program, "--root", root(), "verify"}); }
BENCHMARK(BM_VerifyAllCores)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RootOneCore(benchmark::State& state) {
  timed(state, {"taskset", "-c", "0", seal_program, "--root", root(), "root"});
}
BENCHMARK(BM_RootOneCore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Into a copy of the store, so the rows it appends (dated now, long after the generated
// rows) never reach the store the other runs verify.
void BM_WriteOneNote(benchmark::State& state) {
  const fs::path copy = fixture().dir / "written-store";
  fs::remove_all(copy);
  fs::copy(fixture().root, copy, fs::copy_options::recursive);
  double total = 0, peak = 0;
  for (auto _ : state) {
    // New text each time, so every run appends a row.
    const std::string text =
        "a note written by the bench at " + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const Ran r = run({seal_program, "--root", copy.string(), "write", "projects/bench/written.md", text});
    state.SetIterationTime(r.seconds);
    total += r.seconds;
    peak = std::max(peak, r.peak_mb);
  }
  if (openssl_seconds > 0)
    state.counters["x_openssl"] = total / static_cast<double>(state.iterations()) / openssl_seconds;
  state.counters["peak_mb"] = peak;
}
BENCHMARK(BM_WriteOneNote)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Inside one process: a store object that has read its ledger once, then one append, then
// the tree head (which hashes the bytes read before again, and reads only the new row).
void BM_WarmHeadAfterAppend(benchmark::State& state) {
  const fs::path copy = fixture().dir / "appended-store";
  fs::remove_all(copy);
  fs::copy(fixture().root, copy, fs::copy_options::recursive);
  seal::LocksKeptIn kept(fixture().dir);
  seal::StoreCore store(copy);
  store.head();
  int n = 0;
  double total = 0;
  for (auto _ : state) {
    store.write("projects/bench/warm.md", "warm text " + std::to_string(n++));
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(store.head());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  if (openssl_seconds > 0)
    state.counters["x_openssl"] = total / static_cast<double>(state.iterations()) / openssl_seconds;
  fs::remove_all(copy);
}
BENCHMARK(BM_WarmHeadAfterAppend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--seal=", 7) == 0)
      seal_program = argv[i] + 7;
    else if (std::strncmp(argv[i], "--keep=", 7) == 0)
      kept_folder = argv[i] + 7;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  if (kept_folder.empty()) fs::remove_all(fixture().dir, ec);
  return 0;
}
