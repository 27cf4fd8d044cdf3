// record_verify as an AI app makes it: one tools/call round trip over the door's standard input
// and output, on a store of 100,000 rows over 1,000 notes with a pin kept beside it, the door
// started once as an app starts it. The floor, measured in the same run: `seal verify
// --against-pins` of the same store and pins as a whole process, the check a person runs.
//   record_verify round trip / seal verify --against-pins: {ratio}
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 15;
constexpr int kRows = 100000;
constexpr int kNotes = 1000;

// In memory where the system has a memory folder: the store is filled with a sync per thousand
// rows, and both the door and its floor read the same files from the same place.
fs::path bench_parent() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
  return fs::temp_directory_path();
}

const fs::path& folder() {
  static const fs::path made = [] {
    std::string pattern = (bench_parent() / "pelorin-door-bench-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  return made;
}
fs::path store_root() { return folder() / "store"; }
fs::path pins() { return folder() / "pins"; }

// The store filled through the seal store's own write steps, a thousand rows to a sync, each
// note holding its newest sealed bytes, then pinned outside it.
void make_store() {
  seal::Store store(store_root());
  int row = 0;
  while (row < kRows) {
    const seal::Store::Hold hold = store.locked();
    std::vector<seal::Row> rows;
    for (int i = 0; i < 1000 && row < kRows; ++i, ++row) {
      const std::string note = "note-" + std::to_string(row % kNotes) + ".md";
      const std::string bytes = "version " + std::to_string(row) + "\n" + std::string(400, 'x') + "\n";
      store.put(hold, note, bytes);
      rows.push_back(store.note_row(note, bytes));
    }
    store.append_all(hold, rows);
  }
  store.pin(pins());
}

// The door as an app runs it: started once, spoken to over pipes, one message a line.
class Door {
 public:
  Door() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> words = {DOOR_PROGRAM, "--root", store_root().string()};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    if (posix_spawn(&pid_, DOOR_PROGRAM, &actions, nullptr, argv.data(), envp) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    ask(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
        R"("clientInfo":{"name":"bench","version":"1"}}})");
    send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  ~Door() {
    ::close(to_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_);
  }
  void send(const std::string& line) {
    const std::string all = line + "\n";
    for (std::size_t done = 0; done < all.size();) {
      const ssize_t n = ::write(to_, all.data() + done, all.size() - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  std::string ask(const std::string& line) {
    send(line);
    while (true) {
      if (const auto end = held_.find('\n'); end != std::string::npos) {
        std::string reply = held_.substr(0, end);
        held_.erase(0, end + 1);
        return reply;
      }
      char buffer[65536];
      const ssize_t n = ::read(from_, buffer, sizeof buffer);
      if (n <= 0) std::abort();
      held_.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = 0;
  int to_ = -1, from_ = -1;
  std::string held_;
};

void BM_SealVerifyAgainstPins(benchmark::State& state) {
  desktop::ChildRun run;
  run.program = {SEAL_PROGRAM, "--root", store_root().string(), "verify", "--against-pins", "--pins", pins().string()};
  run.time_limit = std::chrono::minutes(10);
  desktop_bench::timed_or_failed(state, "seal", [&] {
    const desktop::ChildResult result = desktop::run_child(run);
    return result.exit_code == 0 ? std::string() : "seal verify failed: " + result.out + result.err;
  });
}

void BM_RecordVerifyRoundTrip(benchmark::State& state) {
  Door door;
  int id = 0;
  desktop_bench::timed_or_failed(state, "door", [&] {
    const std::string reply = door.ask(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                                       R"(,"method":"tools/call","params":{"name":"record_verify","arguments":{}}})");
    const auto answer = nlohmann::json::parse(reply, nullptr, false);
    if (answer.is_discarded() || !answer.contains("result")) return "the door answered " + reply;
    const auto verdict = answer["result"]["structuredContent"].value("verdict", "");
    return verdict == "OK" ? std::string() : "the verdict was " + verdict + ", not OK: " + reply.substr(0, 2000);
  });
}

BENCHMARK(BM_SealVerifyAgainstPins)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordVerifyRoundTrip)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  make_store();
  desktop_bench::run_benchmarks(argc, argv);
  const double seal = desktop_bench::median("seal");
  const double door = desktop_bench::median("door");
  if (seal > 0 && door > 0) {
    std::printf("p50: seal verify --against-pins %.1f ms, record_verify round trip %.1f ms\n", seal * 1e3, door * 1e3);
    desktop_bench::print_ratio("record_verify round trip / seal verify --against-pins", door, seal);
  }
  std::error_code ec;
  fs::remove_all(folder(), ec);
  return 0;
}
