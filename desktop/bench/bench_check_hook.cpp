// The hooks an agent tool runs around every tool call, as whole processes started the way the
// tool starts them, on a typical engine store (10,000 rows over 200 notes, three rules), each
// the median of many runs beside floors measured in the same run:
//   check-text --hook / seal verify: {ratio} (aim: at most 1.3)
//   outside-read --hook / pelorin --version: {ratio} (aim: at most 2)
// with the absolute medians and each one's ratio to /bin/true started the same way; then the
// text check on a store of 1,000,000 rows, beside `seal verify` of that store:
//   check-text --hook / seal verify, 1,000,000 rows: {ratio} (aim: at most 1.3)
// Every hook is a fresh process that checks the store once, so its cost follows the record's
// size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/rules/rules_page.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 100;
constexpr int kRows = 10000;
constexpr int kNotes = 200;
// The large store: each run verifies a million rows, so fewer runs.
constexpr int kLargeRuns = 7;
constexpr int kLargeRows = 1000000;

const fs::path& home() {
  static const fs::path made = [] { return desktop_bench::made_folder("pelorin-hook-bench"); }();
  return made;
}
fs::path engine_of(const fs::path& home) { return home / ".local" / "share" / "pelorin"; }
fs::path engine() { return engine_of(home()); }

// In memory where the system has a memory folder: the large store's ledger is some 250 MB. The
// verify and the hook read the same files from the same place.
const fs::path& large_home() {
  static const fs::path made = [] {
    std::error_code ec;
    const fs::path parent = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (parent / "pelorin-hook-bench-large-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  return made;
}

// The engine folder set up, with three rules, as the Rules page leaves it.
void set_up(const fs::path& engine) {
  desktop::Engine on(engine);
  fs::create_directories(engine / "sealed");
  fs::create_directories(engine / "rules");
  std::ofstream(engine / "engine.json")
      << R"({"v": 1, "person": "Ana", "agent": "Bo", "namespace": "pelorin-0123456789abcdef"})";
  std::ofstream(engine / "seal_setup.pending");
  {
    const desktop::SetupRun setup(on, std::nullopt, false, std::nullopt);
    desktop::seal_now(on, "engine.json", std::nullopt, "setup");
  }
  fs::remove(engine / "seal_setup.pending");
  desktop::seal_now(on, "rules/rules.json", std::string("{\n  \"v\": 1,\n  \"rules\": []\n}\n"), "setup");
  {
    const desktop::memory::MemoryLock lock(on);
    desktop::memory::seal_memory(on, {{"memory/INDEX.md", "# Memory index\n\n## Facts\n\n(none yet)\n"}}, "setup",
                                 {.note = "set up"});
  }
  for (const char* phrase : {"rm -rf /", "drop table", "circle back"}) {
    desktop::rules::add_rule(on, phrase, "a reason", "Ana", nullptr, {});
  }
}

// The notes of the store's rows appended through the seal store's own steps, batch rows at a
// time with one sync, each note's newest bytes put once at the end and the head saved beside
// the store, as sealing them one by one would leave it (sealing ten thousand rows one by one
// takes many minutes on a busy machine).
void fill(const fs::path& engine, int count, int batch) {
  seal::Store store(engine / "sealed");
  std::map<std::string, std::string> newest;
  int row = 0;
  while (row < count) {
    const seal::Store::Hold hold = store.locked();
    std::vector<seal::Row> rows;
    for (int i = 0; i < batch && row < count; ++i, ++row) {
      const std::string rel = "notes/note-" + std::to_string(row % kNotes) + ".md";
      const std::string bytes = "version " + std::to_string(row) + "\n";
      rows.push_back(store.note_row(rel, bytes, "write", {{"by", "watcher"}}));
      newest[rel] = bytes;
    }
    store.append_all(hold, rows);
  }
  {
    const seal::Store::Hold hold = store.locked();
    for (const auto& [rel, bytes] : newest) store.put(hold, rel, bytes);
  }
  desktop::Engine on(engine);
  desktop::save_head(on, store.head());
  for (const auto& [rel, bytes] : newest) {
    fs::create_directories((engine / rel).parent_path());
    std::ofstream(engine / rel, std::ios::binary) << bytes;
  }
}

// The typical store.
void make_engine() {
  set_up(engine());
  fill(engine(), kRows, 500);
}

// The large store, in memory where the system has a memory folder.
void make_large_engine() {
  set_up(engine_of(large_home()));
  fill(engine_of(large_home()), kLargeRows, 10000);
}

void start(benchmark::State& state, const std::string& name, const std::vector<std::string>& program,
           const std::string& input = "", const fs::path& in_home = home()) {
  desktop::ChildRun run;
  run.program = program;
  run.environment = std::vector<std::string>{"HOME=" + in_home.string()};
  run.time_limit = std::chrono::minutes(10);
  run.input = input;
  desktop_bench::timed_or_failed(state, name, [&] {
    const desktop::ChildResult result = desktop::run_child(run);
    return result.exit_code == 0 ? std::string() : "the program did not exit 0: " + result.out + result.err;
  });
}

const std::string CALL = R"({"session_id":"s1","tool_name":"Bash","cwd":"/tmp",)"
                         R"("tool_input":{"command":"ls -la && git status","description":"look around"}})";
const std::string READ = R"({"session_id":"s1","tool_name":"Read","tool_input":{"file_path":"/tmp/x"}})";

void BM_ProcessFloor(benchmark::State& state) { start(state, "true", {"/bin/true"}); }
void BM_SealVerify(benchmark::State& state) {
  start(state, "verify", {SEAL_PROGRAM, "--root", (engine() / "sealed").string(), "verify"});
}
void BM_CheckHook(benchmark::State& state) { start(state, "check", {PELORIN_PROGRAM, "check-text", "--hook"}, CALL); }
void BM_PelorinVersion(benchmark::State& state) { start(state, "version", {PELORIN_PROGRAM, "--version"}); }
void BM_ReadHook(benchmark::State& state) { start(state, "read", {PELORIN_PROGRAM, "outside-read", "--hook"}, READ); }
void BM_SealVerifyLarge(benchmark::State& state) {
  start(state, "verify large", {SEAL_PROGRAM, "--root", (engine_of(large_home()) / "sealed").string(), "verify"}, "",
        large_home());
}
void BM_CheckHookLarge(benchmark::State& state) {
  start(state, "check large", {PELORIN_PROGRAM, "check-text", "--hook"}, CALL, large_home());
}

BENCHMARK(BM_ProcessFloor)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealVerify)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckHook)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PelorinVersion)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHook)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealVerifyLarge)->UseManualTime()->Iterations(kLargeRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckHookLarge)->UseManualTime()->Iterations(kLargeRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  make_engine();
  make_large_engine();
  desktop_bench::run_benchmarks(argc, argv);
  const double floor = desktop_bench::median("true");
  const double verify = desktop_bench::median("verify");
  const double check = desktop_bench::median("check");
  const double version = desktop_bench::median("version");
  const double read = desktop_bench::median("read");
  if (floor > 0 && verify > 0 && check > 0 && version > 0 && read > 0) {
    std::printf(
        "p50: /bin/true %.1f ms, seal verify %.1f ms, check-text --hook %.1f ms, pelorin --version %.1f ms, "
        "outside-read --hook %.1f ms\n",
        floor * 1e3, verify * 1e3, check * 1e3, version * 1e3, read * 1e3);
    std::printf("check-text --hook / /bin/true: %.2f; outside-read --hook / /bin/true: %.2f\n", check / floor,
                read / floor);
    std::fflush(stdout);
  }
  desktop_bench::print_ratio("check-text --hook / seal verify", check, verify, "at most 1.3");
  desktop_bench::print_ratio("outside-read --hook / pelorin --version", read, version, "at most 2");
  const double verify_large = desktop_bench::median("verify large");
  const double check_large = desktop_bench::median("check large");
  if (verify_large > 0 && check_large > 0) {
    std::printf("p50, 1,000,000 rows: seal verify %.1f ms, check-text --hook %.1f ms\n", verify_large * 1e3,
                check_large * 1e3);
    std::fflush(stdout);
  }
  desktop_bench::print_ratio("check-text --hook / seal verify, 1,000,000 rows", check_large, verify_large,
                             "at most 1.3");
  std::error_code ec;
  fs::remove_all(home(), ec);
  fs::remove_all(large_home(), ec);
  return 0;
}
