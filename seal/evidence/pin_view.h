#pragma once
// The ledger as the pin checks see it: its size, one row by its index, whether the tree now
// extends the head a pin recorded, and each day's fold digest worked out from the rows.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "seal/ledger/ledger_line.h"
#include "seal/store/day_folds.h"
#include "seal/tree/hash_tree.h"

namespace seal {

// A ledger row as the reader gives it.
using Row = nlohmann::json;

class PinView {
 public:
  virtual ~PinView() = default;
  // The number of rows.
  virtual std::int64_t size() const = 0;
  // One line as the ledger reader gives it: its row, or the unreadable line it is.
  virtual LedgerLine row(std::int64_t index) const = 0;
  // Whether the consistency proof from the first n rows (n at most size()) to every row,
  // taken from the ledger's tree, checks with root as the old root.
  virtual bool consistent_with(std::int64_t n, const std::string& root) const = 0;
  // The digest of a day's fold over the ledger's rows (the empty day's digest when it has none).
  virtual std::string day_digest(const std::string& day) const = 0;
};

// The leaf of one row: its text form without "chain".
Digest row_leaf(const Row& row);
// The leaf of one line as the store hands it out, the same the store's tree head uses.
Digest line_leaf(const LedgerLine& line);

// The tree with one leaf per row, the same leaves the store's tree head uses.
Tree tree_of(std::span<const Row> rows);
Tree tree_of(std::span<const LedgerLine> lines);

// The checks over consistency use one rule whichever view answers.
bool tree_extends(const Tree& tree, std::int64_t n, const std::string& root);

// A view over a list of rows, every one a row; the tree and the days are made from the list
// on first use.
class RowsView : public PinView {
 public:
  explicit RowsView(std::vector<Row> rows) : rows_(std::move(rows)) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(rows_.size()); }
  LedgerLine row(std::int64_t index) const override {
    return LedgerLine{RowValue::of(rows_.at(static_cast<std::size_t>(index))), {}};
  }
  bool consistent_with(std::int64_t n, const std::string& root) const override;
  std::string day_digest(const std::string& day) const override;

 private:
  std::vector<Row> rows_;
  mutable std::optional<Tree> tree_;
  mutable std::optional<Days> days_;
};

// A view over a verifier's own parts: the size, a reader that reads one row again from the
// ledger by its index, the verifier's tree and its days. No row is held for the pin checks.
class PartsView : public PinView {
 public:
  PartsView(std::int64_t size, std::function<LedgerLine(std::int64_t)> reader, const Tree& tree,
            const DayGrouping& days)
      : size_(size), reader_(std::move(reader)), tree_(tree), days_(days) {}
  std::int64_t size() const override { return size_; }
  LedgerLine row(std::int64_t index) const override { return reader_(index); }
  bool consistent_with(std::int64_t n, const std::string& root) const override { return tree_extends(tree_, n, root); }
  std::string day_digest(const std::string& day) const override { return days_.body(day).digest; }

 private:
  std::int64_t size_;
  std::function<LedgerLine(std::int64_t)> reader_;
  const Tree& tree_;
  const DayGrouping& days_;
};

}  // namespace seal
