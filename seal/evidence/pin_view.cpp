#include "seal/evidence/pin_view.h"

#include "seal/ledger/text_form.h"
#include "seal/tree/proofs.h"

namespace seal {

Digest row_leaf(const Row& row) {
  // A row's leaf covers its text without "chain"; an unreadable line's stand-in has none, so
  // its whole text serves.
  return leaf_bytes(row_texts(row).second);
}

Tree tree_of(std::span<const Row> rows) {
  Tree tree;
  for (const Row& row : rows) tree.append(row_leaf(row));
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
