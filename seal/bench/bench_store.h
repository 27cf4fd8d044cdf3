#pragma once
// What the store benchmarks share: a scratch folder, ledger rows written straight in the
// store's text form with their chain, the SHA-256 pass over a file that a ledger read is
// measured against, and the run that prints one benchmark's time over another's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "seal/core/sha256.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/text_form.h"

namespace bench {

// A new empty folder under the system's temporary folder, its name stem followed by six
// random characters.
inline std::filesystem::path scratch_folder(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

// A benchmark's scratch folder, the store it holds at "store" and the size of its ledger.
struct StoreFixture {
  std::filesystem::path dir, root;
  std::uint64_t ledger_bytes = 0;
};

// A new scratch folder named from stem, with its store's root named but not made.
inline StoreFixture store_fixture(const std::string& stem) {
  StoreFixture made;
  made.dir = scratch_folder(stem);
  made.root = made.dir / "store";
  return made;
}

// Rows written to a ledger file in the store's text form, each given its "prev" and "chain"
// so that they continue the chain from the row before.
class ChainedLedger {
 public:
  // From the first row of a new ledger, or on at the end of one whose last chain is prev.
  explicit ChainedLedger(const std::filesystem::path& ledger, std::string prev = seal::GENESIS)
      : out_(ledger, std::ios::binary | std::ios::app), prev_(std::move(prev)) {}

  // Completes row with "prev" and "chain", writes its line, and returns the bytes written.
  std::uint64_t write(seal::Json& row) {
    row["prev"] = prev_;
    auto [whole, without] = seal::row_texts(row);
    prev_ = seal::chain_from(prev_, without);
    row["chain"] = prev_;
    const std::string line = seal::canonical(row);
    out_ << line << '\n';
    return line.size() + 1;
  }

 private:
  std::ofstream out_;
  std::string prev_;
};

// One SHA-256 pass over a file per iteration, read in blocks of 1 MiB: the floor any read
// of the whole file pays.
inline void sha256_of_file(benchmark::State& state, const std::filesystem::path& file, std::uint64_t bytes) {
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    seal::Sha256 hasher;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
      hasher.update(buffer.data(), static_cast<std::size_t>(n));
    ::close(fd);
    benchmark::DoNotOptimize(hasher.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// One SHA-256 pass over the fixture's ledger per iteration.
inline void sha256_of_ledger(benchmark::State& state, const StoreFixture& f) {
  sha256_of_file(state, f.root / "ledger.jsonl", f.ledger_bytes);
}

// The console table, keeping the times of the two benchmarks whose names begin as asked.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string_view over, std::string_view under) : over_(over), under_(under) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.benchmark_name().find(over_) == 0) over_ns_ = run.GetAdjustedRealTime();
      if (run.benchmark_name().find(under_) == 0) under_ns_ = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The first's time over the second's, or 0 when either did not run.
  double ratio() const { return over_ns_ > 0 && under_ns_ > 0 ? over_ns_ / under_ns_ : 0; }

 private:
  std::string over_, under_;
  double over_ns_ = 0, under_ns_ = 0;
};

// Runs the benchmarks the command line selects and returns the time of the one whose name
// begins with over divided by that of the one whose name begins with under (0 when either
// did not run).
inline double run_for_ratio(int argc, char** argv, std::string_view over, std::string_view under) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(over, under);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.ratio();
}

// Removes a scratch folder and all in it, quietly.
inline void remove_scratch(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace bench
