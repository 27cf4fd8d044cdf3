// An export bundle of a store of 100,000 rows and 5,000 notes, beside copying the same store
// folder with cp: the floor any export pays, since it reads every byte and writes it again.
// The ratio of the two means is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_store.h"
#include "seal/core/sha256.h"
#include "seal/exports/bundle.h"
#include "seal/ledger/text_form.h"
#include "seal/ledger/timestamp.h"
#include "seal/store/lock_folders.h"
#include "seal/store/store.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 100000;
constexpr int kNotes = 5000;

using Fixture = bench::StoreFixture;

// The store written directly in its text form, one row a second over the notes in turn.
const Fixture& fixture() {
  static Fixture f = [] {
    Fixture made = bench::store_fixture("seal-bench");
    fs::create_directories(made.root / "notes");
    std::vector<std::string> paths, bodies, digests;
    for (int n = 0; n < kNotes; ++n) {
      paths.push_back("projects/area-" + std::to_string(n % 40) + "/memory/notes-on-topic-" + std::to_string(n) +
                      ".md");
      bodies.push_back("# Topic " + std::to_string(n) + "\n" + std::string(200 + n % 900, 'x') + "\n");
      digests.push_back(seal::sha256_hex(bodies.back()));
      fs::create_directories((made.root / "notes" / paths.back()).parent_path());
      std::ofstream(made.root / "notes" / paths.back(), std::ios::binary) << bodies.back();
    }
    bench::ChainedLedger ledger(made.root / "ledger.jsonl");
    auto t = seal::parse_ts("2026-10-01T00:00:00.000000Z");
    for (int i = 0; i < kRows; ++i) {
      const int n = i % kNotes;
      seal::Json row = seal::Json::object();
      row["ts"] = seal::format_ts(t + std::chrono::seconds(i));
      row["seq"] = i;
      row["path"] = paths[n];
      row["sha256"] = digests[n];
      row["size"] = bodies[n].size();
      row["by"] = "watcher";
      ledger.write(row);
    }
    return made;
  }();
  return f;
}

void BM_Export(benchmark::State& state) {
  const Fixture& f = fixture();
  seal::LocksKeptIn kept(f.dir);
  const fs::path out = f.dir / "bundle.zip";
  for (auto _ : state) {
    seal::StoreCore store(f.root);
    seal::export_bundle(store, out, {.ns = "bench"});
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
  }
  state.counters["rows"] = kRows;
  state.counters["notes"] = kNotes;
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CopyWithCp(benchmark::State& state) {
  const Fixture& f = fixture();
  const fs::path copy = f.dir / "copy";
  const std::string command = "cp -r '" + f.root.string() + "' '" + copy.string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) std::exit(1);
    state.PauseTiming();
    fs::remove_all(copy);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (const double ratio = bench::run_for_ratio(argc, argv, "BM_Export", "BM_CopyWithCp"))
    std::printf("export / cp of the same store: %.2f\n", ratio);
  bench::remove_scratch(fixture().dir);
  return 0;
}
