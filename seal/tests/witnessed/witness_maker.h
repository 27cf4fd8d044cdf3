#pragma once
// Receipts, witness statements, owner pins and witness exports made by the witness library,
// the way a witness and its client make them, so the seal's readers are tested against the
// other side of the contract rather than against bytes written by hand.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../scratch_folder.h"
#include "../store_fixture.h"
#include "seal/contract/ledger_head.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/keys/keys.h"

namespace seal::testing {

namespace wc = witness::contract;

inline std::string text_of(const witness::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class WitnessMaker {
 public:
  explicit WitnessMaker(unsigned char seed_byte) : key_(witness::private_from_bytes(witness::Bytes(32, seed_byte))) {}
  const witness::PrivateKey& key() const { return key_; }
  std::string public_key() const { return text_of(witness::public_bytes(key_)); }
  std::string key_id() const { return witness::key_id(witness::public_bytes(key_)); }
  std::string statement_bytes() const { return wc::canonical(wc::make_statement(key_, "2026-01-01T00:00:00Z")); }
  std::string receipt_bytes(const std::string& ns, std::int64_t n, const std::string& chain, std::int64_t seq,
                            const std::string& received_at = "2026-10-17T10:00:00Z") const {
    return wc::canonical(wc::make_receipt(key_, ns, wc::make_head(n, chain), seq, received_at));
  }

 private:
  witness::PrivateKey key_;
};

// A witness export: the index, the statement and the rows of each namespace, each row
// holding an owner's signed pin and chained to the row before.
class ExportMaker {
 public:
  ExportMaker(const WitnessMaker& witness, unsigned char owner_seed)
      : witness_(witness), owner_(witness::private_from_bytes(witness::Bytes(32, owner_seed))) {}

  // Adds the witness's row for a pin of head (n, chain); gives its seq.
  std::int64_t pin(const std::string& ns, std::int64_t n, const std::string& chain,
                   const std::string& received_at = "2026-10-17T10:00:00Z") {
    auto& list = rows[ns];
    const witness::Json head = wc::make_head(n, chain);
    witness::Json row(
        witness::JsonObject{{"pin", wc::make_pin(owner_, ns, head, wc::parse_time("2026-10-17T09:59:00Z"))},
                            {"prev", list.empty() ? std::string(32, '0') : list.back().find("chain")->as_string()},
                            {"public_key", witness::to_hex(witness::public_bytes(owner_))},
                            {"received_at", received_at},
                            {"seq", static_cast<std::int64_t>(list.size() + 1)}});
    row["chain"] = chain_of_row(row);
    list.push_back(row);
    return static_cast<std::int64_t>(list.size());
  }
  static std::string chain_of_row(const witness::Json& row) {
    witness::Json without = row;
    without.as_object().erase("chain");
    const std::string bytes = row.find("prev")->as_string() + wc::canonical(without);
    return witness::sha256_hex(witness::as_bytes(bytes)).substr(0, 32);
  }
  witness::Json index() const {
    witness::JsonObject newest;
    for (const auto& [ns, list] : rows) newest[ns] = list.back();
    return witness::Json(witness::JsonObject{
        {"key_id", witness_.key_id()}, {"kind", "witness_export"}, {"namespaces", witness::Json(newest)}, {"v", 2}});
  }
  void write(const std::filesystem::path& folder) const {
    std::filesystem::create_directories(folder / "pins");
    write_text(folder / "index.json", wc::canonical(index()));
    write_text(folder / "statement.json", witness_.statement_bytes());
    for (const auto& [ns, list] : rows)
      write_text(folder / "pins" / (ns + ".json"), wc::canonical(witness::Json(list)));
  }
  // The stored line of row seq of a namespace: its canonical bytes.
  std::string stored(const std::string& ns, std::int64_t seq) const {
    return wc::canonical(rows.at(ns)[static_cast<std::size_t>(seq - 1)]);
  }

  std::map<std::string, witness::JsonArray> rows;

 private:
  const WitnessMaker& witness_;
  witness::PrivateKey owner_;
};

// A store with rows, and the receipts folder and statement of one witness beside it.
class WitnessedStoreTest : public StoreTest {
 protected:
  void write_rows(int count) {
    for (int i = 0; i < count; ++i) {
      store().write("note" + std::to_string(written_++) + ".md", "text " + std::to_string(i));
      advance(std::chrono::seconds(60));
    }
  }
  // The chain of the ledger's head after n rows.
  std::string chain_at(std::int64_t n) {
    const auto all = rows();
    return head_after(n, n > 0 ? std::optional<Json>(all[static_cast<std::size_t>(n - 1)]) : std::nullopt)["chain"];
  }
  std::filesystem::path receipts() {
    const auto p = scratch_.path() / "receipts";
    std::filesystem::create_directories(p);
    return p;
  }
  std::filesystem::path statement() {
    const auto p = receipts() / "witness_statement.json";
    if (!std::filesystem::exists(p)) write_text(p, witness_.statement_bytes());
    return p;
  }
  void receipt(std::int64_t n, std::int64_t seq, const std::string& received_at = "2026-10-17T10:00:00Z") {
    write_text(receipts() / ("store." + std::to_string(seq) + ".json"),
               witness_.receipt_bytes("store", n, chain_at(n), seq, received_at));
  }

  WitnessMaker witness_{0x51};
  WitnessMaker other_{0x52};
  int written_ = 0;
};

}  // namespace seal::testing
