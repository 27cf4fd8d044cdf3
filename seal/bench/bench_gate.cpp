// The gate as an agent's tool runs it: the whole seal process answering over a clean
// 100,000-row store with its pin, the witness's receipt of that pin's head and a checkpoint a
// pin records, beside the floor of reading the ledger once, `openssl dgst -sha256` of it as a
// process too. The ratio of the two means is printed at the end; the aim is at most 5.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "seal/contract/ledger_head.h"
#include "seal/core/sha256.h"
#include "seal/evidence/checkpoint_file.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/timestamp.h"
#include "seal/store/store.h"
#include "seal/verify/verify_since.h"
#include "seal/witness/pin_step.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/keys/keys.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 100000;
constexpr int kNotes = 1000;
constexpr const char* kNamespace = "bench";
double gate_ns = 0, dgst_ns = 0;
bool keep = false;  // --keep: the fixture stays, and the gate's command line is printed

struct Fixture {
  fs::path dir, root, pins, decisions, receipts, statement, checkpoint;
  std::string key_id;
};

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Now, to the second, as a witness writes when it received a pin.
std::string received_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The store written directly in its text form (one row a second, a heartbeat every 50 rows),
// its old in-store lock file made so the gate finds one, and pinned through the pin step. Then
// a round as the witness runner makes it: a verify since the checkpoint writes the first one,
// and a pin records its digest; the witness's statement and its receipt of that pin's head.
const Fixture& fixture() {
  static Fixture f = [] {
    Fixture made;
    std::string pattern = (fs::temp_directory_path() / "seal-bench-gate-XXXXXX").string();
    made.dir = ::mkdtemp(pattern.data());
    made.root = made.dir / "store";
    made.pins = made.dir / "pins";
    made.decisions = made.dir / "decisions";
    made.receipts = made.dir / "receipts";
    made.statement = made.receipts / "witness_statement.json";
    made.checkpoint = made.dir / "pins.checkpoint.json";
    fs::create_directories(made.receipts);
    fs::create_directories(made.root / "notes");
    fs::create_directories(made.pins);
    fs::create_directories(made.decisions);
    std::vector<std::string> paths, bodies, digests;
    for (int n = 0; n < kNotes; ++n) {
      paths.push_back("memory/area-" + std::to_string(n % 20) + "/note-" + std::to_string(n) + ".md");
      bodies.push_back("# Note " + std::to_string(n) + "\n" + std::string(200 + n % 300, 'x') + "\n");
      digests.push_back(seal::sha256_hex(bodies.back()));
      fs::create_directories((made.root / "notes" / paths.back()).parent_path());
      std::ofstream(made.root / "notes" / paths.back(), std::ios::binary) << bodies.back();
    }
    {
      std::ofstream ledger(made.root / "ledger.jsonl", std::ios::binary);
      std::string prev = seal::GENESIS;
      const auto start = seal::utc_now() - std::chrono::seconds(kRows + 60);
      std::map<int, int> written;
      for (int i = 0; i < kRows; ++i) {
        seal::Json row = seal::Json::object();
        row["ts"] = seal::format_ts(start + std::chrono::seconds(i));
        row["seq"] = i;
        row["prev"] = prev;
        // Every note is written once before the heartbeats start taking turns with them.
        const int n = i < kNotes ? i : (i * 7919) % kNotes;
        if (i >= kNotes && i % 50 == 0) {
          row["kind"] = "heartbeat";
          row["silence"] = "heartbeats";
        } else {
          row["path"] = paths[n];
          row["sha256"] = digests[n];
          row["size"] = bodies[n].size();
          row["by"] = "watcher";
        }
        auto [whole, without] = seal::row_texts(row);
        prev = seal::chain_from(prev, without);
        row["chain"] = prev;
        ledger << seal::canonical(row) << '\n';
      }
    }
    std::ofstream(made.root / "ledger.lock").flush();
    seal::StoreCore store(made.root);
    seal::pin(store, seal::PinOptions{.pins_folder = made.pins, .ns = kNamespace});
    const seal::Outcome first =
        seal::verify_since(store, made.checkpoint, seal::SinceOptions{.against_pins = made.pins});
    if (!first.problems.empty() || !first.advanced) {
      std::fprintf(stderr, "the fixture's store is not clean: %s\n",
                   first.problems.empty() ? "no checkpoint written" : first.problems[0].line().c_str());
      std::exit(1);
    }
    seal::pin(store, seal::PinOptions{.pins_folder = made.pins, .checkpoint = first.pin_record(), .ns = kNamespace});

    const witness::PrivateKey key = witness::private_from_bytes(witness::Bytes(32, 0x51));
    made.key_id = witness::key_id(witness::public_bytes(key));
    write_file(made.statement,
               witness::contract::canonical(witness::contract::make_statement(key, "2026-01-01T00:00:00Z")));
    const std::vector<seal::LedgerLine> rows = store.rows();
    // The pin step sealed the namespace first, with a pause and its resume: n is the rows now.
    const auto n = static_cast<std::int64_t>(rows.size());
    const std::string chain = seal::head_after(n, seal::row_of(rows.back()))["chain"].get<std::string>();
    write_file(made.receipts / (std::string(kNamespace) + ".1.json"),
               witness::contract::canonical(witness::contract::make_receipt(
                   key, kNamespace, witness::contract::make_head(n, chain), 1, received_now())));
    return made;
  }();
  return f;
}

std::string gate_command(const Fixture& f) {
  return std::string(SEAL_PROGRAM) + " gate --root '" + f.root.string() + "' --pins '" + f.pins.string() +
         "' --checkpoint '" + f.checkpoint.string() + "' --receipts '" + f.receipts.string() + "' --statement '" +
         f.statement.string() + "' --witness-key-id " + f.key_id + " --namespace " + kNamespace + " --decisions '" +
         f.decisions.string() + "'";
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

void BM_OpensslDgst(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(run("openssl dgst -sha256 '" + (f.root / "ledger.jsonl").string() + "'"));
}
BENCHMARK(BM_OpensslDgst)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GateProcess(benchmark::State& state) {
  const Fixture& f = fixture();
  const std::string command = gate_command(f);
  for (auto _ : state) {
    // The store is clean and witnessed, so the answer is ALLOW (exit 0); anything else means
    // the fixture, not the gate, is what was measured.
    const int status = run(command);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::system((command + " >&2").c_str());
      std::fprintf(stderr, "the gate did not allow the fixture's store (status %d)\n", status);
      std::exit(1);
    }
  }
  state.counters["rows"] = kRows;
}
BENCHMARK(BM_GateProcess)->Unit(benchmark::kMillisecond)->Iterations(5);

class Ratio : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions, the median stands for the runs; the spread rows are no times at all.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const double ns = r.GetAdjustedRealTime() * 1e6;  // milliseconds to nanoseconds
      if (r.benchmark_name().find("BM_GateProcess") == 0) gate_ns = ns;
      if (r.benchmark_name().find("BM_OpensslDgst") == 0) dgst_ns = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--keep") keep = true;
  Ratio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (gate_ns > 0 && dgst_ns > 0) std::printf("gate / openssl dgst: %.2f (aim: at most 5)\n", gate_ns / dgst_ns);
  if (keep)
    std::printf("the fixture is kept; its gate command:\n%s\n", gate_command(fixture()).c_str());
  else
    fs::remove_all(fixture().dir);
  return 0;
}
