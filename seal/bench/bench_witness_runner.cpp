// One witness runner round on a 1,000,000-row store: with nothing due, and with a pin due
// (heartbeat, verify since the checkpoint, pin), each beside one SHA-256 pass over the
// ledger's bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include "seal/core/sha256.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/timestamp.h"
#include "seal/runner/day_fold_writer.h"
#include "seal/runner/witness_round.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t ROWS = 1000000;

struct Bench {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "seal-bench-witness-runner";
  std::filesystem::path root = folder / "store";
  std::filesystem::path pins = folder / "pins";
  std::filesystem::path checkpoint = folder / "pins.checkpoint.json";
  seal::Moment now = seal::parse_ts("2025-01-01T00:00:00.000000Z");
  std::unique_ptr<seal::StoreCore> store;

  Bench() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(root);
    store = std::make_unique<seal::StoreCore>(root, [this] { return now; });
    store->write("a.md", "the first note");
    // The rest are heartbeats a fifth of a second apart, until 2025-01-03T07:33:20Z.
    std::string prev = seal::chain_of(store->rows().back().json());
    std::ofstream out(store->ledger(), std::ios::app | std::ios::binary);
    std::string line;
    seal::Moment at = now;
    for (std::int64_t i = 1; i < ROWS; ++i) {
      at += 200ms;
      const std::string text = "{\"kind\":\"heartbeat\",\"prev\":\"" + prev + "\",\"seq\":" + std::to_string(i) +
                               ",\"silence\":\"heartbeats\",\"ts\":\"" + seal::format_ts(at) + "\"}";
      const std::string chain = seal::chain_from(prev, text);
      line = "{\"chain\":\"" + chain + "\"," + text.substr(1) + "\n";
      out << line;
      prev = chain;
    }
    out.close();
    now = seal::parse_ts("2025-01-03T08:00:00.000000Z");  // under an hour after the last row
    store = std::make_unique<seal::StoreCore>(root, [this] { return now; });
    // The first round folds every day, verifies every row and pins; the second verifies
    // since the checkpoint the first left.
    round();
    now += 1h;
    round();
  }
  ~Bench() { std::filesystem::remove_all(folder); }

  seal::Round round() { return seal::run_round(*store, pins, 3600, seal::RoundOptions{.checkpoint = checkpoint}); }
};

Bench& bench() {
  static Bench b;
  return b;
}

void BM_RoundNothingDue(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    const seal::Round r = b.round();
    if (r.refused) state.SkipWithError(r.refused->c_str());
    if (r.path || r.found) state.SkipWithError("something was due");
  }
}
BENCHMARK(BM_RoundNothingDue)->Unit(benchmark::kMillisecond);

void BM_RoundPinDue(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    state.PauseTiming();
    b.now += 1h;
    state.ResumeTiming();
    const seal::Round r = b.round();
    if (r.refused) state.SkipWithError(r.refused->c_str());
    if (!r.path) state.SkipWithError("no pin was made");
    if (r.found && !r.found->problems.empty()) state.SkipWithError(r.found->problems.front().line().c_str());
    if (r.found) state.counters["verify_parsed"] = static_cast<double>(r.found->parsed);
  }
}
BENCHMARK(BM_RoundPinDue)->Unit(benchmark::kMillisecond);

void BM_HashLedgerOnce(benchmark::State& state) {
  Bench& b = bench();
  std::vector<char> piece(1 << 20);
  for (auto _ : state) {
    seal::Sha256 h;
    std::ifstream in(b.store->ledger(), std::ios::binary);
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
      h.update(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
    benchmark::DoNotOptimize(h.finish());
  }
}
BENCHMARK(BM_HashLedgerOnce)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
