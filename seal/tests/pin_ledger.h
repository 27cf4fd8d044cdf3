#pragma once
// A small ledger for the pin tests, built with its own chains, leaves, tree roots and day
// digests from first principles, so the checks are tried against an independent model.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "seal/contract/canonical.h"
#include "seal/contract/ledger_head.h"
#include "seal/core/sha256.h"
#include "seal/evidence/pin_checks.h"
#include "seal/tests/scratch_folder.h"

namespace seal::testing {

// The root of a tree of no leaves: the SHA-256 of no bytes.
inline const std::string EMPTY_ROOT_HEX = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

inline std::string leaf_of(const Json& row) {
  Json without = row;
  without.erase("chain");
  return std::string(1, '\0') + without.dump();
}

// RFC 6962 tree hash over leaf inputs [lo, hi).
inline Digest tree_hash(const std::vector<std::string>& leaves, std::size_t lo, std::size_t hi) {
  if (hi == lo) return sha256("");
  if (hi - lo == 1) return sha256(leaves[lo]);
  std::size_t k = 1;
  while (k * 2 < hi - lo) k *= 2;
  const Digest left = tree_hash(leaves, lo, lo + k), right = tree_hash(leaves, lo + k, hi);
  std::string node(1, '\1');
  node.append(reinterpret_cast<const char*>(left.data()), left.size());
  node.append(reinterpret_cast<const char*>(right.data()), right.size());
  return sha256(node);
}

class TestLedger : public PinView {
 public:
  std::vector<Json> rows;

  // Appends a plain write row dated ts; every row is chained to the one before.
  void add(const std::string& ts, const std::string& path = "notes/a.md", const std::string& content = "x") {
    rows.push_back(Json{
        {"ts", ts}, {"path", path}, {"sha256", sha256_hex(content)}, {"size", content.size()}, {"seq", rows.size()}});
    rechain(rows.size() - 1);
  }
  // Recomputes every chain from row i on, as a forger who rewrites a row must.
  void rechain(std::size_t from) {
    for (std::size_t i = from; i < rows.size(); ++i) {
      rows[i]["prev"] = i == 0 ? std::string(32, '0') : rows[i - 1]["chain"].get<std::string>();
      rows[i].erase("chain");
      rows[i]["chain"] = sha256_hex(rows[i]["prev"].get<std::string>() + rows[i].dump()).substr(0, 32);
    }
  }

  std::string root(std::int64_t n) const {
    std::vector<std::string> leaves;
    for (std::int64_t i = 0; i < n; ++i) leaves.push_back(leaf_of(rows[i]));
    return to_hex(tree_hash(leaves, 0, leaves.size()));
  }
  Json head(std::int64_t n) const { return head_after(n, n ? std::optional<Json>(rows[n - 1]) : std::nullopt); }

  std::int64_t size() const override { return static_cast<std::int64_t>(rows.size()); }
  LedgerLine row(std::int64_t index) const override {
    return LedgerLine{RowValue::of(rows.at(static_cast<std::size_t>(index))), {}};
  }
  bool consistent_with(std::int64_t n, const std::string& old_root) const override { return root(n) == old_root; }
  std::string day_digest(const std::string& day) const override {
    std::string text = "fold " + day + "\n";
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].value("ts", std::string()).substr(0, 10) == day)
        text += std::to_string(i) + " " + rows[i]["chain"].get<std::string>() + "\n";
    return sha256_hex(text);
  }
};

// A contract-shape pin of the first n rows, made at `at`.
inline Json contract_pin_of(const TestLedger& ledger, std::int64_t n, const std::string& at) {
  return Json{{"at", at},
              {"head", ledger.head(n)},
              {"issued_at", at.substr(0, 19) + "Z"},
              {"kind", "pin"},
              {"namespace", "demo"},
              {"root", ledger.root(n)},
              {"root_n", n},
              {"v", 1}};
}

}  // namespace seal::testing
