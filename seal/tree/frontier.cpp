/*
 * Turns a kept frontier back into a tree that can grow. parse_frontier checks the number of hashes
 * against the bits set in the size; FrontierTree then spreads them over its levels, while Frontier
 * keeps them as a stack that append and root_digest fold. Both rely on the largest subtree coming
 * first, an order the count cannot check.
 */
#include "seal/tree/frontier.h"

#include <bit>

#include "seal/core/refused.h"

namespace seal {
namespace {

std::vector<Digest> parse_frontier(std::int64_t size, const std::vector<std::string>& nodes) {
  if (size < 0 || static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(size))) != nodes.size())
    throw Refused("a frontier has one hash for every bit set in its size");
  std::vector<Digest> out;
  out.reserve(nodes.size());
  for (const std::string& node : nodes) out.push_back(digest_of_hex(node));
  return out;
}

}  // namespace

std::vector<std::string> frontier(const Tree& tree, std::int64_t size) { return tree.frontier(size); }

FrontierTree::FrontierTree(std::int64_t size, const std::vector<std::string>& nodes) {
  const std::vector<Digest> hashes = parse_frontier(size, nodes);
  const auto start = static_cast<std::uint64_t>(size);
  start_ = size;
  size_ = size;
  levels_.assign(std::max<std::size_t>(1, static_cast<std::size_t>(std::bit_width(start))), Level{});
  std::size_t next = 0;
  // Walks from the top level down to match the order of the hashes. For size 6 the first goes to
  // level 2 at place 0, the second to level 1 at place 2, and level 0 stays empty with base 6.
  for (int h = static_cast<int>(levels_.size()) - 1; h >= 0; --h) {
    Level& level = levels_[static_cast<std::size_t>(h)];
    const std::uint64_t places = start >> h;
    if ((places & 1) != 0) {
      level.base = places - 1;
      level.places.push_back(hashes[next++]);
    } else {
      level.base = places;
    }
  }
}

Frontier::Frontier(std::int64_t size, const std::vector<std::string>& nodes)
    : size_(size), stack_(parse_frontier(size, nodes)) {}

// From size 5 the stack holds subtrees of 4 and 1; the new leaf joins the 1, giving 4 and 2.
void Frontier::append(const Digest& leaf) {
  Digest carry = leaf;
  // Every low bit set in the old size is a full subtree that the new leaf completes.
  for (auto n = static_cast<std::uint64_t>(size_); (n & 1) != 0; n >>= 1) {
    carry = node_hash(stack_.back(), carry);
    stack_.pop_back();
  }
  stack_.push_back(carry);
  ++size_;
}

Digest Frontier::root_digest() const {
  if (stack_.empty()) return sha256("");
  Digest r = stack_.back();
  // Folds from the smallest subtree leftwards: 4, 2, 1 gives hash(4, hash(2, 1)).
  for (std::size_t i = stack_.size() - 1; i-- > 0;) r = node_hash(stack_[i], r);
  return r;
}

std::vector<std::string> Frontier::nodes() const {
  std::vector<std::string> out;
  out.reserve(stack_.size());
  for (const Digest& d : stack_) out.push_back(to_hex(d));
  return out;
}

}  // namespace seal
