// Pins kept per second through the witness log's rules on the files backend, beside the
// bare file syncs each one needs: one row line appended to the namespace's log (open in
// append mode, write, flush to disk, close). Everything else an append does (the pin and
// its signature checked, the fold gate and the namespace's lock files, the state checked
// against the newest row, the whole-file digest, the day's places) is the cost of the
// rules. The ratio of the two means is printed at the end.
//
// Beside them, the same pins kept through the SQL backend in a database file, on the same
// machine in the same run, so the two backends' appends per second can be compared.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "witness/lib/contract/contract.h"
#include "witness/lib/core/bytes.h"
#include "witness/lib/core/canonical_json.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/log/log.h"
#include "witness/lib/log/sql_backend.h"
#include "witness/lib/platform/platform_files.h"

namespace {

namespace fs = std::filesystem;
using namespace witness;

double append_ns = 0, floor_ns = 0, sql_ns = 0, files_fixed_ns = 0, sql_spread_ns = 0, files_spread_ns = 0;
std::size_t line_bytes = 0;

fs::path scratch() {
  std::string pattern = (fs::temp_directory_path() / "witness-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

const PrivateKey& owner() {
  static const PrivateKey key = private_from_bytes(Bytes(SEED_LEN, 9));
  return key;
}

// Pins made and signed ahead, so the loop times the witness's side only.
std::vector<std::pair<Json, std::string>> pins_ahead(std::int64_t count) {
  std::vector<std::pair<Json, std::string>> pins;
  const auto now = contract::parse_time("2026-12-14T10:00:00Z");
  for (std::int64_t n = 1; n <= count; ++n) {
    Json pin =
        contract::make_pin(owner(), "bench", contract::make_head(n, sha256_hex(as_bytes(std::to_string(n)))), now);
    std::string raw = contract::canonical(pin);
    pins.emplace_back(std::move(pin), std::move(raw));
  }
  return pins;
}

void BM_AppendPlaced(benchmark::State& state) {
  const fs::path dir = scratch();
  const Json public_key(to_hex(public_bytes(owner())));
  auto pins = pins_ahead(20000);
  {
    LogOptions options;  // the free-room query included, once per pin
    auto log = make_store(dir / "data", options);
    std::size_t i = 0;
    for (auto _ : state) {
      if (i == pins.size()) {
        state.SkipWithError("ran out of pins made ahead");
        break;
      }
      auto answer = log->append_placed(pins[i].first, "2026-12-14T10:00:00Z", public_key, pins[i].second);
      if (!std::holds_alternative<Placed>(answer)) {
        state.SkipWithError(std::get<Verdict>(answer).text().c_str());
        break;
      }
      if (i == 0) line_bytes = dumps(std::get<Placed>(answer).row).size() + 1;
      ++i;
    }
  }
  fs::remove_all(dir);
}

// Pins spread over `spread` namespaces in turn, each namespace's n rising.
std::vector<std::pair<Json, std::string>> spread_pins(std::int64_t count, std::int64_t spread) {
  std::vector<std::pair<Json, std::string>> pins;
  const auto now = contract::parse_time("2026-12-14T10:00:00Z");
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t n = i / spread + 1;
    Json pin = contract::make_pin(owner(), "bench" + std::to_string(i % spread),
                                  contract::make_head(n, sha256_hex(as_bytes(std::to_string(i)))), now);
    std::string raw = contract::canonical(pin);
    pins.emplace_back(std::move(pin), std::move(raw));
  }
  return pins;
}

// The same pins through either backend, from an empty store each time: all in one
// namespace on one day (every append checks the whole day again where the backend does
// not check its whole log itself), or spread over 100 namespaces.
void append_through(benchmark::State& state, bool sql) {
  const fs::path dir = scratch();
  const Json public_key(to_hex(public_bytes(owner())));
  auto pins = spread_pins(state.max_iterations, state.range(0));
  {
    LogOptions options;
    std::unique_ptr<Log> log =
        sql ? std::make_unique<Log>(std::make_shared<SqlBackend>((dir / "witness.db").string()), options)
            : make_store(dir / "data", options);
    std::size_t i = 0;
    for (auto _ : state) {
      auto answer = log->append_placed(pins[i].first, "2026-12-14T10:00:00Z", public_key, pins[i].second);
      if (!std::holds_alternative<Placed>(answer)) {
        state.SkipWithError(std::get<Verdict>(answer).text().c_str());
        break;
      }
      ++i;
    }
  }
  fs::remove_all(dir);
}

void BM_AppendFiles(benchmark::State& state) { append_through(state, false); }
void BM_AppendSql(benchmark::State& state) { append_through(state, true); }

void BM_SyncFloor(benchmark::State& state) {
  const fs::path dir = scratch();
  const std::string line(line_bytes > 0 ? line_bytes : 700, 'r');
  const fs::path log = dir / "bench.jsonl";
  platform::append_line(log, line);
  for (auto _ : state) platform::append_line(log, line);
  fs::remove_all(dir);
}

}  // namespace

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const double per = run.GetAdjustedRealTime();
      if (run.benchmark_name().rfind("BM_AppendPlaced", 0) == 0) append_ns = per;
      if (run.benchmark_name().rfind("BM_SyncFloor", 0) == 0) floor_ns = per;
      if (run.benchmark_name().rfind("BM_AppendSql/1/", 0) == 0) sql_ns = per;
      if (run.benchmark_name().rfind("BM_AppendFiles/1/", 0) == 0) files_fixed_ns = per;
      if (run.benchmark_name().rfind("BM_AppendSql/100/", 0) == 0) sql_spread_ns = per;
      if (run.benchmark_name().rfind("BM_AppendFiles/100/", 0) == 0) files_spread_ns = per;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

BENCHMARK(BM_AppendPlaced)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);
// A fixed count for both, since each append's cost grows with the log it checks.
BENCHMARK(BM_AppendFiles)->Arg(1)->Arg(100)->UseRealTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendSql)->Arg(1)->Arg(100)->UseRealTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (append_ns > 0 && floor_ns > 0) {
    // Both are timed in microseconds.
    std::printf("pins per second: %.0f; bare syncs per second: %.0f; append / sync floor: %.3f\n", 1e6 / append_ns,
                1e6 / floor_ns, append_ns / floor_ns);
  }
  if (sql_ns > 0 && files_fixed_ns > 0) {
    std::printf("1000 pins in one namespace: files backend %.0f per second; sql backend %.0f per second\n",
                1e6 / files_fixed_ns, 1e6 / sql_ns);
  }
  if (sql_spread_ns > 0 && files_spread_ns > 0) {
    std::printf("1000 pins over 100 namespaces: files backend %.0f per second; sql backend %.0f per second\n",
                1e6 / files_spread_ns, 1e6 / sql_spread_ns);
  }
  benchmark::Shutdown();
  return 0;
}
