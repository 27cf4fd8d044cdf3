// record_pin's local pin as an AI app makes it: one tools/call round trip over the door's
// standard input and output, on a store of 100,000 rows over 1,000 notes with a pin kept beside
// it, the door started once as an app starts it. The floors, measured in the same run, in one
// process on the same store: the seal runner's pin step alone, and the complete floor, every
// step a local pin requires: the whole store verified against the pins kept outside it and the
// named note's own check (the verdict that must hold before a pin), then the pin step.
//   record_pin round trip / pin step: {ratio}
//   record_pin round trip / verify, note check and pin step: {ratio}
#include <benchmark/benchmark.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/bench/bench_timing.h"
#include "mcp_door/bench/door_pipe.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 15;

void BM_PinStep(benchmark::State& state) {
  desktop_bench::timed_or_failed(state, "pin step", [&] {
    seal::Store store(door_bench::store_root());
    const seal::PinWritten written = store.pin(door_bench::pins());
    return fs::exists(written.path) ? std::string() : "no pin file was written";
  });
}

void BM_VerifyCheckThenPinStep(benchmark::State& state) {
  desktop_bench::timed_or_failed(state, "verify, check and pin step", [&] {
    seal::Store store(door_bench::store_root());
    const seal::Problems store_problems = store.verify(seal::VerifyArgs{.against_pins = door_bench::pins()});
    const seal::Problems note_problems = seal::check("note-7.md", store);
    // A fresh pin from the run before is all the floor may find; anything else would stop a pin.
    if (!note_problems.empty()) return std::string("the note's check found problems");
    for (const auto& problem : store_problems)
      if (problem.code != "PINS_STALE") return "the verify found " + problem.code;
    const seal::PinWritten written = store.pin(door_bench::pins());
    return fs::exists(written.path) ? std::string() : "no pin file was written";
  });
}

void BM_RecordPinRoundTrip(benchmark::State& state) {
  door_bench::Door door(DOOR_PROGRAM);
  int id = 0;
  desktop_bench::timed_or_failed(state, "record_pin", [&] {
    const nlohmann::json request = {{"jsonrpc", "2.0"},
                                    {"id", ++id},
                                    {"method", "tools/call"},
                                    {"params", {{"name", "record_pin"}, {"arguments", {{"namespace", "note-7.md"}}}}}};
    const std::string reply = door.ask(request.dump());
    const auto answer = nlohmann::json::parse(reply, nullptr, false);
    if (answer.is_discarded() || !answer.contains("result")) return "the door answered " + reply.substr(0, 2000);
    const nlohmann::json& result = answer["result"];
    if (result.value("isError", false) || !result["structuredContent"].value("pinned", false))
      return "nothing was pinned: " + reply.substr(0, 2000);
    return std::string();
  });
}

BENCHMARK(BM_PinStep)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyCheckThenPinStep)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordPinRoundTrip)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  door_bench::make_store();
  desktop_bench::run_benchmarks(argc, argv);
  const double floor = desktop_bench::median("pin step");
  const double complete = desktop_bench::median("verify, check and pin step");
  const double pin = desktop_bench::median("record_pin");
  std::printf("p50: pin step %.1f ms, verify, check and pin step %.1f ms, record_pin %.1f ms\n", floor * 1e3,
              complete * 1e3, pin * 1e3);
  desktop_bench::print_ratio("record_pin round trip / pin step", pin, floor);
  desktop_bench::print_ratio("record_pin round trip / verify, note check and pin step", pin, complete);
  std::error_code ec;
  fs::remove_all(door_bench::folder(), ec);
  return 0;
}
