// The gate as an agent's tool runs it: the whole seal process answering over a 100,000-row
// store with its pin, beside the floor of reading the ledger once, `openssl dgst -sha256` of
// it as a process too. The ratio of the two means is printed at the end; the aim is at most 5.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "seal/core/sha256.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/timestamp.h"
#include "seal/store/store.h"
#include "seal/witness/pin_step.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 100000;
constexpr int kNotes = 1000;
double gate_ns = 0, dgst_ns = 0;

struct Fixture {
  fs::path dir, root, pins, decisions;
};

// The store written directly in its text form (one row a second, a heartbeat every 50 rows),
// its old in-store lock file made so the gate finds one, and pinned once through the pin step.
const Fixture& fixture() {
  static Fixture f = [] {
    Fixture made;
    std::string pattern = (fs::temp_directory_path() / "seal-bench-gate-XXXXXX").string();
    made.dir = ::mkdtemp(pattern.data());
    made.root = made.dir / "store";
    made.pins = made.dir / "pins";
    made.decisions = made.dir / "decisions";
    fs::create_directories(made.root / "notes");
    fs::create_directories(made.pins);
    fs::create_directories(made.decisions);
    std::vector<std::string> paths, bodies, digests;
    for (int n = 0; n < kNotes; ++n) {
      paths.push_back("memory/area-" + std::to_string(n % 20) + "/note-" + std::to_string(n) + ".md");
      bodies.push_back("# Note " + std::to_string(n) + "\n" + std::string(200 + n % 300, 'x') + "\n");
      digests.push_back(seal::sha256_hex(bodies.back()));
      fs::create_directories((made.root / "notes" / paths.back()).parent_path());
      std::ofstream(made.root / "notes" / paths.back(), std::ios::binary) << bodies.back();
    }
    {
      std::ofstream ledger(made.root / "ledger.jsonl", std::ios::binary);
      std::string prev = seal::GENESIS;
      const auto start = seal::utc_now() - std::chrono::seconds(kRows + 60);
      std::map<int, int> written;
      for (int i = 0; i < kRows; ++i) {
        seal::Json row = seal::Json::object();
        row["ts"] = seal::format_ts(start + std::chrono::seconds(i));
        row["seq"] = i;
        row["prev"] = prev;
        // Every note is written once before the heartbeats start taking turns with them.
        const int n = i < kNotes ? i : (i * 7919) % kNotes;
        if (i >= kNotes && i % 50 == 0) {
          row["kind"] = "heartbeat";
          row["silence"] = "heartbeats";
        } else {
          row["path"] = paths[n];
          row["sha256"] = digests[n];
          row["size"] = bodies[n].size();
          row["by"] = "watcher";
        }
        auto [whole, without] = seal::row_texts(row);
        prev = seal::chain_from(prev, without);
        row["chain"] = prev;
        ledger << seal::canonical(row) << '\n';
      }
    }
    std::ofstream(made.root / "ledger.lock").flush();
    seal::Store store(made.root);
    seal::pin(store, seal::PinOptions{.pins_folder = made.pins});
    return made;
  }();
  return f;
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

void BM_OpensslDgst(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(run("openssl dgst -sha256 '" + (f.root / "ledger.jsonl").string() + "'"));
}
BENCHMARK(BM_OpensslDgst)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GateProcess(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string command = std::string(SEAL_PROGRAM) + " gate --root '" + f.root.string() + "' --pins '" +
                              f.pins.string() + "' --decisions '" + f.decisions.string() + "'";
  for (auto _ : state) {
    // No witness receipts are made here, so the answer is REFUSE NOT_WITNESSED (exit 2);
    // every row is read and checked all the same.
    const int status = run(command);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 3) {
      std::fprintf(stderr, "the gate could not run (status %d)\n", status);
      std::exit(1);
    }
  }
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_GateProcess)->Unit(benchmark::kMillisecond)->Iterations(5);

class Ratio : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const double ns = r.GetAdjustedRealTime() * 1e6;  // milliseconds to nanoseconds
      if (r.benchmark_name().find("BM_GateProcess") == 0) gate_ns = ns;
      if (r.benchmark_name().find("BM_OpensslDgst") == 0) dgst_ns = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ratio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (gate_ns > 0 && dgst_ns > 0) std::printf("gate / openssl dgst: %.2f (aim: at most 5)\n", gate_ns / dgst_ns);
  fs::remove_all(fixture().dir);
  return 0;
}
