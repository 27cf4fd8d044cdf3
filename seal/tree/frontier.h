#pragma once
// Trees known only by their frontier: the hashes of the full subtrees that the first n
// leaves split into along the right edge, one for every bit set in n, largest first.
// With n they fix the root, and they are every node a later leaf, a later root or a
// consistency proof from n or later ever needs of the leaves before n; a checkpoint keeps
// them so a later verify resumes the tree with a few dozen hashes.
#include <cstdint>
#include <string>
#include <vector>

#include "seal/core/sha256.h"
#include "seal/tree/hash_tree.h"

namespace seal {

// The frontier of the first size leaves of a tree, as hex; the size is checked as for a root.
std::vector<std::string> frontier(const Tree& tree, std::int64_t size);

// A tree resumed from its frontier: it knows its first `start` leaves only by their frontier
// and every leaf appended after them in full. Roots from start on, and consistency proofs
// from 0 or from start on, come out exactly as over every leaf; whatever needs an older
// leaf (a root or proof from between 1 and start - 1, any inclusion proof, an old leaf, a
// cut) raises NeedLeaves. With start 0 it is an ordinary tree.
class FrontierTree : public Tree {
 public:
  // Refused unless size >= 0 and nodes hold one hash per bit set in size:
  // "a frontier has one hash for every bit set in its size"; each node must be hex64
  // ("not a 64 character lowercase hex hash: <value, quoted>").
  FrontierTree(std::int64_t size, const std::vector<std::string>& nodes);
  std::int64_t start() const { return start_; }
};

// The running root of a growing list of leaves in O(log n) memory: the frontier itself,
// for a caller that wants only heads and never a proof.
class Frontier {
 public:
  Frontier() = default;
  // Resumes from a kept frontier; refused as FrontierTree.
  Frontier(std::int64_t size, const std::vector<std::string>& nodes);

  void append(const Digest& leaf);
  std::int64_t size() const { return size_; }
  Digest root_digest() const;
  std::string root() const { return to_hex(root_digest()); }
  // The frontier list, largest subtree first, as hex.
  std::vector<std::string> nodes() const;

 private:
  std::int64_t size_ = 0;
  std::vector<Digest> stack_;  // largest subtree first
};

}  // namespace seal
