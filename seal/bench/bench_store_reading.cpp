// The tree head over a ledger of a million rows, from a cold cache (every row parsed) and
// from a warm one (every byte hashed again, nothing parsed), and a proof from a warm cache,
// each beside one plain SHA-256 pass over the same file and one parse of its rows; and a pin
// from a store object kept warm, as the witness runner keeps one across rounds.
// Aims: a cold head at most 1.5 times the hash pass plus the parse; a warm head about one
// hash pass; a proof from the tree a warm cache holds in microseconds; a warm pin a small
// multiple of the hash pass (the bytes hashed again, and one look for the namespace).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "seal/core/sha256.h"
#include "seal/ledger/ledger_lines.h"
#include "seal/ledger/text_form.h"
#include "seal/ledger/timestamp.h"
#include "seal/store/lock_folders.h"
#include "seal/store/store.h"
#include "seal/witness/pin_step.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t ROWS = 1'000'000;
std::map<std::string, double> mean_ms;

// One folder with a ledger of ROWS rows, written once in the store's own text form: note
// writes over a few hundred paths, a correction now and then, a heartbeat every 500 rows.
struct Ledger {
  fs::path dir;
  std::unique_ptr<seal::LocksKeptIn> locks;
  fs::path root() const { return dir / "store"; }
  fs::path file() const { return root() / "ledger.jsonl"; }

  Ledger() {
    std::string pattern = (fs::temp_directory_path() / "seal-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    locks = std::make_unique<seal::LocksKeptIn>(dir);
    fs::create_directories(root());
    std::FILE* out = std::fopen(file().c_str(), "wb");
    std::string prev = seal::GENESIS;
    seal::Moment t = seal::parse_ts("2026-01-01T00:00:00.000000Z");
    std::string last_chain_of_note[512];
    for (std::int64_t i = 0; i < ROWS; ++i) {
      t += std::chrono::microseconds(1'234'567);
      seal::Json row = {{"ts", seal::format_ts(t)}};
      const int note = static_cast<int>((i * 7919) % 512);
      if (i % 500 == 499) {
        row["kind"] = "heartbeat";
        row["silence"] = "heartbeats";
      } else {
        const std::string path = "memory/topic-" + std::to_string(note % 40) + "/fact-" + std::to_string(note) + ".md";
        if (i % 50 == 7 && !last_chain_of_note[note].empty()) {
          row["kind"] = "correction";
          row["reason"] = "a better wording of the same fact";
          row["corrects"] = last_chain_of_note[note];
        }
        row["path"] = path;
        row["sha256"] = seal::sha256_hex(std::to_string(i));
        row["size"] = 200 + (i % 3000);
      }
      if (i == 0) {
        row["namespace"] = "pelorin-0123456789abcdef";
        row["namespace_by"] = "given";
      }
      row["seq"] = i;
      row["prev"] = prev;
      const auto texts = seal::row_texts(row);
      prev = seal::chain_from(prev, texts.second);
      row["chain"] = prev;
      if (row.contains("path")) last_chain_of_note[note] = prev;
      const std::string line = seal::canonical(row) + "\n";
      std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fclose(out);
  }
  ~Ledger() {
    locks.reset();
    fs::remove_all(dir);
  }
};

Ledger& ledger() {
  static Ledger kept;
  return kept;
}

void count_megabytes(benchmark::State& state) {
  state.counters["MB"] = static_cast<double>(fs::file_size(ledger().file())) / 1e6;
}

void BM_Sha256Pass(benchmark::State& state) {
  std::string piece(1 << 20, '\0');
  for (auto _ : state) {
    int fd = ::open(ledger().file().c_str(), O_RDONLY | O_CLOEXEC);
    seal::Sha256 hash;
    for (ssize_t n; (n = ::read(fd, piece.data(), piece.size())) > 0;)
      hash.update(piece.data(), static_cast<std::size_t>(n));
    benchmark::DoNotOptimize(hash.finish());
    ::close(fd);
  }
  count_megabytes(state);
}

void BM_ParseRows(benchmark::State& state) {
  for (auto _ : state) {
    std::int64_t rows = 0;
    seal::for_each_line(ledger().file(), [&](std::int64_t, std::string_view line) {
      benchmark::DoNotOptimize(seal::parse_line_body(line));
      ++rows;
      return true;
    });
    if (rows != ROWS) state.SkipWithError("wrong row count");
  }
}

void BM_HeadCold(benchmark::State& state) {
  for (auto _ : state) {
    seal::StoreCore store(ledger().root());
    auto head = store.head();
    if (head["size"] != ROWS) state.SkipWithError("wrong size");
  }
}

void BM_HeadWarm(benchmark::State& state) {
  seal::StoreCore store(ledger().root());
  store.head();
  for (auto _ : state) benchmark::DoNotOptimize(store.head());
  if (store.head_stats().rebuilds != 1) state.SkipWithError("the warm cache was built again");
}

void BM_ProofWarmStore(benchmark::State& state) {
  seal::StoreCore store(ledger().root());
  store.head();
  std::int64_t index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.inclusion_proof(index));
    index = (index + 7919) % ROWS;
  }
}

void BM_ProofFromWarmTree(benchmark::State& state) {
  seal::StoreCore store(ledger().root());
  store.head();
  const seal::Tree& tree = store.leaves()->tree;
  std::int64_t index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree.inclusion_proof(index));
    index = (index + 7919) % ROWS;
  }
}

void BM_PinWarm(benchmark::State& state) {
  seal::StoreCore store(ledger().root());
  store.head();
  const seal::PinOptions options{.pins_folder = ledger().dir / "bench-pins"};
  for (auto _ : state) benchmark::DoNotOptimize(seal::pin(store, options));
  if (store.head_stats().rebuilds != 1) state.SkipWithError("the warm cache was built again");
}

class MeanReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration) {
        std::string name = run.benchmark_name();
        // In the benchmark's own unit; brought to milliseconds.
        mean_ms[name.substr(0, name.find('/'))] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_Sha256Pass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ParseRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_HeadCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_HeadWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ProofWarmStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ProofFromWarmTree)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PinWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ledger();  // written once, before any timing
  MeanReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double sha = mean_ms["BM_Sha256Pass"], parse = mean_ms["BM_ParseRows"];
  if (sha > 0 && parse > 0) {
    std::printf("%lld rows, %.0f MB\n", static_cast<long long>(ROWS),
                static_cast<double>(fs::file_size(ledger().file())) / 1e6);
    std::printf("cold head %.1f ms / (hash pass %.1f ms + parse %.1f ms): %.2f (aim: at most 1.5)\n",
                mean_ms["BM_HeadCold"], sha, parse, mean_ms["BM_HeadCold"] / (sha + parse));
    std::printf("warm head %.1f ms / hash pass %.1f ms: %.2f\n", mean_ms["BM_HeadWarm"], sha,
                mean_ms["BM_HeadWarm"] / sha);
    std::printf("proof through a warm store %.1f ms (hashes every byte again first); from the warm tree %.2f us\n",
                mean_ms["BM_ProofWarmStore"], mean_ms["BM_ProofFromWarmTree"] * 1e3);
    std::printf("warm pin %.1f ms / hash pass %.1f ms: %.2f\n", mean_ms["BM_PinWarm"], sha,
                mean_ms["BM_PinWarm"] / sha);
  }
  benchmark::Shutdown();
  return 0;
}
