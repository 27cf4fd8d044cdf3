// The session hooks as whole processes started the way an agent tool starts them, on a set-up
// engine folder of 10,000 rows over 1,000 engine files, each the median of many runs beside
// `seal verify` of the same store measured in the same run:
//   lifecycle start --hook / seal verify: {ratio} (aim: at most 3)
//   lifecycle end --hook beside a running program / seal verify: {ratio} (aim: at most 1.5)
// A start with nothing watching reads every engine file in full and notes the guard; an end
// beside the running program (this benchmark holds the single-instance lock and writes a ready
// held note, as the running program does) waits for nothing and seals its dated line. Each is a
// fresh process that checks the store once, so its cost follows the record's size.
//
// On a shared machine the speed of everything drifts from minute to minute, so the three are
// timed in turn, one of each per round (the order turning from round to round), and each median
// is taken over the same stretch of time as the others. The set-up's writes are flushed to the
// disk before the first run: otherwise the first syncs of the hooks wait for the journal that
// carries the set-up's ten thousand copies while verify, which syncs nothing, does not.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "desktop/pelorin_desktop/instance/held_note.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/tests/connected_tool.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 30;
constexpr int kRows = 10000;
constexpr int kFiles = 1000;

const fs::path& home() {
  static const fs::path made = [] { return desktop_bench::made_folder("pelorin-lifecycle-bench"); }();
  return made;
}
fs::path engine() { return home() / ".local" / "share" / "pelorin"; }

desktop::ChildResult run_pelorin(const std::vector<std::string>& words, const std::string& input = "") {
  desktop::ChildRun run;
  run.program = {PELORIN_PROGRAM};
  run.program.insert(run.program.end(), words.begin(), words.end());
  run.environment = std::vector<std::string>{"HOME=" + home().string()};
  run.input = input;
  return desktop::run_child(run);
}

// The folder set up by the program itself, then filled with engine files sealed ten times each
// through the seal store's own write steps (each note put through a fresh temporary file, five
// hundred rows appended with one sync, the head saved beside the store once at the end), as
// sealing them one by one would leave it; every live file holds its newest sealed bytes, and a
// backup and a restore drill are made, so the folder is green.
bool make_engine() {
  const desktop::ChildResult setup = run_pelorin({"--setup", "--person", "Ana", "--agent", "Bo"});
  if (setup.exit_code != 0) {
    std::fprintf(stderr, "setup failed: %s%s\n", setup.out.c_str(), setup.err.c_str());
    return false;
  }
  // A tool connected as Connect leaves it, its guard recorded, so the clean folder is green.
  const fs::path program = home() / "bin" / "pelorin";
  fs::create_directories(program.parent_path());
  std::ofstream(program, std::ios::binary) << "#!/bin/sh\nexit 0\n";
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  desktop::guard::GuardSetting setting;
  setting.search.own = program.parent_path().string();
  setting.home = home();
  desktop::Engine on(engine());
  desktop::testing::connect_claude_code(on, home(), program, setting);
  seal::Store store(engine() / "sealed");
  std::map<std::string, std::string> newest;
  int row = 0;
  while (row < kRows) {
    const seal::Store::Hold hold = store.locked();
    std::vector<seal::Row> rows;
    for (int i = 0; i < 500 && row < kRows; ++i, ++row) {
      const std::string rel = "notes/note-" + std::to_string(row % kFiles) + ".md";
      const std::string bytes = "version " + std::to_string(row) + "\n" + std::string(400, 'x') + "\n";
      store.put(hold, rel, bytes);
      rows.push_back(store.note_row(rel, bytes, "write", {{"by", "watcher"}}));
      newest[rel] = bytes;
    }
    store.append_all(hold, rows);
  }
  desktop::save_head(on, store.head());
  for (const auto& [rel, bytes] : newest) {
    fs::create_directories((engine() / rel).parent_path());
    std::ofstream(engine() / rel, std::ios::binary) << bytes;
  }
  // A backup folder picked, a backup made and a restore drill run, as a person keeping the
  // record does: without them the light is amber.
  fs::create_directories(home() / "backups");
  desktop::backup::save_settings(on, (home() / "backups").string(), std::nullopt, home());
  const desktop::backup::BackupResult made = desktop::backup::back_up(on, std::chrono::system_clock::now());
  if (!made.ok || !made.made) {
    std::fprintf(stderr, "the backup did not take: %s\n", made.error.c_str());
    return false;
  }
  const desktop::ChildResult drill = run_pelorin({"restore-drill"});
  if (drill.exit_code != 0) {
    std::fprintf(stderr, "the restore drill failed: %s%s\n", drill.out.c_str(), drill.err.c_str());
    return false;
  }
  return true;
}

// One run of a program; why it failed (empty when it answered green, or for verify exit 0).
std::string run_once(const std::string& name, const std::vector<std::string>& program, const std::string& input) {
  desktop::ChildRun run;
  run.program = program;
  run.environment = std::vector<std::string>{"HOME=" + home().string()};
  run.input = input;
  const desktop::ChildResult result = desktop::run_child(run);
  const bool green = name == "verify" || result.out.find(": Green: ") != std::string::npos;
  return result.exit_code == 0 && green ? std::string() : "the run did not answer green: " + result.out + result.err;
}

const std::string START = R"({"hook_event_name":"SessionStart","session_id":"s1","source":"startup",)"
                          R"("model":{"id":"claude-opus-4","display_name":"Opus 4"}})";
const std::string END = R"({"hook_event_name":"SessionEnd","session_id":"s1","reason":"exit"})";

// Each run of the three, timed; the end's run beside the running program, whose part this
// process plays: it holds the lock through that run and has shared a ready note.
struct Turns {
  desktop::Engine on{engine()};
  desktop::Guard guard{on};

  std::string run(int which, bool timed) {
    const std::string sealed = (engine() / "sealed").string();
    std::string name;
    std::vector<std::string> program;
    std::string input;
    if (which == 0) {
      name = "verify";
      program = {SEAL_PROGRAM, "--root", sealed, "verify"};
    } else if (which == 1) {
      name = "start";
      program = {PELORIN_PROGRAM, "lifecycle", "start", "--hook"};
      input = START;
    } else {
      name = "end";
      program = {PELORIN_PROGRAM, "lifecycle", "end", "--hook"};
      input = END;
      if (!guard.acquire()) return "the single-instance lock could not be taken";
    }
    const auto began = std::chrono::steady_clock::now();
    const std::string failed = run_once(name, program, input);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (which == 2) guard.release();
    if (failed.empty() && timed) desktop_bench::keep(name, seconds);
    return failed;
  }
};

void BM_HooksBesideVerify(benchmark::State& state) {
  desktop::HeldRecord record;
  record.pid = static_cast<long long>(::getpid());
  record.ready = true;
  desktop::Engine on(engine());
  desktop::write_held_note(on, record);
  Turns turns;
  // One round untimed, so every timed round finds the files a first run makes already there.
  for (int which = 0; which < 3; ++which) {
    if (const std::string failed = turns.run(which, false); !failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
  }
  int round = 0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    for (int k = 0; k < 3; ++k) {
      if (const std::string failed = turns.run((round + k) % 3, true); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
      }
    }
    ++round;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  }
}

BENCHMARK(BM_HooksBesideVerify)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!make_engine()) return 1;
  desktop_bench::write_back_all();
  desktop_bench::run_benchmarks(argc, argv);
  const double verify = desktop_bench::median("verify");
  const double start_hook = desktop_bench::median("start");
  const double end_hook = desktop_bench::median("end");
  if (verify > 0 && start_hook > 0 && end_hook > 0) {
    std::printf("p50: seal verify %.1f ms, lifecycle start --hook %.1f ms, lifecycle end --hook %.1f ms\n",
                verify * 1e3, start_hook * 1e3, end_hook * 1e3);
    std::fflush(stdout);
  }
  desktop_bench::print_ratio("lifecycle start --hook / seal verify", start_hook, verify, "at most 3");
  desktop_bench::print_ratio("lifecycle end --hook beside a running program / seal verify", end_hook, verify,
                             "at most 1.5");
  std::error_code ec;
  fs::remove_all(home(), ec);
  return 0;
}
