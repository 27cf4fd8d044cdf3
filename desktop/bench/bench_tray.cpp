// The tray's two costs, each beside a floor measured in the same run:
//   - one 64-pixel picture drawn and encoded as PNG, beside libpng encoding a plain 64 by 64
//     RGBA fill (aim: at most 10);
//   - the follower's whole work for one status (the info read, the rows, the tip, the picture
//     when it changes, the menu built again), beside reading the info alone (aim: at most 1.5).
//     The statuses alternate between two reds of one count, so the picture stands and the count
//     of changes waiting is read every time, over an engine folder as setup leaves it with 200
//     notes changed and waiting.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/app/tray_info.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/tray/png_codec.h"
#include "desktop/pelorin_desktop/tray/tray_icon.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNotes = 200;

void BM_Picture(benchmark::State& state) {
  desktop_bench::timed(state, "picture", [] {
    benchmark::DoNotOptimize(desktop::tray::encode_png(desktop::tray::icon_image(desktop::State::RED, 64, 3)));
  });
}

void BM_PlainFill(benchmark::State& state) {
  const desktop::tray::Picture fill(64, 64, {0x13, 0x23, 0x3A, 255});
  desktop_bench::timed(state, "fill", [&] { benchmark::DoNotOptimize(desktop::tray::encode_png(fill)); });
}

// A tray that shows nothing and takes no time of its own.
class Quiet : public desktop::tray::NativeTray {
 public:
  void set_picture(const fs::path&) override {}
  void set_title(const std::string&) override {}
  void rebuild_menu() override {}
  void start() override {}
  void stop() override {}
  bool notify(const std::string&, const std::string&) override { return false; }
};
class QuietSystem : public desktop::tray::TraySystem {
 public:
  std::string version() override { return "quiet"; }
  std::unique_ptr<desktop::tray::NativeTray> create(desktop::tray::NativeSpec) override {
    return std::make_unique<Quiet>();
  }
};

struct Folder {
  fs::path top = desktop_bench::made_folder("pelorin-tray-bench");
  fs::path root = top / "engine";
  fs::path home = top / "home";
  desktop::Engine on{root};
  Folder() {
    fs::create_directories(root);
    fs::create_directories(home);
    desktop::setup(on, {.person = "Ana", .agent = "Bo"});
    for (int note = 0; note < kNotes; ++note) {
      const fs::path live = root / ("notes/note-" + std::to_string(note) + ".md");
      fs::create_directories(live.parent_path());
      std::ofstream(live, std::ios::binary) << "note " << note << "\n";
    }
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(top, ec);
  }
};

desktop::Controller* controller = nullptr;
fs::path pictures;

void BM_Follower(benchmark::State& state) {
  QuietSystem system;
  desktop::TrayCount kept;
  const auto icon =
      desktop::tray::build_tray(controller->board(), {}, [&kept] { return desktop::tray_shown(*controller, kept); },
                                {.system = &system, .pictures = pictures});
  int turn = 0;
  desktop_bench::timed(state, "follower", [&] {
    controller->board().set(
        desktop::Status::red(++turn % 2 == 0 ? "notes/a.md was changed" : "notes/b.md was changed"));
  });
}

void BM_InfoAlone(benchmark::State& state) {
  desktop::TrayCount kept;
  controller->board().set(desktop::Status::red("notes/a.md was changed"));
  desktop_bench::timed(state, "info", [&] { benchmark::DoNotOptimize(desktop::tray_shown(*controller, kept)); });
}

BENCHMARK(BM_PlainFill)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Picture)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InfoAlone)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Follower)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  Folder folder;
  pictures = folder.top / "pictures";
  fs::create_directories(pictures);
  desktop::Controller made(desktop::ControllerInputs{.engine = {&folder.on, ""}, .home = folder.home});
  controller = &made;
  desktop_bench::run_benchmarks(argc, argv);
  std::printf("%d notes waiting\n", controller->waiting_count());
  desktop_bench::print_ratio("tray picture drawn and encoded / plain 64x64 fill encoded",
                             desktop_bench::median("picture"), desktop_bench::median("fill"), "at most 10");
  desktop_bench::print_ratio("tray follower for one status / tray info alone", desktop_bench::median("follower"),
                             desktop_bench::median("info"), "at most 1.5");
  return 0;
}
