#pragma once
// Ledgers written directly in the store text form, row by row, so a test can break them in
// any way a store can be broken.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "seal/core/sha256.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/timestamp.h"

namespace seal::testing {

using namespace std::chrono_literals;

// A ledger built row by row: each row gets the next minute's time (unless it names one), its
// seq, the previous chain and its own chain; note rows get their file under notes/.
class LedgerBuilder {
 public:
  explicit LedgerBuilder(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(root_ / "notes");
  }

  Row& add(Row row) {
    if (!row.contains("ts")) row["ts"] = format_ts(now_);
    now_ += 1min;
    if (!row.contains("seq")) row["seq"] = rows.size();
    row["prev"] = rows.empty() ? Json(GENESIS) : rows.back()["chain"];
    row.erase("chain");
    row["chain"] = chain_of(row);
    rows.push_back(row);
    return rows.back();
  }
  // A note row whose file holds text; extra fields go into the row.
  Row& note(const std::string& path, const std::string& text, Row extra = Row::object()) {
    put(path, text);
    extra["path"] = path;
    if (!(extra.contains("kind") && extra["kind"] == "removed")) {
      extra["sha256"] = sha256_hex(text);
      extra["size"] = text.size();
    }
    return add(extra);
  }
  void put(const std::string& path, const std::string& text) {
    std::filesystem::create_directories((root_ / "notes" / path).parent_path());
    write_text(root_ / "notes" / path, text);
  }
  void skip(std::chrono::microseconds by) { now_ += by; }
  const std::string& chain(std::size_t i) const { return rows[i]["chain"].get_ref<const std::string&>(); }
  // Sets every prev and chain again from row `from` on, as a forger would.
  void rechain(std::size_t from = 0) {
    for (std::size_t i = from; i < rows.size(); ++i) {
      rows[i]["prev"] = i == 0 ? Json(GENESIS) : rows[i - 1]["chain"];
      rows[i].erase("chain");
      rows[i]["chain"] = chain_of(rows[i]);
    }
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(canonical(r));
    return out;
  }
  void save() const { save(lines()); }
  void save(const std::vector<std::string>& lines, bool last_lf = true) const {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() || last_lf ? "\n" : "");
    write_text(root_ / "ledger.jsonl", text);
  }

  std::vector<Row> rows;

 private:
  std::filesystem::path root_;
  Moment now_ = parse_ts("2026-10-17T09:00:00.000000Z");
};

}  // namespace seal::testing
