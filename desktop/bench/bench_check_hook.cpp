// The hooks an agent tool runs around every tool call, as whole processes started the way the
// tool starts them, on a typical engine store (10,000 rows over 200 notes, three rules), each
// the median of many runs beside floors measured in the same run:
//   check-text --hook / seal verify: {ratio} (aim: at most 1.3)
//   outside-read --hook / pelorin --version: {ratio} (aim: at most 2)
// with the absolute medians and each one's ratio to /bin/true started the same way. Every hook
// is a fresh process that checks the store once, so its cost follows the record's size.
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
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/rules/rules_page.h"
#include "desktop/pelorin_desktop/sealing/seal_now.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 100;
constexpr int kRows = 10000;
constexpr int kNotes = 200;

const fs::path& home() {
  static const fs::path made = [] { return desktop_bench::made_folder("pelorin-hook-bench"); }();
  return made;
}
fs::path engine() { return home() / ".local" / "share" / "pelorin"; }

// The engine folder set up, then filled to the typical size, with three rules.
void make_engine() {
  fs::create_directories(engine() / "sealed");
  fs::create_directories(engine() / "rules");
  std::ofstream(engine() / "engine.json")
      << R"({"v": 1, "person": "Ana", "agent": "Bo", "namespace": "pelorin-0123456789abcdef"})";
  std::ofstream(engine() / "seal_setup.pending");
  {
    const desktop::SetupRun setup(std::nullopt, false, std::nullopt);
    desktop::seal_now(engine(), "engine.json", std::nullopt, "setup");
  }
  fs::remove(engine() / "seal_setup.pending");
  desktop::seal_now(engine(), "rules/rules.json", std::string("{\n  \"v\": 1,\n  \"rules\": []\n}\n"), "setup");
  {
    const desktop::memory::MemoryLock lock(engine());
    desktop::memory::seal_memory(engine(), {{"memory/INDEX.md", "# Memory index\n\n## Facts\n\n(none yet)\n"}}, "setup",
                                 {.note = "set up"});
  }
  for (const char* phrase : {"rm -rf /", "drop table", "circle back"}) {
    desktop::rules::add_rule(engine(), phrase, "a reason", "Ana", nullptr, {});
  }
  int row = 0;
  while (row < kRows) {
    std::vector<desktop::WriteItem> items;
    for (int i = 0; i < 500 && row < kRows; ++i, ++row) {
      items.push_back({"notes/note-" + std::to_string(row % kNotes) + ".md", "version " + std::to_string(row) + "\n"});
    }
    desktop::seal_many(engine(), items, "watcher", "bench" + std::to_string(row));
  }
}

void start(benchmark::State& state, const std::string& name, const std::vector<std::string>& program,
           const std::string& input = "") {
  desktop::ChildRun run;
  run.program = program;
  run.environment = std::vector<std::string>{"HOME=" + home().string()};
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

BENCHMARK(BM_ProcessFloor)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealVerify)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckHook)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PelorinVersion)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHook)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  make_engine();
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
  std::error_code ec;
  fs::remove_all(home(), ec);
  return 0;
}
