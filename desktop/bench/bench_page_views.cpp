// The Timeline page's view of a 100,000-row ledger beside the seal library's own reading of the
// same rows, and the I Approve page's waiting list over 1,000 changed memory files of 4 KiB
// beside SHA-256 of the same files read once, each measured in the same run:
//   timeline / seal's rows: {ratio} (aim: at most 3)
//   waiting list / sha256 of the files: {ratio} (aim: at most 2)
// The timeline is timed on an engine made anew each run, so its row cache is cold and it reads
// the ledger itself, as the page's first look does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/pages/timeline.h"
#include "seal/public/helpers.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 100'000;
constexpr int kRowFiles = 1'000;
constexpr int kHeld = 1'000;
constexpr std::size_t kHeldBytes = 4096;

const desktop::ZoneOffset UTC_ZONE = [](std::int64_t) { return 0; };

struct LedgerFolder {
  fs::path root = desktop_bench::memory_folder("pelorin-timeline-bench");
  LedgerFolder() {
    fs::create_directories(root / "sealed");
    desktop_bench::fill_store(root / "sealed", kRows, kRowFiles,
                              [](int row) { return "note version " + std::to_string(row) + "\n"; });
  }
  ~LedgerFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

LedgerFolder& ledger_folder() {
  static LedgerFolder folder;
  return folder;
}

void BM_Timeline(benchmark::State& state) {
  LedgerFolder& folder = ledger_folder();
  const desktop::TimePoint now = std::chrono::system_clock::now();
  std::size_t rows = 0;
  desktop_bench::timed(state, "timeline", [&] {
    desktop::Engine engine(folder.root);
    rows = desktop::pages::timeline(engine, now, UTC_ZONE)["rows"].size();
  });
  if (rows != static_cast<std::size_t>(kRows)) state.SkipWithError("the timeline did not show every row");
}
BENCHMARK(BM_Timeline)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SealRows(benchmark::State& state) {
  LedgerFolder& folder = ledger_folder();
  std::size_t rows = 0;
  desktop_bench::timed(state, "seal rows", [&] {
    seal::Store store(folder.root / "sealed");
    rows = store.rows().size();
  });
  if (rows != static_cast<std::size_t>(kRows)) state.SkipWithError("the store did not read every row");
}
BENCHMARK(BM_SealRows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// An engine folder whose memory holds kHeld files, each changed from its sealed copy: every one
// of them waits for I Approve.
struct HeldFolder {
  fs::path root = desktop_bench::made_folder("pelorin-waiting-bench");
  std::vector<fs::path> live;
  desktop::Engine engine{root};
  HeldFolder() {
    std::string bytes(kHeldBytes, 'm');
    for (int i = 0; i < kHeld; ++i) {
      const std::string rel = "memory/topic-" + std::to_string(i / 100) + "/fact-" + std::to_string(i) + ".md";
      const std::string name = std::to_string(i);
      bytes.replace(0, name.size(), name);
      write_file(root / "sealed/notes" / rel, "sealed " + bytes);
      write_file(root / rel, bytes);
      live.push_back(root / rel);
    }
    desktop_bench::write_back_all();
  }
  ~HeldFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

HeldFolder& held_folder() {
  static HeldFolder folder;
  return folder;
}

void BM_Waiting(benchmark::State& state) {
  HeldFolder& folder = held_folder();
  desktop::Controller controller(desktop::ControllerInputs{.engine = {&folder.engine, ""}});
  std::size_t listed = 0;
  desktop_bench::timed(state, "waiting", [&] { listed = controller.waiting().size(); });
  if (listed != static_cast<std::size_t>(kHeld)) state.SkipWithError("the waiting list did not name every file");
}
BENCHMARK(BM_Waiting)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_HashHeld(benchmark::State& state) {
  HeldFolder& folder = held_folder();
  std::size_t hashed = 0;
  desktop_bench::timed(state, "sha256 of the files", [&] {
    hashed = 0;
    for (const fs::path& path : folder.live) {
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      hashed += seal::sha256_hex(bytes).size() == 64 ? 1 : 0;
    }
  });
  if (hashed != static_cast<std::size_t>(kHeld)) state.SkipWithError("not every file was hashed");
}
BENCHMARK(BM_HashHeld)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  desktop_bench::run_benchmarks(argc, argv);
  desktop_bench::print_ratio("timeline / seal's rows", desktop_bench::median("timeline"),
                             desktop_bench::median("seal rows"), "at most 3");
  desktop_bench::print_ratio("waiting list / sha256 of the files", desktop_bench::median("waiting"),
                             desktop_bench::median("sha256 of the files"), "at most 2");
  return 0;
}
