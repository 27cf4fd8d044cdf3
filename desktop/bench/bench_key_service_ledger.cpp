// The key service's own check of the engine folder's ledger for one pin request (the file read
// once, every row's bytes and chain checked, the store's row checks, the head), over a ledger of
// 1,000,000 rows, the median of a few runs beside a floor measured in the same run: OpenSSL's
// SHA-256 over the same file's bytes, read the same way.
//   key service ledger re-check / SHA-256 of the ledger's bytes: {ratio}
// The ledger is filled through the seal store's own write steps.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/key_service/ledger_recheck.h"
#include "seal/platform/plain_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr int kRows = 1000000;
constexpr int kFiles = 1000;

const fs::path& top() {
  static const fs::path made = desktop_bench::memory_folder("pelorin-key-ledger-bench-");
  return made;
}
fs::path ledger() { return top() / "sealed" / "ledger.jsonl"; }

void BM_Sha256OfTheBytes(benchmark::State& state) {
  desktop_bench::timed_or_failed(state, "floor", [] {
    const std::string bytes = desktop::keys::read_ledger(ledger());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
      return std::string("the digest failed");
    return std::string();
  });
}

void BM_Recheck(benchmark::State& state) {
  desktop_bench::timed_or_failed(state, "recheck", [] {
    const std::string bytes = desktop::keys::read_ledger(ledger());
    const std::vector<std::string_view> lines = desktop::keys::recheck_ledger(bytes);
    const nlohmann::json head = desktop::keys::head_of_rows(lines);
    return head["n"] == kRows ? std::string() : std::string("the head is not the ledger's");
  });
}

}  // namespace

int main(int argc, char** argv) {
  desktop_bench::fill_store(top() / "sealed", kRows, kFiles,
                            [](int row) { return "version " + std::to_string(row) + "\n"; });
  desktop_bench::write_back_all();
  benchmark::RegisterBenchmark("BM_Sha256OfTheBytes", BM_Sha256OfTheBytes)
      ->UseManualTime()
      ->Iterations(kRuns)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Recheck", BM_Recheck)
      ->UseManualTime()
      ->Iterations(kRuns)
      ->Unit(benchmark::kMillisecond);
  desktop_bench::run_benchmarks(argc, argv);
  const double floor = desktop_bench::median("floor");
  const double recheck = desktop_bench::median("recheck");
  if (floor > 0 && recheck > 0) {
    std::printf("p50: SHA-256 of the ledger %.1f ms, the service's re-check %.1f ms\n", floor * 1e3, recheck * 1e3);
    desktop_bench::print_ratio("key service ledger re-check / SHA-256 of the ledger's bytes", recheck, floor);
  }
  std::error_code ec;
  fs::remove_all(top(), ec);
  return 0;
}
