// A full verify of a 1,000,000-row ledger with realistic rows (note paths, writer words,
// corrections with reasons, heartbeats; a few hundred bytes each) and a few thousand notes,
// beside the floor any verify pays: one SHA-256 pass over the ledger's bytes. The ratio of
// the two means is printed at the end; the aim is at most 6.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_ledger.h"
#include "seal/core/sha256.h"
#include "seal/ledger/text_form.h"
#include "seal/ledger/timestamp.h"
#include "seal/store/lock_folders.h"
#include "seal/store/store.h"
#include "seal/verify/verify.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 1000000;
constexpr int kNotes = 3000;
double verify_ns = 0, hash_ns = 0;

struct Fixture {
  fs::path dir;
  fs::path root;
  std::uint64_t ledger_bytes = 0;
};

const Fixture& fixture() {
  static Fixture f = [] {
    Fixture made;
    std::string pattern = (fs::temp_directory_path() / "seal-bench-XXXXXX").string();
    made.dir = ::mkdtemp(pattern.data());
    made.root = made.dir / "store";
    made.ledger_bytes = bench::make_bench_store(made.root, kRows, kNotes).ledger_bytes;
    return made;
  }();
  return f;
}

void BM_Sha256OfLedger(benchmark::State& state) {
  const Fixture& f = fixture();
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    int fd = ::open((f.root / "ledger.jsonl").c_str(), O_RDONLY | O_CLOEXEC);
    seal::Sha256 hasher;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
      hasher.update(buffer.data(), static_cast<std::size_t>(n));
    ::close(fd);
    benchmark::DoNotOptimize(hasher.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.ledger_bytes));
}
BENCHMARK(BM_Sha256OfLedger)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Verify(benchmark::State& state) {
  const Fixture& f = fixture();
  seal::LocksKeptIn kept(f.dir);
  for (auto _ : state) {
    seal::Store store(f.root);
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
  seal::Store store(f.root);
  if (!seal::verify(store).empty()) std::exit(1);
  for (auto _ : state) benchmark::DoNotOptimize(seal::verify(store));
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_VerifyAgain)->Unit(benchmark::kMillisecond)->Iterations(3);

class Ratio : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.benchmark_name().find("BM_Verify/") == 0) verify_ns = run.GetAdjustedRealTime();
      if (run.benchmark_name().find("BM_Sha256OfLedger") == 0) hash_ns = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Ratio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (hash_ns > 0 && verify_ns > 0) std::printf("verify / sha256 pass: %.2f (aim: at most 6)\n", verify_ns / hash_ns);
  std::error_code ec;
  fs::remove_all(fixture().dir, ec);
  return 0;
}
