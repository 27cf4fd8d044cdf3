// A full verify of a 1,000,000-row ledger with realistic rows (note paths, writer words,
// corrections with reasons, heartbeats; a few hundred bytes each) and a few thousand notes,
// beside the floor any verify pays: one SHA-256 pass over the ledger's bytes. The ratio of
// the two means is printed at the end; the aim is at most 6.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_ledger.h"
#include "bench_store.h"
#include "seal/ledger/text_form.h"
#include "seal/store/lock_folders.h"
#include "seal/store/store.h"
#include "seal/verify/verify.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 1000000;
constexpr int kNotes = 3000;

using Fixture = bench::StoreFixture;

const Fixture& fixture() {
  static Fixture f = [] {
    Fixture made = bench::store_fixture("seal-bench");
    made.ledger_bytes = bench::make_bench_store(made.root, kRows, kNotes).ledger_bytes;
    return made;
  }();
  return f;
}

void BM_Sha256OfLedger(benchmark::State& state) { bench::sha256_of_ledger(state, fixture()); }
BENCHMARK(BM_Sha256OfLedger)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Verify(benchmark::State& state) {
  const Fixture& f = fixture();
  seal::LocksKeptIn kept(f.dir);
  for (auto _ : state) {
    seal::StoreCore store(f.root);
    auto problems = seal::verify(store);
    if (!problems.empty()) {
      std::fprintf(stderr, "verify found %zu problems, first: %s\n", problems.size(), problems[0].line().c_str());
      std::exit(1);
    }
  }
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string whole_ledger(const Fixture& f) {
  std::ifstream in(f.root / "ledger.jsonl", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the JSON library alone costs: every line parsed into a JSON value, nothing else.
void BM_JsonParseOnly(benchmark::State& state) {
  const std::string bytes = whole_ledger(fixture());
  for (auto _ : state) {
    std::size_t from = 0;
    while (from < bytes.size()) {
      const std::size_t lf = bytes.find('\n', from);
      benchmark::DoNotOptimize(seal::Json::parse(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(lf)));
      from = lf + 1;
    }
  }
}
BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

// Reading each line as the store does: the JSON value, the fixed text form check and the
// text without "chain" that the leaf and the chain are taken over.
void BM_ReadLines(benchmark::State& state) {
  const std::string bytes = whole_ledger(fixture());
  for (auto _ : state) {
    std::size_t from = 0;
    while (from < bytes.size()) {
      const std::size_t lf = bytes.find('\n', from);
      benchmark::DoNotOptimize(seal::parse_line_body(std::string_view(bytes).substr(from, lf - from)));
      from = lf + 1;
    }
  }
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond)->Iterations(2);

// A verify on a store object that verified before: the rows are only hashed again, never
// parsed; the notes are read in full each time.
void BM_VerifyAgain(benchmark::State& state) {
  const Fixture& f = fixture();
  seal::LocksKeptIn kept(f.dir);
  seal::StoreCore store(f.root);
  if (!seal::verify(store).empty()) std::exit(1);
  for (auto _ : state) benchmark::DoNotOptimize(seal::verify(store));
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_VerifyAgain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (const double ratio = bench::run_for_ratio(argc, argv, "BM_Verify/", "BM_Sha256OfLedger"))
    std::printf("verify / sha256 pass: %.2f (aim: at most 6)\n", ratio);
  bench::remove_scratch(fixture().dir);
  return 0;
}
