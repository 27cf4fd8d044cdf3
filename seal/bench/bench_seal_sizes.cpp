// The seal program as a person runs it, whole process, over stores of the sizes people keep:
// 1,000 rows over 100 notes, 10,000 over 200 and 100,000 over 2,000. Every figure is the
// median of its runs, beside floors measured in the same run:
//   true_ms:  `/bin/true`, the cost of any process;
//   start_ms: `seal -h`, the program's own start (aim at most 2x true_ms);
//   hash_ms:  one thread hashing (SHA-256) the ledger and every note file in this process,
//             the bytes a verify must read;
//   ledger_hash_ms: the same over the ledger alone, what a write must read.
// `seal verify` aims at most start + 2 x hash (x_target at most 1); `seal write` of one new note
// at most start + 2 x ledger hash + the three syncs the write makes (the note, its folder and
// the ledger), each counted as one bare synced append in the same folder; beside it,
// create_ms: making one new file in the folder the notes went to, which the target leaves out.
//
// Then eight processes writing 500 notes each into one store that starts empty, each note a
// `seal write` of its own, beside one loop of as many appends each synced: writes_per_s aims
// at least 150, and the ledger must verify as one intact chain of 4,000 rows.
//
// The program measured is the one built beside this benchmark, or --seal=PATH; --keep=DIR makes
// the stores in DIR (store-1000, store-10000, store-100000) once and leaves them there for later
// runs and for profiling. The machine may be busy: read the ratios, not the times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_ledger.h"
#include "bench_store.h"
#include "seal/core/sha256.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string seal_program = SEAL_PROGRAM;
std::string kept_folder;
constexpr int kRuns = 9;

struct Size {
  int rows, notes;
};
constexpr Size kSizes[] = {{1000, 100}, {10000, 200}, {100000, 2000}};

fs::path scratch;

fs::path store_of(int rows) { return scratch / ("store-" + std::to_string(rows)); }

struct Floors {
  double true_ms = 0, start_ms = 0, sync_ms = 0;
  std::map<int, double> hash_ms, ledger_hash_ms;
};
Floors floors;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Starts a program with its output thrown away.
pid_t start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for a program; exits the benchmark when it failed.
void finish(pid_t pid, const std::vector<std::string>& args) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    std::fprintf(stderr, "failed: %s\n", line.c_str());
    std::exit(1);
  }
}

double run_ms(const std::vector<std::string>& args) {
  const auto t = std::chrono::steady_clock::now();
  finish(start(args), args);
  return ms_since(t);
}

// Runs the job kRuns times, each its own iteration; gives the median in milliseconds.
template <typename Job>
double median_of(benchmark::State& state, Job job) {
  std::vector<double> times;
  for (auto _ : state) {
    const double ms = job();
    state.SetIterationTime(ms / 1000.0);
    times.push_back(ms);
  }
  const double m = median(times);
  state.counters["median_ms"] = m;
  return m;
}

// One thread hashing each file whole, read in blocks of 1 MiB.
void hash_files(const std::vector<fs::path>& files) {
  static std::vector<char> buffer(1 << 20);
  for (const fs::path& file : files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    seal::Sha256 hasher;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
      hasher.update(buffer.data(), static_cast<std::size_t>(n));
    ::close(fd);
    benchmark::DoNotOptimize(hasher.finish());
  }
}

void BM_BinTrue(benchmark::State& state) {
  floors.true_ms = median_of(state, [] { return run_ms({"/bin/true"}); });
}
BENCHMARK(BM_BinTrue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);

void BM_SealStart(benchmark::State& state) {
  floors.start_ms = median_of(state, [] { return run_ms({seal_program, "-h"}); });
  state.counters["x_true"] = floors.start_ms / floors.true_ms;
}
BENCHMARK(BM_SealStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);

// One append of a row's worth of bytes and its data sync, in the folder the stores are in.
void BM_SyncedAppend(benchmark::State& state) {
  const fs::path file = scratch / "synced-appends";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const std::string row(260, 'r');
  floors.sync_ms = median_of(state, [&] {
    const auto t = std::chrono::steady_clock::now();
    if (::write(fd, row.data(), row.size()) < 0 || ::fdatasync(fd) != 0) std::exit(1);
    return ms_since(t);
  });
  ::close(fd);
}
BENCHMARK(BM_SyncedAppend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns * 3);

void BM_HashFloor(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const fs::path root = store_of(rows);
  std::vector<fs::path> files{root / "ledger.jsonl"};
  for (const auto& e : fs::recursive_directory_iterator(root / "notes"))
    if (e.is_regular_file()) files.push_back(e.path());
  hash_files(files);  // every file in the page cache, as for every run below
  floors.hash_ms[rows] = median_of(state, [&] {
    const auto t = std::chrono::steady_clock::now();
    hash_files(files);
    return ms_since(t);
  });
  std::vector<double> ledger_times;
  for (int i = 0; i < kRuns; ++i) {
    const auto t = std::chrono::steady_clock::now();
    hash_files({files[0]});
    ledger_times.push_back(ms_since(t));
  }
  floors.ledger_hash_ms[rows] = median(ledger_times);
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["ledger_hash_ms"] = floors.ledger_hash_ms[rows];
}

void BM_Verify(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string root = store_of(rows).string();
  const double m = median_of(state, [&] { return run_ms({seal_program, "--root", root, "verify"}); });
  const double target = floors.start_ms + 2 * floors.hash_ms[rows];
  state.counters["target_ms"] = target;
  state.counters["x_target"] = m / target;
}

// Into a copy of the store, so the rows it appends never reach the store verify reads.
void BM_Write(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const fs::path copy = scratch / ("written-" + std::to_string(rows));
  fs::remove_all(copy);
  fs::copy(store_of(rows), copy, fs::copy_options::recursive);
  int n = 0;
  const double m = median_of(state, [&] {
    // New text each time, so every run appends a row.
    // A new note each time, so every run appends a row and keeps no old version.
    const std::string take = std::to_string(n++);
    return run_ms({seal_program, "--root", copy.string(), "write", "projects/bench/written-" + take + ".md",
                   "a note written by the bench, take " + take});
  });
  const double target = floors.start_ms + 2 * floors.ledger_hash_ms[rows] + 3 * floors.sync_ms;
  state.counters["target_ms"] = target;
  state.counters["x_target"] = m / target;
  // Beside it, not in the target: making one new file in the folder the notes went to, as
  // each write makes its temporary file. A file system that passes over recently deleted
  // entries when it picks a new file's place (ext4 without a journal does) makes this cost
  // far more in a store copied just after others were deleted than in a settled one.
  std::vector<double> creates;
  for (int i = 0; i < kRuns; ++i) {
    const fs::path made = copy / "notes" / "projects" / "bench" / ("create-floor-" + std::to_string(i));
    const auto t = std::chrono::steady_clock::now();
    const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    creates.push_back(ms_since(t));
    if (fd < 0) std::exit(1);
    ::close(fd);
  }
  state.counters["create_ms"] = median(creates);
  fs::remove_all(copy);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const Size& s : kSizes) b->Arg(s.rows);
}
BENCHMARK(BM_HashFloor)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_Verify)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);
BENCHMARK(BM_Write)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRuns);

constexpr int kWriters = 8;
constexpr int kNotesEach = 500;

// Eight processes, each writing its own 500 notes one `seal write` at a time, into one store
// that starts empty; beside them one loop of as many appends, each synced.
void BM_EightWriters(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path root = scratch / "eight-writers";
    fs::remove_all(root);
    fs::create_directories(root);
    const auto t = std::chrono::steady_clock::now();
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        for (int i = 0; i < kNotesEach; ++i) {
          const std::vector<std::string> args{seal_program,
                                              "--root",
                                              root.string(),
                                              "write",
                                              "writer-" + std::to_string(w) + "/note-" + std::to_string(i) + ".md",
                                              "note " + std::to_string(i) + " of writer " + std::to_string(w)};
          finish(start(args), args);
        }
        ::_exit(0);
      }
      writers.push_back(pid);
    }
    for (pid_t pid : writers) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a writer failed\n");
        std::exit(1);
      }
    }
    const double seconds = ms_since(t) / 1000.0;
    state.SetIterationTime(seconds);
    // One intact chain: verify finds nothing, and every write is one row.
    run_ms({seal_program, "--root", root.string(), "verify"});
    std::ifstream ledger(root / "ledger.jsonl");
    int lines = 0;
    for (std::string line; std::getline(ledger, line);) ++lines;
    if (lines != kWriters * kNotesEach) {
      std::fprintf(stderr, "the ledger holds %d rows, not %d\n", lines, kWriters * kNotesEach);
      std::exit(1);
    }
    state.counters["writes_per_s"] = kWriters * kNotesEach / seconds;

    const fs::path bare = scratch / "bare-appends";
    const int fd = ::open(bare.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    const std::string row(260, 'r');
    const auto b = std::chrono::steady_clock::now();
    for (int i = 0; i < kWriters * kNotesEach; ++i)
      if (::write(fd, row.data(), row.size()) < 0 || ::fdatasync(fd) != 0) std::exit(1);
    state.counters["bare_appends_per_s"] = kWriters * kNotesEach / (ms_since(b) / 1000.0);
    ::close(fd);
    fs::remove(bare);
  }
}
BENCHMARK(BM_EightWriters)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--seal=", 7) == 0)
      seal_program = argv[i] + 7;
    else if (std::strncmp(argv[i], "--keep=", 7) == 0)
      kept_folder = argv[i] + 7;
  scratch = kept_folder.empty() ? bench::scratch_folder("seal-sizes-bench") : fs::path(kept_folder);
  for (const Size& s : kSizes)
    if (!fs::exists(store_of(s.rows) / "ledger.jsonl")) bench::make_bench_store(store_of(s.rows), s.rows, s.notes);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (kept_folder.empty()) bench::remove_scratch(scratch);
  return 0;
}
