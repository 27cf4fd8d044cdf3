// The Settings place's three reads through the bridge as the window hands them over (the request's
// text in, the record's text out): the witness card, the backup's record and the old-versions
// card, on a typical set-up engine folder (10,000 rows over 200 notes, a witness set, a backup
// folder chosen holding two backups), beside the same controller calls made directly with their
// records turned into the same JSON text, in the same run:
//   the Settings place's reads through the bridge / the same calls made directly: {ratio} (aim: at most 1.2)
// and the same ratio for each of the three reads alone. Each run times both ways in turn.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_green_notes.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/app/page_parts.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/old_versions/old_versions.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 10'000;
constexpr int kNotes = 200;

// The answer's text as the bridge writes it.
std::string as_text(const nlohmann::ordered_json& answer) {
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Set up with a backup folder, then the rows appended through the seal store's own steps, each
// note's newest bytes also live, the head saved beside the store, a witness set in Settings and
// a second backup made of it all.
struct EngineFolder {
  fs::path top = desktop_bench::made_folder("pelorin-settings-bench");
  fs::path root = top / "engine";
  fs::path home = top / "home";
  desktop::Engine on{root, desktop::EngineSettings{.keeps_answers = true}};
  EngineFolder() {
    fs::create_directories(root);
    fs::create_directories(home / "Documents");
    const auto now = std::chrono::system_clock::now();
    desktop::setup(on, {.person = "Ana", .agent = "Bo", .backup_to = top / "backup", .home = home, .now = now});
    desktop_bench::fill_green_notes(on, kRows, kNotes);
    std::ofstream(home / "owner.key", std::ios::binary) << "a key\n";
    desktop::pins::save_settings(
        on, desktop::pins::check_settings(on, "https://witness.example/pin", nlohmann::json::array({"pelorin-witness"}),
                                          (home / "owner.key").string(), std::string(64, 'a')));
    const desktop::backup::BackupResult second = desktop::backup::back_up(on, now + std::chrono::hours(1));
    if (!second.ok) std::fprintf(stderr, "the second backup failed: %s\n", second.error.c_str());
    desktop_bench::write_back_all();
  }
  ~EngineFolder() {
    std::error_code ec;
    fs::remove_all(top, ec);
  }
};

EngineFolder* engine = nullptr;
desktop::Controller* controller = nullptr;
desktop::window::Api* api = nullptr;

constexpr const char* WITNESS = R"({"op": "witness_info", "args": []})";
constexpr const char* BACKUP = R"({"op": "backup_info", "args": []})";
constexpr const char* OLD_VERSIONS = R"({"op": "old_versions", "args": []})";

std::string direct_witness() { return as_text(controller->witness_info()); }
std::string direct_backup() { return as_text(controller->backup_info()); }
std::string direct_old_versions() { return as_text(desktop::old_versions::view(engine->on)); }

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point began) { return std::chrono::duration<double>(Clock::now() - began).count(); }

// Each run times both ways one after the other, the way first turning each run, and keeps each
// under its own name: on a shared machine a load that comes and goes then weighs on both alike,
// where two benchmarks run one after the other would each catch a different part of it.
void both_ways(benchmark::State& state, const std::string& name, const std::function<void()>& direct,
               const std::function<void()>& bridged) {
  bool direct_first = true;
  desktop_bench::timed(state, name, [&] {
    for (int turn = 0; turn < 2; ++turn) {
      const bool direct_now = (turn == 0) == direct_first;
      const Clock::time_point began = Clock::now();
      (direct_now ? direct : bridged)();
      desktop_bench::keep(name + (direct_now ? " direct" : " bridge"), seconds_since(began));
    }
    direct_first = !direct_first;
  });
}

void BM_SettingsReads(benchmark::State& state) {
  both_ways(
      state, "reads",
      [] {
        benchmark::DoNotOptimize(direct_witness());
        benchmark::DoNotOptimize(direct_backup());
        benchmark::DoNotOptimize(direct_old_versions());
      },
      [] {
        benchmark::DoNotOptimize(api->call_text(WITNESS));
        benchmark::DoNotOptimize(api->call_text(BACKUP));
        benchmark::DoNotOptimize(api->call_text(OLD_VERSIONS));
      });
}

// Each read alone, so a ratio over the whole can be traced to the read that makes it.
void BM_WitnessInfo(benchmark::State& state) {
  both_ways(
      state, "witness", [] { benchmark::DoNotOptimize(direct_witness()); },
      [] { benchmark::DoNotOptimize(api->call_text(WITNESS)); });
}
void BM_BackupInfo(benchmark::State& state) {
  both_ways(
      state, "backup", [] { benchmark::DoNotOptimize(direct_backup()); },
      [] { benchmark::DoNotOptimize(api->call_text(BACKUP)); });
}
void BM_OldVersions(benchmark::State& state) {
  both_ways(
      state, "old versions", [] { benchmark::DoNotOptimize(direct_old_versions()); },
      [] { benchmark::DoNotOptimize(api->call_text(OLD_VERSIONS)); });
}

BENCHMARK(BM_SettingsReads)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WitnessInfo)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackupInfo)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OldVersions)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  EngineFolder engine_folder;
  engine = &engine_folder;
  desktop::ControllerInputs inputs{.engine = {&engine_folder.on, ""}, .home = engine_folder.home};
  inputs.documents = engine_folder.home / "Documents";
  inputs.parts = desktop::page_parts();
  desktop::Controller reading(std::move(inputs));
  controller = &reading;
  desktop::window::Api bridge(reading);
  api = &bridge;
  // The two ways must answer the same records, or the ratio compares different work.
  const bool same = api->call_text(WITNESS) == direct_witness() && api->call_text(BACKUP) == direct_backup() &&
                    api->call_text(OLD_VERSIONS) == direct_old_versions();
  if (!same) {
    std::fprintf(stderr, "the bridge and the direct calls answer different records\n");
    return 1;
  }
  std::printf("the witness card: %s\n", direct_witness().c_str());
  desktop_bench::run_benchmarks(argc, argv);
  std::printf("%d rows over %d notes\n", kRows, kNotes);
  desktop_bench::print_ratio("the Settings place's reads through the bridge / the same calls made directly",
                             desktop_bench::median("reads bridge"), desktop_bench::median("reads direct"),
                             "at most 1.2");
  desktop_bench::print_ratio("witness_info through the bridge / made directly", desktop_bench::median("witness bridge"),
                             desktop_bench::median("witness direct"));
  desktop_bench::print_ratio("backup_info through the bridge / made directly", desktop_bench::median("backup bridge"),
                             desktop_bench::median("backup direct"));
  desktop_bench::print_ratio("old_versions through the bridge / made directly",
                             desktop_bench::median("old versions bridge"),
                             desktop_bench::median("old versions direct"));
  std::printf("the Settings place's reads through the bridge: %.3f ms; made directly: %.3f ms\n",
              desktop_bench::median("reads bridge") * 1e3, desktop_bench::median("reads direct") * 1e3);
  return 0;
}
