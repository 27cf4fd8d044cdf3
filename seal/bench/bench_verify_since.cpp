// Verify since a checkpoint on a 1,000,000-row ledger with 1,000 rows added after the
// checkpoint a pin records, beside one SHA-256 pass over the ledger's bytes (what
// `openssl dgst -sha256` of the file costs). The ratio of the two is printed at the end; the
// aim is at most 1.5: the rows before the checkpoint are only hashed and scanned, never parsed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_store.h"
#include "seal/core/sha256.h"
#include "seal/ledger/text_form.h"
#include "seal/ledger/timestamp.h"
#include "seal/store/lock_folders.h"
#include "seal/store/store.h"
#include "seal/verify/verify_since.h"
#include "seal/witness/pin_step.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 1000000;
constexpr int kAdded = 1000;
constexpr int kNotes = 3000;

struct Fixture : bench::StoreFixture {
  fs::path pins, checkpoint;
  seal::Moment now;
};

// Rows in the store's text form, one a second from `first` on, continuing the chain: a
// heartbeat every 50 rows, the others writes of a few thousand notes.
// Every note a row names gets its file.
void append_rows(const fs::path& root, int first, int count, const std::string& prev, seal::Moment start) {
  std::vector<bool> named(kNotes, false);
  bench::ChainedLedger ledger(root / "ledger.jsonl", prev);
  for (int i = first; i < first + count; ++i) {
    seal::Json row = seal::Json::object();
    row["ts"] = seal::format_ts(start + std::chrono::seconds(i - first));
    row["seq"] = i;
    if (i % 50 == 0) {
      row["kind"] = "heartbeat";
      row["silence"] = "heartbeats";
    } else {
      const int n = static_cast<int>(static_cast<std::int64_t>(i) * 7919 % kNotes);
      const std::string body = "# Topic " + std::to_string(n) + "\n";
      row["path"] = "memory/topic-" + std::to_string(n) + ".md";
      row["sha256"] = seal::sha256_hex(body);
      row["size"] = body.size();
      row["by"] = "watcher";
      named[static_cast<std::size_t>(n)] = true;
    }
    ledger.write(row);
  }
  for (int n = 0; n < kNotes; ++n)
    if (named[static_cast<std::size_t>(n)])
      std::ofstream(root / "notes" / "memory" / ("topic-" + std::to_string(n) + ".md"), std::ios::binary)
          << "# Topic " << n << "\n";
}

std::string last_chain(const fs::path& ledger) {
  std::ifstream in(ledger, std::ios::binary);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return seal::Json::parse(last)["chain"].get<std::string>();
}

const Fixture& fixture() {
  static Fixture f = [] {
    const bench::StoreFixture scratch = bench::store_fixture("seal-bench-since");
    Fixture made{scratch, scratch.dir / "pins", scratch.dir / "store.checkpoint.json", {}};
    fs::create_directories(made.root / "notes" / "memory");
    const seal::Moment start = seal::parse_ts("2026-10-01T00:00:00.000000Z");
    append_rows(made.root, 0, kRows, seal::GENESIS, start);
    made.now = start + std::chrono::seconds(kRows);
    seal::LocksKeptIn kept(made.dir);
    seal::StoreCore store(made.root, [&made] { return made.now; });
    seal::pin(store, seal::PinOptions{.pins_folder = made.pins});
    made.now += std::chrono::seconds(1);
    seal::Outcome first = seal::verify_since(store, made.checkpoint, seal::SinceOptions{.against_pins = made.pins});
    if (!first.advanced) {
      std::fprintf(stderr, "no first checkpoint: %s\n",
                   first.problems.empty() ? "?" : first.problems[0].line().c_str());
      std::exit(1);
    }
    made.now += std::chrono::seconds(1);
    seal::pin(store, seal::PinOptions{.pins_folder = made.pins, .checkpoint = first.pin_record()});
    made.now += std::chrono::seconds(1);
    const int rows_now = static_cast<int>(store.rows().size());
    append_rows(made.root, rows_now, kAdded, last_chain(store.ledger()), made.now);
    made.now += std::chrono::seconds(kAdded + 1);
    made.ledger_bytes = fs::file_size(store.ledger());
    return made;
  }();
  return f;
}

void BM_Sha256OfLedger(benchmark::State& state) { bench::sha256_of_ledger(state, fixture()); }
BENCHMARK(BM_Sha256OfLedger)->Unit(benchmark::kMillisecond)->Iterations(5);

// A new process's verify since the checkpoint, as `seal verify --since` runs it.
void BM_VerifySince(benchmark::State& state) {
  const Fixture& f = fixture();
  seal::LocksKeptIn kept(f.dir);
  std::int64_t parsed = 0;
  for (auto _ : state) {
    seal::StoreCore store(f.root, [&f] { return f.now; });
    seal::Outcome out =
        seal::verify_since(store, f.checkpoint, seal::SinceOptions{.against_pins = f.pins, .replace = false});
    if (!out.problems.empty() || out.read_all) {
      std::fprintf(stderr, "verify since read every row or found a problem: %s\n",
                   out.problems.empty() ? out.lines.back().c_str() : out.problems[0].line().c_str());
      std::exit(1);
    }
    parsed = out.parsed;
  }
  state.counters["parsed"] = static_cast<double>(parsed);
}
BENCHMARK(BM_VerifySince)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (const double ratio = bench::run_for_ratio(argc, argv, "BM_VerifySince", "BM_Sha256OfLedger"))
    std::printf("verify since / sha256 pass: %.2f (aim: at most 1.5)\n", ratio);
  bench::remove_scratch(fixture().dir);
  return 0;
}
