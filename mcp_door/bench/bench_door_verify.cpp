// record_verify as an AI app makes it: one tools/call round trip over the door's standard input
// and output, on a store of 100,000 rows over 1,000 notes with a pin kept beside it, the door
// started once as an app starts it. The floor, measured in the same run: `seal verify
// --against-pins` of the same store and pins as a whole process, the check a person runs.
//   record_verify round trip / seal verify --against-pins: {ratio}
#include <benchmark/benchmark.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/platform/child_process.h"
#include "mcp_door/bench/door_pipe.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 15;

using door_bench::make_store;
using door_bench::pins;
using door_bench::store_root;

void BM_SealVerifyAgainstPins(benchmark::State& state) {
  desktop::ChildRun run;
  run.program = {SEAL_PROGRAM, "--root", store_root().string(), "verify", "--against-pins", "--pins", pins().string()};
  run.time_limit = std::chrono::minutes(10);
  desktop_bench::timed_or_failed(state, "seal", [&] {
    const desktop::ChildResult result = desktop::run_child(run);
    return result.exit_code == 0 ? std::string() : "seal verify failed: " + result.out + result.err;
  });
}

void BM_RecordVerifyRoundTrip(benchmark::State& state) {
  door_bench::Door door(DOOR_PROGRAM);
  int id = 0;
  desktop_bench::timed_or_failed(state, "door", [&] {
    const std::string reply = door.ask(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                                       R"(,"method":"tools/call","params":{"name":"record_verify","arguments":{}}})");
    const auto answer = nlohmann::json::parse(reply, nullptr, false);
    if (answer.is_discarded() || !answer.contains("result")) return "the door answered " + reply;
    const auto verdict = answer["result"]["structuredContent"].value("verdict", "");
    return verdict == "OK" ? std::string() : "the verdict was " + verdict + ", not OK: " + reply.substr(0, 2000);
  });
}

BENCHMARK(BM_SealVerifyAgainstPins)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordVerifyRoundTrip)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  make_store();
  desktop_bench::run_benchmarks(argc, argv);
  const double seal = desktop_bench::median("seal");
  const double door = desktop_bench::median("door");
  if (seal > 0 && door > 0) {
    std::printf("p50: seal verify --against-pins %.1f ms, record_verify round trip %.1f ms\n", seal * 1e3, door * 1e3);
    desktop_bench::print_ratio("record_verify round trip / seal verify --against-pins", door, seal);
  }
  std::error_code ec;
  fs::remove_all(door_bench::folder(), ec);
  return 0;
}
