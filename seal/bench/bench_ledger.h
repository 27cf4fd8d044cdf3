#pragma once
// The store the ledger benchmarks read: 1,000,000 rows with realistic rows (note paths a few
// folders deep, writer words, corrections with reasons, heartbeats; a few hundred bytes
// each) over a few thousand notes, written directly in the store text form: one row a
// second, a heartbeat every 50 rows, every tenth note row a correction with a reason.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "seal/core/sha256.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/text_form.h"
#include "seal/ledger/timestamp.h"

namespace bench {

struct BenchStore {
  std::filesystem::path root;
  std::uint64_t ledger_bytes = 0;
};

inline BenchStore make_bench_store(const std::filesystem::path& root, int rows, int notes) {
  namespace fs = std::filesystem;
  BenchStore made{root, 0};
  fs::create_directories(root / "notes");
  std::vector<std::string> paths, bodies, digests;
  for (int n = 0; n < notes; ++n) {
    paths.push_back("projects/area-" + std::to_string(n % 40) + "/memory/notes-on-topic-" + std::to_string(n) + ".md");
    bodies.push_back("# Topic " + std::to_string(n) + "\n" + std::string(200 + n % 300, 'x') + "\n");
    digests.push_back(seal::sha256_hex(bodies.back()));
  }
  std::map<int, std::string> last_chain;
  std::ofstream ledger(root / "ledger.jsonl", std::ios::binary);
  std::string prev = seal::GENESIS;
  auto t = seal::parse_ts("2026-10-01T00:00:00.000000Z");
  for (int i = 0; i < rows; ++i) {
    seal::Json row = seal::Json::object();
    row["ts"] = seal::format_ts(t + std::chrono::seconds(i));
    row["seq"] = i;
    row["prev"] = prev;
    const int n = static_cast<int>(static_cast<std::int64_t>(i) * 7919 % notes);
    if (i % 50 == 0) {
      row["kind"] = "heartbeat";
      row["silence"] = "heartbeats";
    } else {
      row["path"] = paths[n];
      row["sha256"] = digests[n];
      row["size"] = bodies[n].size();
      row["by"] = "watcher";
      if (i % 10 == 3 && last_chain.count(n)) {
        row["kind"] = "correction";
        row["reason"] = "the person looked at the change and approved it after reading the new text";
        row["corrects"] = last_chain[n];
      }
    }
    auto [whole, without] = seal::row_texts(row);
    prev = seal::chain_from(prev, without);
    row["chain"] = prev;
    if (row.contains("path")) last_chain[n] = prev;
    std::string line = seal::canonical(row);
    ledger << line << '\n';
    made.ledger_bytes += line.size() + 1;
  }
  // The notes that have a row, each with the bytes its rows seal.
  for (const auto& [n, chain] : last_chain) {
    fs::create_directories((root / "notes" / paths[n]).parent_path());
    std::ofstream(root / "notes" / paths[n], std::ios::binary) << bodies[n];
  }
  return made;
}

}  // namespace bench
