// The guard's compare of one connected tool whose program folder holds 2,000 files, measured
// in the same run beside its floors:
//   quick compare / fstatat of each entry: {ratio} (aim: at most 1.5)
//   full compare / sha256 of the folder and the settings files: {ratio} (aim: at most 1.2)
// The quick compare must open no program file: the run stops with an error when it does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/agent_tools/hook_commands.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_compare.h"
#include "desktop/pelorin_desktop/guard/guard_versions.h"
#include "desktop/pelorin_desktop/guard/program_manifest.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"

namespace {

namespace fs = std::filesystem;
namespace guard = desktop::guard;

// Together with kFileBytes this makes 200 MB of program files, which each full pass has to read.
constexpr int kFiles = 2000;
constexpr int kFileBytes = 100 * 1000;

// A temporary home and engine folder with one tool connected and recorded, left in a state where a
// compare should find nothing. Members are initialised in the order declared, so top must stay
// before root and root before engine. The destructor deletes the whole tree under top.
struct Connected {
  fs::path top = desktop_bench::made_folder("pelorin-guard-bench");
  fs::path root = top / "engine";
  desktop::Engine engine{root};
  fs::path app;
  std::vector<fs::path> entries;
  std::vector<fs::path> files;
  guard::GuardSetting setting;

  Connected() {
    app = top / "app";
    const fs::path home = top / "home";
    fs::create_directories(root / "sealed");
    fs::create_directories(home / ".claude");
    std::ofstream(root / "engine.json") << R"({"v": 1, "namespace": "pelorin-0123456789abcdef"})";
    std::ofstream(root / "seal_setup.pending") << "";
    {
      // The pending file is on disk before this object is made and is removed only after its scope
      // has closed. The text sealed inside is the same as that written to engine.json above, so
      // the live file and its sealed copy agree.
      const desktop::SetupRun setup(engine, std::nullopt, false, std::nullopt);
      desktop::seal_file(engine, "engine.json", R"({"v": 1, "namespace": "pelorin-0123456789abcdef"})", "setup");
    }
    fs::remove(root / "seal_setup.pending");
    std::string bytes(kFileBytes, 'x');
    // Taken once before the loop, so that all program files carry the same modification time, an
    // hour before the run.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < kFiles; ++i) {
      // Shifts the first 64 letters by i, so neighbouring files differ: file 0 starts "abc", file
      // 1 "bcd". The pattern repeats every 26 files, so file 26 has the same bytes as file 0.
      for (int j = 0; j < 64; ++j) bytes[static_cast<std::size_t>(j)] = static_cast<char>('a' + (i + j) % 26);
      // Spreads the files over 20 folders of 100: file 1234 becomes lib-12/part-1234.so.
      const fs::path path =
          app / "_internal" / ("lib-" + std::to_string(i / 100)) / ("part-" + std::to_string(i) + ".so");
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << bytes;
      // Must follow the write, which would set the time to now. The temporary stream above is
      // already closed at the end of its own statement.
      fs::last_write_time(path, old);
    }
    const fs::path program = app / "pelorin";
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    fs::last_write_time(program, old);
    // Runs once the program folder is complete. entries also takes the folders, giving 2,022
    // paths: 2,000 parts, the program, 20 lib folders and _internal. files takes the 2,001 regular
    // files, and settings.json is added further down.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(app)) {
      entries.push_back(entry.path());
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    const desktop::connect::OwnProgram own{program, desktop::System::other};
    // The same two commands are merged into settings.json and handed to record below. If the two
    // uses drifted apart, the settings on disk would no longer be the ones recorded.
    const guard::GuardHooks hooks{desktop::connect::wake_command(own), desktop::connect::check_command(own)};
    desktop::connect::write_outside(home / ".claude" / "CLAUDE.md", desktop::connect::pointer_block(engine));
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    desktop::connect::merge_hooks(data, desktop::connect::hooks_wanted(hooks.wake, hooks.check));
    desktop::connect::write_outside(home / ".claude" / "settings.json", desktop::connect::dump_settings(data));
    files.push_back(home / ".claude" / "settings.json");
    setting.search.own = app.string();
    setting.search.system = desktop::System::other;
    setting.home = home;
    desktop::connect::Tool tool;
    tool.id = "claude_code";
    tool.name = "Claude Code";
    tool.instructions = home / ".claude" / "CLAUDE.md";
    tool.settings = home / ".claude" / "settings.json";
    // This path is only named; the set-up never creates the file.
    tool.also = {home / ".claude" / "settings.local.json"};
    // Comes last, after every program and settings file has been written. A file changed after
    // this point could show up as a finding, and BM_QuickCompare stops with an error on any
    // finding.
    guard::record(engine, tool, hooks, setting);
  }
  ~Connected() {
    std::error_code ec;
    fs::remove_all(top, ec);
  }
};

// Set by main before the benchmarks run. The benchmarks are plain functions with no argument for
// the fixture, so they reach it through this pointer.
Connected* connected = nullptr;

void BM_FstatatOfEachEntry(benchmark::State& state) {
  desktop_bench::timed(state, "fstatat", [] {
    std::size_t plain = 0;
    for (const fs::path& path : connected->entries) {
      struct stat st {};
      // The flag gives the status of a link itself, not of its target. The && yields 0 or 1 to
      // add, and st is looked at only when the call succeeded.
      plain += ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    // Keeps the count in use, so the loop cannot be optimised away.
    benchmark::DoNotOptimize(plain);
  });
}

void BM_QuickCompare(benchmark::State& state) {
  // This full pass is untimed and runs before the counter is read, so the program files it opens
  // are not charged to the quick passes.
  guard::compare(connected->engine, connected->setting, guard::Programs::full, false);
  const std::uint64_t before = guard::program_files_read(connected->engine.kept().manifests.get());
  std::size_t found = 0;
  desktop_bench::timed(state, "quick", [&] {
    // Sums the findings over all passes, so a difference seen in just one of them still fails the
    // check after the timing.
    found += guard::compare(connected->engine, connected->setting, guard::Programs::quick, false).findings.size();
  });
  // Checked once after the timed runs, which keeps the check out of the measured time. Any rise in
  // the counter since before them means that a quick pass opened a program file.
  if (guard::program_files_read(connected->engine.kept().manifests.get()) != before)
    state.SkipWithError("the quick compare read a program file");
  if (found != 0) state.SkipWithError("the compare found a difference");
}

void BM_Sha256OfTheFolderAndSettings(benchmark::State& state) {
  desktop_bench::timed(state, "sha256", [] {
    // One buffer serves all the files of a pass, about 200 MB read one after another on the
    // calling thread.
    std::string bytes;
    for (const fs::path& path : connected->files) {
      std::error_code ec;
      desktop::ReadHandle file = desktop::ReadHandle::open(path, ec);
      file.read_all(bytes, desktop::ANY_SIZE, ec);
      benchmark::DoNotOptimize(desktop::sha256_text(bytes));
    }
  });
}

void BM_FullCompare(benchmark::State& state) {
  desktop_bench::timed(state, "full", [] {
    benchmark::DoNotOptimize(
        guard::compare(connected->engine, connected->setting, guard::Programs::full, false).findings.size());
  });
}

// With manual time, the library reports the durations handed to it rather than its own clock. The
// iteration counts are fixed: 30 for the passes that only look at entries, and 6 for those that
// read every byte.
BENCHMARK(BM_FstatatOfEachEntry)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickCompare)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256OfTheFolderAndSettings)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullCompare)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Lives on main's stack until the ratios are printed, so the folder outlasts all the runs and is
  // deleted on return.
  Connected tool;
  connected = &tool;
  desktop_bench::run_benchmarks(argc, argv);
  // These names must match the ones given to timed in the benchmarks above, as they are the only
  // link between a run and its median.
  const double floor_quick = desktop_bench::median("fstatat"), quick = desktop_bench::median("quick");
  const double floor_full = desktop_bench::median("sha256"), full = desktop_bench::median("full");
  std::printf("a connected tool whose program folder holds %d files\n", kFiles);
  desktop_bench::print_ratio("quick compare / fstatat of each entry", quick, floor_quick, "at most 1.5");
  desktop_bench::print_ratio("full compare / sha256 of the folder and the settings files", full, floor_full,
                             "at most 1.2");
  return 0;
}
