#pragma once
// How a piece of the ledger's whole lines becomes leaves and verifier rows. The work on each
// line alone (reading it in one pass, its leaf, its chain) is independent of every other line
// and may run on any thread, in any order (hash_lines); what depends on the rows before (the
// order of the leaves, the offsets, every check the verifier makes) runs after it, in ledger
// order, on one thread (feed_ordered). So the answers are the same on one thread and on many.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/core/sha256.h"
#include "seal/ledger/ledger_row.h"
#include "seal/ledger/row_view.h"
#include "seal/store/leaf_cache.h"
#include "seal/tree/hash_tree.h"

namespace seal {

class LineChunk {
 public:
  // Takes bytes of whole lines (each ending in LF) that start at position in the file, and
  // finds where each line begins. The bytes must outlive every use of the chunk after it.
  // first_leaf: the place in the tree the chunk's first line will take. want_chains: the
  // lines go to a verifier; hash_chains: with each line's chain worked out from its bytes
  // (a verifier that judges no chain does without).
  void reset(std::string_view bytes, std::int64_t position, bool want_leaves, bool want_chains,
             std::int64_t first_leaf = 0, bool hash_chains = true);
  std::size_t lines() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  std::string_view bytes() const { return bytes_; }
  // The line (without its LF).
  std::string_view line(std::size_t k) const { return bytes_.substr(starts_[k], starts_[k + 1] - starts_[k] - 1); }

  // Lines [from, to): read in one pass where they are in the fixed form, with their leaves
  // and chains. Any thread; ranges that do not overlap may run at once.
  void hash_lines(std::size_t from, std::size_t to);

  // The lines cut into takes at the places in the tree that are multiples of SUBTREE_LEAVES,
  // so that every take but the first and last is a whole aligned subtree, which hash_take
  // hashes up to its root beside its lines: the tree's nodes are then worked out on the
  // workers, and feed_tree only joins the roots. Any thread; takes may run at once.
  static constexpr std::size_t SUBTREE_LEAVES = 64;
  std::size_t takes() const { return takes_; }
  void hash_take(std::size_t t);

  // In ledger order, on one thread: each line's offset and leaf into the tree, and with a
  // cache, what a row carrying "namespace" says into its namespace record (the row's index
  // is its place among the offsets).
  void feed_tree(std::vector<std::int64_t>* offsets, Tree* tree, LeafCache* namespaces = nullptr);
  // In ledger order, on one thread: every row to the verifier. May run beside feed_tree.
  void feed_verifier(LineVerifier* verifier);
  // In ledger order, every row to one part of a verifier whose work splits into parts
  // (LineVerifier::parts), numbered from start; the parts may run at once on threads of their
  // own, and the caller counts the rows once every part has them.
  void feed_verifier_part(LineVerifier* verifier, int part, std::int64_t start);
  void feed_ordered(LineVerifier* verifier, std::vector<std::int64_t>* offsets, Tree* tree) {
    feed_tree(offsets, tree);
    if (verifier != nullptr) feed_verifier(verifier);
  }

 private:
  std::string_view bytes_;
  std::int64_t position_ = 0;
  bool want_leaves_ = false, want_chains_ = false, hash_chains_ = true;
  std::size_t take_start(std::size_t t) const;
  // Line k, read in the fast form, as a verifier of views is handed it.
  ViewLine fast_view(std::size_t k) const;
  ViewLine slow_view(std::size_t k) const;
  std::vector<std::size_t> starts_;
  std::int64_t first_leaf_ = 0;
  std::size_t head_ = 0;  // lines before the first aligned take
  std::size_t takes_ = 0;
  std::vector<Digest> nodes_;           // SUBTREE_LEAVES - 1 inner nodes per aligned take after the first
  std::vector<std::uint8_t> subtrees_;  // take t's nodes are worked out
  std::vector<RowView> rows_;           // line k's view, where fast_[k] says it is read
  std::vector<std::uint8_t> fast_;      // line k was read in the fixed form
  std::vector<Digest> leaves_;
  std::vector<std::array<char, 32>> chains_;
  std::vector<std::uint8_t> chained_;
  std::vector<std::uint8_t> sound_;  // ViewLine::sound_alone of line k
  std::vector<PlainRow> plains_;     // line k's facts, where it is plain
  std::vector<ViewLine> views_;      // line k as a verifier of views is handed it, made beside its hashing
  // A line the fast reader did not take, as the general reader read it.
  struct SlowLine {
    LineRead read;
    bool odd = false;
    std::optional<std::string> chain;
    std::optional<OwnedRow> owned;  // its view, for a verifier of views
  };
  std::vector<std::unique_ptr<SlowLine>> slow_;
};

}  // namespace seal
