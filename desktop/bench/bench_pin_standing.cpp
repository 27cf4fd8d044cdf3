// The standing of the outside pins, which every check of the light works out, over 2,000 kept
// receipts and a sealed ledger of 100,000 rows, the median of many runs beside a floor measured
// in the same run: reading the same receipt files and checking their signatures alone (the least
// a standing that checks every receipt again must do).
//   standing / (receipts read and their signatures checked): {ratio}
// The receipts are signed here with OpenSSL under a key of the benchmark's own, as a witness
// would sign them, and the ledger is filled through the seal store's own write steps.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/bench/bench_files.h"
#include "desktop/bench/bench_timing.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/pin_state/kept_head.h"
#include "desktop/pelorin_desktop/pin_state/standing.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "seal/platform/plain_file.h"
#include "seal/public/pin_evidence.h"
#include "seal/public/seal.h"

namespace {

namespace fs = std::filesystem;
namespace evidence = seal::pin_evidence;

constexpr int kRuns = 15;
constexpr int kRows = 100000;
constexpr int kFiles = 1000;
constexpr int kReceipts = 2000;

const fs::path& top() {
  static const fs::path made = desktop_bench::memory_folder("pelorin-standing-bench-");
  return made;
}
fs::path engine_root() { return top() / "engine"; }
desktop::Engine& engine() {
  static desktop::Engine made{engine_root()};
  return made;
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  static const char* const digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// The benchmark's witness: an Ed25519 key of a fixed seed.
class Witness {
 public:
  Witness() {
    unsigned char seed[32];
    for (int i = 0; i < 32; ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);
    key_ = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &size);
    public_key_.assign(reinterpret_cast<const char*>(raw), size);
    key_id_ = evidence::key_id_of(public_key_);
  }
  ~Witness() { EVP_PKEY_free(key_); }
  std::string sign(const std::string& message) const {
    unsigned char sig[64];
    std::size_t size = sizeof sig;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(context, sig, &size, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(context);
    return hex(sig, size);
  }
  const std::string& public_key() const { return public_key_; }
  const std::string& key_id() const { return key_id_; }

 private:
  EVP_PKEY* key_ = nullptr;
  std::string public_key_;
  std::string key_id_;
};

std::vector<fs::path> receipt_files;

// The engine folder as setup makes it, 100,000 rows sealed through the store's own write steps,
// the witness settings sealed as the person's, 2,000 receipts of growing heads with their pin
// files, and the count and last head sealed as Pin now seals them.
void make_engine(const Witness& witness) {
  desktop::setup(engine(), {.person = "Ana", .agent = "Bo"});
  desktop_bench::fill_store(engine_root() / "sealed", kRows, kFiles,
                            [](int row) { return "version " + std::to_string(row) + "\n"; });
  desktop::save_head(engine(), seal::head(engine_root() / "sealed"));
  // The notes as sealed, so the store checks out for the seals below.
  for (int file = 0; file < kFiles; ++file) {
    const std::string rel = "notes/note-" + std::to_string(file) + ".md";
    fs::create_directories((engine_root() / rel).parent_path());
    fs::copy_file(engine_root() / "sealed" / "notes" / rel, engine_root() / rel, fs::copy_options::overwrite_existing);
  }
  const fs::path key = top() / "owner.key";
  desktop::pins::save_settings(
      engine(), desktop::pins::check_settings(engine(), "https://witness.example", "pelorin-witness", key.string(),
                                              witness.key_id()));
  const std::string name = *desktop::pins::sealed_namespace(engine());
  const desktop::LedgerRows rows = desktop::sealed_rows(engine());
  const std::int64_t count = static_cast<std::int64_t>(rows->size());
  fs::create_directories(engine_root() / "receipts");
  fs::create_directories(engine_root() / "pins");
  std::ofstream(engine_root() / "receipts" / "witness.json") << nlohmann::json{
      {"key_id", witness.key_id()},
      {"public_key", hex(reinterpret_cast<const unsigned char*>(witness.public_key().data()),
                         32)}}.dump();
  const desktop::TimePoint first = *desktop::parse_utc_seconds("2026-01-01T00:00:00Z");
  nlohmann::json head;
  for (int seq = 1; seq <= kReceipts; ++seq) {
    const std::int64_t n = count * seq / kReceipts;
    head = evidence::head_after(n, (*rows)[static_cast<std::size_t>(n - 1)].line());
    const desktop::TimePoint at = first + std::chrono::hours(seq);
    nlohmann::json receipt = {{"head", head},
                              {"key_id", witness.key_id()},
                              {"kind", "receipt"},
                              {"namespace", name},
                              {"received_at", desktop::utc_seconds_text(at)},
                              {"v", 1},
                              {"witness_seq", seq}};
    receipt["sig"] = witness.sign(evidence::canonical_bytes(receipt));
    const fs::path file = engine_root() / "receipts" / (name + "." + std::to_string(seq) + ".json");
    std::ofstream(file, std::ios::binary) << evidence::canonical_bytes(receipt);
    receipt_files.push_back(file);
    std::ofstream(engine_root() / "pins" / ("pin-" + std::to_string(seq) + ".json"))
        << nlohmann::json{{"at", desktop::utc_micro_text(at)}, {"head", head}, {"kind", "pin"}}.dump();
  }
  desktop::pins::save_high(engine(), name, kReceipts, "pin");
  desktop::pins::save_head(engine(), name, head, "pin");
}

const desktop::FixedClock clock_now(*desktop::parse_utc_seconds("2026-06-01T00:00:00Z"));

void BM_ReceiptsAlone(benchmark::State& state, const Witness* witness) {
  desktop_bench::timed_or_failed(state, "floor", [witness] {
    int good = 0;
    for (const fs::path& file : receipt_files) {
      const nlohmann::json receipt =
          evidence::parse(seal::read_plain_file(file, evidence::OBJECT_LIMIT + 1), "receipt");
      good += evidence::signature_ok(receipt, witness->public_key()) ? 1 : 0;
    }
    return good == kReceipts ? std::string() : std::string("a receipt did not verify");
  });
}

void BM_Standing(benchmark::State& state) {
  desktop_bench::timed_or_failed(state, "standing", [] {
    const desktop::pins::Standing judged = desktop::pins::standing(engine(), clock_now);
    if (!judged.pinned || !judged.disagrees.empty() || !judged.problem.empty())
      return "the standing was not a clean pin: " + judged.disagrees + judged.problem;
    return std::string();
  });
}

}  // namespace

int main(int argc, char** argv) {
  const Witness witness;
  make_engine(witness);
  benchmark::RegisterBenchmark("BM_ReceiptsAlone", BM_ReceiptsAlone, &witness)
      ->UseManualTime()
      ->Iterations(kRuns)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Standing", BM_Standing)
      ->UseManualTime()
      ->Iterations(kRuns)
      ->Unit(benchmark::kMillisecond);
  desktop_bench::run_benchmarks(argc, argv);
  const double floor = desktop_bench::median("floor");
  const double standing = desktop_bench::median("standing");
  if (floor > 0 && standing > 0) {
    std::printf("p50: receipts read and checked %.1f ms, standing %.1f ms\n", floor * 1e3, standing * 1e3);
    desktop_bench::print_ratio("standing / (receipts read and their signatures checked)", standing, floor);
  }
  std::error_code ec;
  fs::remove_all(top(), ec);
  return 0;
}
