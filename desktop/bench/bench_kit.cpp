// The continuity kit's two commands an agent's harness runs most, as whole processes, each
// beside its floor measured in the same run:
//   pelorin wake / three seal verifies and a SHA-256 pass: {ratio} (aim: at most 1.5)
// on a folder of 5,000 memory files whose memory store holds 10,000 rows: the floor is
// `seal verify` of each of the folder's three stores and `sha256sum` over every covered file,
// each a process of its own, which is the least a wake must do (prove the records, read every
// file it compares);
//   pelorin kit write / seal write: {ratio} (aim: at most 1.3)
// a door write of one small file beside the seal program's own write of one note.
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

#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/kit/kit_names.h"
#include "desktop/pelorin_desktop/kit/kit_ops.h"
#include "desktop/pelorin_desktop/platform/child_process.h"

namespace {

namespace fs = std::filesystem;
namespace kit = desktop::kit;

constexpr int kMemoryFiles = 5000;

int turn = 0;

const fs::path& top() {
  static const fs::path made = [] { return desktop_bench::made_folder("pelorin-kit-bench"); }();
  return made;
}

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the program with HOME set to the benchmark's own folder; false when it failed.
bool run(const std::vector<std::string>& program, int want = 0) {
  desktop::ChildRun child;
  child.program = program;
  child.environment = std::vector<std::string>{"HOME=" + (top() / "home").string(), "PATH=/usr/bin:/bin"};
  child.time_limit = std::chrono::milliseconds(600000);
  const desktop::ChildResult result = desktop::run_child(child);
  if (result.exit_code != want) {
    std::fprintf(stderr, "%s exited %d: %s%s\n", program[0].c_str(), result.exit_code.value_or(-1), result.out.c_str(),
                 result.err.c_str());
    return false;
  }
  return true;
}

void timed(benchmark::State& state, const char* name, const std::function<bool()>& body) {
  desktop_bench::timed_or_failed(state, name, [&] { return body() ? std::string() : std::string("a run failed"); });
}

// A claude-code folder of 5,000 memory files, adopted, every file then changed and approved by
// the person (5,000 correction rows), and woken once so the point stands where the records do.
struct BigFolder {
  fs::path folder = top() / "big";
  std::vector<std::string> covered;
  BigFolder() {
    put(folder / "CLAUDE.md", "Keep the notes short.\n");
    for (int i = 0; i < kMemoryFiles; ++i) {
      const std::string rel = "notes/" + std::to_string(i % 50) + "/note-" + std::to_string(i) + ".md";
      put(folder / rel, "A note of the agent's own, number " + std::to_string(i) + ".\n");
      covered.push_back((folder / rel).string());
    }
    const auto quiet = [](const std::string&) {};
    kit::adopt(folder, {.adapter = "claude-code"}, quiet, {}, desktop::system_clock());
    for (int i = 0; i < kMemoryFiles; ++i) {
      std::ofstream(covered[static_cast<std::size_t>(i)], std::ios::app) << "Seen again.\n";
    }
    kit::approve_memory(folder, "the benchmark's second pass", {}, desktop::system_clock());
    kit::wake(folder, quiet, true, std::nullopt, false, {}, desktop::system_clock());
    covered.push_back((folder / "CLAUDE.md").string());
  }
};

BigFolder& big() {
  static BigFolder made;
  return made;
}

void BM_WakeFloor(benchmark::State& state) {
  const BigFolder& b = big();
  std::vector<std::string> sums{"/usr/bin/sha256sum"};
  sums.insert(sums.end(), b.covered.begin(), b.covered.end());
  timed(state, "wake-floor", [&] {
    for (std::string_view store : {kit::MEMORY_STORE, kit::RULES_STORE, kit::WAKE_STORE}) {
      if (!run({SEAL_PROGRAM, "--root", kit::store_dir(b.folder, store).string(), "verify"})) return false;
    }
    return run(sums);
  });
}

void BM_Wake(benchmark::State& state) {
  const BigFolder& b = big();
  timed(state, "wake", [&] { return run({PELORIN_PROGRAM, "wake", b.folder.string()}); });
}

const fs::path& small_folder() {
  static const fs::path made = [] {
    const fs::path folder = top() / "small";
    put(folder / "CLAUDE.md", "Keep the notes short.\n");
    for (int i = 0; i < 10; ++i) put(folder / "notes" / ("n" + std::to_string(i) + ".md"), "note\n");
    kit::adopt(
        folder, {.adapter = "claude-code"}, [](const std::string&) {}, {}, desktop::system_clock());
    return folder;
  }();
  return made;
}

void BM_SealWrite(benchmark::State& state) {
  const fs::path store = top() / "seal-store";
  timed(state, "seal-write", [&] {
    return run({SEAL_PROGRAM, "--root", store.string(), "write", "notes/today.md", "note " + std::to_string(++turn)});
  });
}

void BM_KitWrite(benchmark::State& state) {
  const fs::path& folder = small_folder();
  timed(state, "kit-write", [&] {
    return run({PELORIN_PROGRAM, "kit", "write", folder.string(), "notes/today.md", "note " + std::to_string(++turn),
                "--quiet"});
  });
}

// Each floor runs beside its command, in turn, so a machine busier for a while weighs on both.
BENCHMARK(BM_WakeFloor)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wake)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealWrite)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitWrite)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  desktop_bench::run_benchmarks(argc, argv);
  const double wake = desktop_bench::median("wake"), wake_floor = desktop_bench::median("wake-floor");
  desktop_bench::print_ratio("pelorin wake / three seal verifies and a SHA-256 pass", wake, wake_floor, "at most 1.5");
  const double write = desktop_bench::median("kit-write"), seal_write = desktop_bench::median("seal-write");
  desktop_bench::print_ratio("pelorin kit write / seal write", write, seal_write, "at most 1.3");
  std::error_code ec;
  fs::remove_all(top(), ec);
  return 0;
}
