#include "seal/evidence/pin_view.h"

#include "seal/ledger/text_form.h"
#include "seal/tree/proofs.h"

namespace seal {

Digest row_leaf(const Row& row) { return leaf_bytes(row_texts(row).second); }

Digest line_leaf(const LedgerLine& line) {
  if (line.unreadable) return leaf_bytes(line.unreadable->stand_in_text());
  return leaf_bytes(line.row->view().text_without_chain());
}

Tree tree_of(std::span<const Row> rows) {
  Tree tree;
  for (const Row& row : rows) tree.append(row_leaf(row));
  return tree;
}

Tree tree_of(std::span<const LedgerLine> lines) {
  Tree tree;
  for (const LedgerLine& line : lines) tree.append(line_leaf(line));
  return tree;
}

bool tree_extends(const Tree& tree, std::int64_t n, const std::string& root) {
  if (n < 0 || n > tree.size()) return false;
  return verify_consistency(n, root, tree.size(), tree.root(), tree.consistency_proof(n));
}

bool RowsView::consistent_with(std::int64_t n, const std::string& root) const {
  if (!tree_) tree_ = tree_of(rows_);
  return tree_extends(*tree_, n, root);
}

std::string RowsView::day_digest(const std::string& day) const {
  if (!days_) days_ = Days::of(rows_);
  return days_->body(day).digest;
}

}  // namespace seal
