// record_write and record_read as an AI app makes them: one tools/call round trip each over the
// door's standard input and output, on a store of 100,000 rows over 1,000 notes with a pin kept
// beside it, the door started once as an app starts it. The floors, measured in the same run:
// `seal write` of a new note and `seal check` of the same note the door reads, each as a whole
// process, what a person or a script runs. record_write checks the note and the store before it
// seals, so its whole floor is one step of `seal write` of a new note followed at once by `seal
// check` of that note, both processes timed together.
//   record_write round trip / seal write: {ratio} (aim: at most 1.5)
//   record_write round trip / seal write then seal check: {ratio} (aim: at most 1.5)
//   record_read round trip / seal check: {ratio} (aim: at most 1.5)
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
const char* const READ_NOTE = "note-7.md";

std::string seal_run(const std::vector<std::string>& words) {
  desktop::ChildRun run;
  run.program = {SEAL_PROGRAM, "--root", door_bench::store_root().string()};
  run.program.insert(run.program.end(), words.begin(), words.end());
  run.time_limit = std::chrono::minutes(10);
  const desktop::ChildResult result = desktop::run_child(run);
  return result.exit_code == 0 ? std::string() : "seal " + words[0] + " failed: " + result.out + result.err;
}

// The reply's structured result, or why there is none.
std::string call_failed(door_bench::Door& door, int id, const std::string& tool, const nlohmann::json& arguments,
                        nlohmann::json& result) {
  nlohmann::json request = {
      {"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}};
  const std::string reply = door.ask(request.dump());
  const auto answer = nlohmann::json::parse(reply, nullptr, false);
  if (answer.is_discarded() || !answer.contains("result")) return "the door answered " + reply.substr(0, 2000);
  if (answer["result"].value("isError", false)) return "the door refused: " + reply.substr(0, 2000);
  result = answer["result"]["structuredContent"];
  return "";
}

void BM_SealWrite(benchmark::State& state) {
  int n = 0;
  desktop_bench::timed_or_failed(state, "seal write", [&] {
    return seal_run({"write", "seal-new-" + std::to_string(++n) + ".md", "text"});
  });
}

void BM_SealWriteThenCheck(benchmark::State& state) {
  int n = 0;
  desktop_bench::timed_or_failed(state, "seal write then check", [&] {
    const std::string note = "seal-checked-" + std::to_string(++n) + ".md";
    const std::string why = seal_run({"write", note, "text"});
    return why.empty() ? seal_run({"check", note}) : why;
  });
}

void BM_RecordWriteRoundTrip(benchmark::State& state) {
  door_bench::Door door(DOOR_PROGRAM);
  int id = 0;
  desktop_bench::timed_or_failed(state, "record_write", [&] {
    ++id;
    nlohmann::json result;
    const std::string why = call_failed(
        door, id, "record_write", {{"namespace", "door-new-" + std::to_string(id) + ".md"}, {"text", "text"}}, result);
    if (!why.empty()) return why;
    return result.value("written", false) ? std::string() : "nothing was written: " + result.dump();
  });
}

void BM_SealCheck(benchmark::State& state) {
  desktop_bench::timed_or_failed(state, "seal check", [&] { return seal_run({"check", READ_NOTE}); });
}

void BM_RecordReadRoundTrip(benchmark::State& state) {
  door_bench::Door door(DOOR_PROGRAM);
  int id = 0;
  desktop_bench::timed_or_failed(state, "record_read", [&] {
    nlohmann::json result;
    const std::string why = call_failed(door, ++id, "record_read", {{"namespace", READ_NOTE}}, result);
    if (!why.empty()) return why;
    return result["text"].is_string() ? std::string() : "no text came back: " + result.dump().substr(0, 2000);
  });
}

BENCHMARK(BM_SealWrite)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealWriteThenCheck)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordWriteRoundTrip)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealCheck)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordReadRoundTrip)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  door_bench::make_store();
  desktop_bench::run_benchmarks(argc, argv);
  const double write_floor = desktop_bench::median("seal write");
  const double write_check_floor = desktop_bench::median("seal write then check");
  const double write = desktop_bench::median("record_write");
  const double read_floor = desktop_bench::median("seal check");
  const double read = desktop_bench::median("record_read");
  std::printf(
      "p50: seal write %.1f ms, seal write then check %.1f ms, record_write %.1f ms, seal check %.1f ms, record_read "
      "%.1f ms\n",
      write_floor * 1e3, write_check_floor * 1e3, write * 1e3, read_floor * 1e3, read * 1e3);
  desktop_bench::print_ratio("record_write round trip / seal write", write, write_floor, "at most 1.5");
  desktop_bench::print_ratio("record_write round trip / seal write then seal check", write, write_check_floor,
                             "at most 1.5");
  desktop_bench::print_ratio("record_read round trip / seal check", read, read_floor, "at most 1.5");
  std::error_code ec;
  fs::remove_all(door_bench::folder(), ec);
  return 0;
}
