// The status look, `pelorin --status`, as a whole process on a set-up engine folder of 1,000
// files and 50 MB with 100,000 sealed rows, and a second `check` in one process, where the
// program's own files go by their quick key; each the median of many runs beside one floor
// measured in the same run: SHA-256 of the same engine files' bytes, read once.
//   The status look runs twice: from the build folder (from source, so its own files are not
//   checked) and from an installed copy (the program with its list beside it, which hashes
//   its own files in full at the first check of each process). That second path needs more
//   than the engine files' floor: its floor with the program's own bytes hashed once is printed
//   too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/install_check/file_hash.h"
#include "desktop/pelorin_desktop/install_check/file_list.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 15;
constexpr int kRows = 100000;
constexpr int kFiles = 1000;
// 50 MB over the 1,000 files.
constexpr std::size_t kFileBytes = 50 * 1000;

const fs::path& home() {
  static const fs::path made = desktop_bench::memory_folder("pelorin-status-bench-");
  return made;
}
fs::path engine() { return home() / ".local" / "share" / "pelorin"; }
fs::path installed() { return home() / "installed"; }

// Every file sealed many times, small at first; its newest sealed bytes, 50 KB, are on disk.
std::string version_bytes(int row) {
  const std::string head = "version " + std::to_string(row) + "\n";
  if (row < kRows - kFiles) return head;
  return head + std::string(kFileBytes - head.size(), static_cast<char>('a' + row % 26));
}

void make_engine() {
  desktop::Engine on(engine());
  desktop::setup(on, {.person = "Ana", .agent = "Bo"});
  desktop_bench::fill_store(engine() / "sealed", kRows, kFiles, version_bytes);
  desktop::save_head(on, seal::head(engine() / "sealed"));
  for (int row = kRows - kFiles; row < kRows; ++row) {
    const std::string rel = "notes/note-" + std::to_string(row % kFiles) + ".md";
    fs::create_directories((engine() / rel).parent_path());
    std::ofstream(engine() / rel, std::ios::binary) << version_bytes(row);
  }
}

// The program copied into a folder of its own with its list written beside it, as the install
// lays it out (without the build folder's marker of a run from source).
void make_installed() {
  fs::create_directories(installed());
  fs::copy_file(PELORIN_PROGRAM, installed() / "pelorin");
  desktop::own_files::write(installed(), {"pelorin"});
}

void run_status(benchmark::State& state, const std::string& name, const std::string& program) {
  desktop::ChildRun run;
  run.program = {program, "--status"};
  run.environment = std::vector<std::string>{"HOME=" + home().string()};
  run.time_limit = std::chrono::minutes(10);
  desktop_bench::timed_or_failed(state, name, [&] {
    const desktop::ChildResult result = desktop::run_child(run);
    // No agent is connected: the light is grey, exit 1.
    if (result.exit_code == 1 && result.out.starts_with("status: Grey: no agent is connected")) return std::string();
    return "the status look said: " + result.out + result.err;
  });
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every engine file (not the store, not the program's own folders) read and hashed once.
void BM_HashPass(benchmark::State& state) {
  desktop_bench::timed_or_failed(state, "hash", [] {
    return desktop_bench::hash_engine_files(engine()) < kFiles ? std::string("the engine files were not all there")
                                                               : std::string();
  });
}
// The program's own bytes hashed once, as the installed copy's first check must.
void BM_ProgramHash(benchmark::State& state) {
  desktop_bench::timed(state, "program hash",
                       [] { benchmark::DoNotOptimize(desktop::sha256_text(read_whole(installed() / "pelorin"))); });
}
void BM_StatusFromSource(benchmark::State& state) { run_status(state, "status source", PELORIN_PROGRAM); }
void BM_StatusInstalled(benchmark::State& state) {
  run_status(state, "status installed", (installed() / "pelorin").string());
}
// A second check in one process on the installed copy: the first check hashed the program's
// own files; this one finds their quick key unmoved.
void BM_SecondCheck(benchmark::State& state) {
  desktop::Engine on(engine());
  desktop::ControllerInputs inputs{.engine = {&on, ""}, .home = home()};
  inputs.install = desktop::own_files::ProgramFolder{.from_source = false, .folder = installed()};
  desktop::Controller controller(std::move(inputs));
  const desktop::Status first = controller.check();
  desktop_bench::timed_or_failed(state, "second check", [&] {
    const desktop::Status again = controller.check();
    if (again != first) return "the second check said " + again.line() + ", the first " + first.line();
    if (again.state() != desktop::State::GREY) return "the check said " + again.line();
    return std::string();
  });
}

BENCHMARK(BM_HashPass)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramHash)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusFromSource)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusInstalled)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondCheck)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  make_engine();
  make_installed();
  desktop_bench::write_back_all();
  desktop_bench::run_benchmarks(argc, argv);
  const double hash = desktop_bench::median("hash");
  const double program = desktop_bench::median("program hash");
  const double source = desktop_bench::median("status source");
  const double installed_run = desktop_bench::median("status installed");
  const double second = desktop_bench::median("second check");
  if (hash > 0) {
    std::printf(
        "p50: SHA-256 of the engine files %.1f ms, of the program %.1f ms; pelorin --status from source %.1f "
        "ms, installed %.1f ms; a second check %.1f ms\n",
        hash * 1e3, program * 1e3, source * 1e3, installed_run * 1e3, second * 1e3);
  }
  desktop_bench::print_ratio("pelorin --status from source / SHA-256 of the engine files", source, hash);
  desktop_bench::print_ratio("pelorin --status installed / SHA-256 of the engine files", installed_run, hash);
  desktop_bench::print_ratio("pelorin --status installed / SHA-256 of the engine files and the program", installed_run,
                             hash + program);
  desktop_bench::print_ratio("second check, own files by their quick key / SHA-256 of the engine files", second, hash);
  std::error_code ec;
  fs::remove_all(home(), ec);
  return 0;
}
