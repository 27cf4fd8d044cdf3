/*
 * Keeps a Merkle tree whose levels store the hash of each complete power-of-two run of leaves, and
 * answers roots and proofs from it. Appending pushes a leaf onto level 0 and lets carry_up hash
 * finished pairs into the levels above. Roots and proofs read through range_hash, which fetches a
 * stored hash or splits the range and joins two halves. The two path walkers take their hash
 * source as a parameter, so they also serve plain leaf lists, where mth recomputes each range. Bad
 * sizes and indexes throw Refused, while a hash the tree does not keep throws NeedLeaves.
 */
#include "seal/tree/hash_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "seal/core/quoted.h"
#include "seal/core/refused.h"

namespace seal {
namespace {

std::string size_sentence(std::int64_t leaves, std::int64_t size) {
  return "the tree has " + std::to_string(leaves) + " leaves, not " + std::to_string(size);
}

std::string index_sentence(std::int64_t index, std::int64_t size) {
  return "row " + std::to_string(index) + " is not in a head of " + std::to_string(size) + " rows";
}

// new_size needs no sign test: once old_size is at least 0 and not above it, it cannot be
// negative. Callers check new_size against the leaves they hold first.
void check_consistency_sizes(std::int64_t old_size, std::int64_t new_size) {
  if (old_size < 0 || old_size > new_size)
    throw Refused("an old head of " + std::to_string(old_size) + " rows cannot come before a head of " +
                  std::to_string(new_size));
}

// The largest power of two strictly below n, for n of 2 or more: where RFC 6962 splits.
std::uint64_t split_of(std::uint64_t n) { return std::bit_floor(n - 1); }

std::vector<std::string> to_hex_list(const std::vector<Digest>& hashes) {
  std::vector<std::string> out;
  out.reserve(hashes.size());
  for (const Digest& d : hashes) out.push_back(to_hex(d));
  return out;
}

// PATH(index, D[0:size]) with the subtree hashes supplied by `hash(lo, hi)`, lowest level
// first: walk down from the root, recording the side the leaf is not on.
template <class RangeHash>
std::vector<Digest> audit_path(std::uint64_t index, std::uint64_t size, const RangeHash& hash) {
  std::vector<Digest> path;
  std::uint64_t lo = 0, hi = size;
  // index stays absolute while lo and hi close in on it. Index 4 of 7 leaves records [0,4), [6,7),
  // then [5,6); the checker folds from the leaf upward, hence the reversal at the end.
  while (hi - lo > 1) {
    const std::uint64_t k = split_of(hi - lo);
    if (index < lo + k) {
      path.push_back(hash(lo + k, hi));
      hi = lo + k;
    } else {
      path.push_back(hash(lo, lo + k));
      lo += k;
    }
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// PROOF(m, D[0:n]) by SUBPROOF, unrolled into a loop; lowest level first.
template <class RangeHash>
std::vector<Digest> consistency_path_of(std::uint64_t m, std::uint64_t n, const RangeHash& hash) {
  std::vector<Digest> path;
  if (m == 0 || m == n) return path;
  // Here m counts from lo, unlike index in audit_path, so it shrinks whenever lo advances. For m 3
  // and n 7 the loop records [4,7), [0,2), [3,4) and [2,3), then reverses them.
  std::uint64_t lo = 0, hi = n;
  bool whole = true;
  while (true) {
    if (hi - lo == m) {
      // While whole is true the range still starts at leaf 0 and is the entire old tree, whose
      // root the checker already has. After a step to the right it is just a piece of that tree
      // and must be sent.
      if (!whole) path.push_back(hash(lo, hi));
      break;
    }
    const std::uint64_t k = split_of(hi - lo);
    if (m <= k) {
      path.push_back(hash(lo + k, hi));
      hi = lo + k;
    } else {
      path.push_back(hash(lo, lo + k));
      lo += k;
      m -= k;
      whole = false;
    }
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// MTH over a run of leaves, hashing every inner node once; recursion depth is log2 n.
Digest mth(std::span<const Digest> leaves) {
  if (leaves.empty()) return sha256("");
  if (leaves.size() == 1) return leaves[0];
  const std::size_t k = split_of(leaves.size());
  return node_hash(mth(leaves.first(k)), mth(leaves.subspan(k)));
}

}  // namespace

bool is_hex64(std::string_view value) { return is_lower_hex(value, 64); }

bool is_hex64(const nlohmann::json& value) {
  // The type test comes first because get_ref throws on a value that is not a string. The explicit
  // view selects the text overload, as a std::string could also convert to json.
  return value.is_string() && is_hex64(std::string_view(value.get_ref<const std::string&>()));
}

Digest leaf_bytes(std::string_view row_text) {
  thread_local Sha256 hasher;
  const std::uint8_t prefix = LEAF;
  return hasher.update(&prefix, 1).update(row_text).finish();
}

std::string leaf_hash(std::string_view row_text) { return to_hex(leaf_bytes(row_text)); }

Digest node_hash(const Digest& left, const Digest& right) {
  thread_local Sha256 hasher;
  // One prefix byte and two 32-byte digests: left fills bytes 1 to 32, right 33 to 64. Order
  // matters, so callers must pass children in leaf order.
  std::uint8_t buf[65];
  buf[0] = NODE;
  std::memcpy(buf + 1, left.data(), 32);
  std::memcpy(buf + 33, right.data(), 32);
  return hasher.update(buf, sizeof buf).finish();
}

void hash_subtree(std::span<const Digest> leaves, std::span<Digest> nodes) {
  // below is the level being paired: first the leaves, then the slice of nodes just written. Four
  // leaves give nodes[0] and nodes[1], and those two give nodes[2]. The count must be a power of
  // two, since an odd level would leave its last hash out.
  std::span<const Digest> below = leaves;
  std::size_t out = 0;
  while (below.size() > 1) {
    const std::size_t start = out;
    for (std::size_t i = 0; i + 1 < below.size(); i += 2) nodes[out++] = node_hash(below[i], below[i + 1]);
    below = std::span<const Digest>(nodes.data() + start, out - start);
  }
}

Digest digest_of_hex(std::string_view hex) {
  if (!is_hex64(hex)) throw Refused("not a 64 character lowercase hex hash: " + quoted(hex));
  const std::string raw = from_hex(hex);
  Digest d;
  std::memcpy(d.data(), raw.data(), d.size());
  return d;
}

// --- Tree ---

Tree::Tree() : levels_(1) {}

Tree::Tree(std::span<const Digest> leaves)
    : levels_(std::max<std::size_t>(1, static_cast<std::size_t>(std::bit_width(leaves.size())))) {
  // Seven leaves need bit_width(7) = 3 levels, with room for 7, 3 and 1 hashes. Level 0 exists
  // even for an empty list because append writes to it unconditionally.
  for (std::size_t h = 0; h < levels_.size(); ++h) levels_[h].places.reserve(leaves.size() >> h);
  for (const Digest& leaf : leaves) append(leaf);
}

void Tree::append(const Digest& leaf) {
  levels_[0].places.push_back(leaf);
  carry_up(0);
  ++size_;
}

void Tree::carry_up(std::size_t level) {
  // place is an absolute position, so base is subtracted to index the vector. A fourth leaf (place
  // 3) joins place 2 to make place 1 of level 1; that is odd too, so it makes place 0 of level 2,
  // where the loop ends.
  std::uint64_t place = levels_[level].end() - 1;
  Digest carry = levels_[level].places.back();
  // Each odd place completes the subtree it forms with the place before it. That place is
  // always kept: below a frontier it is the frontier's own hash of that height.
  while (place & 1) {
    carry = node_hash(levels_[level].places[place - 1 - levels_[level].base], carry);
    ++level;
    // A new level starts at the position of its first hash, which is 0 when the tree holds every
    // leaf.
    if (level == levels_.size()) levels_.push_back(Level{place >> 1, {}});
    levels_[level].places.push_back(carry);
    place = levels_[level].end() - 1;
  }
}

void Tree::append_subtree(std::span<const Digest> leaves, std::span<const Digest> nodes) {
  const std::uint64_t n = leaves.size();
  const auto size = static_cast<std::uint64_t>(size_);
  // Testing n >= 2 first keeps the modulo from dividing by zero. Four leaves added to a tree of 6
  // would cover [6,10), whose top node matches no place in the tree, so a misaligned run falls
  // back to single appends.
  bool whole = n >= 2 && std::has_single_bit(n) && size % n == 0 && nodes.size() == n - 1;
  const auto height = static_cast<std::size_t>(std::countr_zero(n));
  // Every level up to the subtree's own must end where the leaves before it end.
  for (std::size_t h = 0; whole && h <= height && h < levels_.size(); ++h) whole = levels_[h].end() == (size >> h);
  if (!whole) {
    for (const Digest& leaf : leaves) append(leaf);
    return;
  }
  while (levels_.size() <= height) levels_.push_back(Level{size >> levels_.size(), {}});
  levels_[0].places.insert(levels_[0].places.end(), leaves.begin(), leaves.end());
  std::size_t from = 0;
  // nodes holds n/2 hashes of height 1, then n/4 of height 2, and so on; from skips one slice per
  // level. Adding 4 leaves to a tree of 4 puts 2 hashes on level 1 and 1 on level 2, which
  // carry_up then pairs into level 3.
  for (std::size_t h = 1; h <= height; ++h) {
    const std::size_t count = static_cast<std::size_t>(n >> h);
    levels_[h].places.insert(levels_[h].places.end(), nodes.begin() + static_cast<std::ptrdiff_t>(from),
                             nodes.begin() + static_cast<std::ptrdiff_t>(from + count));
    from += count;
  }
  size_ += static_cast<std::int64_t>(n);
  // The subtree's root completes the subtrees above it exactly as an appended leaf would.
  carry_up(height);
}

void Tree::append(std::string_view hex_leaf) { append(digest_of_hex(hex_leaf)); }

void Tree::append_bytes(std::string_view raw_leaf) {
  if (raw_leaf.size() != 32) throw Refused("a leaf is 32 bytes");
  Digest leaf;
  std::memcpy(leaf.data(), raw_leaf.data(), leaf.size());
  append(leaf);
}

void Tree::reserve(std::int64_t leaves) {
  if (leaves <= size_) return;
  const auto n = static_cast<std::uint64_t>(leaves);
  for (std::size_t h = 0; h < levels_.size() && h < 64; ++h) {
    Level& level = levels_[h];
    const std::uint64_t places = n >> h;
    if (places > level.base && places - level.base > level.places.capacity())
      level.places.reserve(static_cast<std::size_t>(places - level.base));
  }
}

void Tree::truncate(std::int64_t size) {
  if (start_ > 0) throw NeedLeaves("a frontier tree cannot be cut");
  if (size < 0 || size > size_)
    throw Refused("cannot cut a tree of " + std::to_string(size_) + " leaves to " + std::to_string(size));
  const auto n = static_cast<std::uint64_t>(size);
  // A full subtree that remains covers only remaining leaves, so nothing is rehashed: cutting 7
  // leaves to 5 leaves 5, 2 and 1 hashes. The h < 64 test avoids an undefined shift by the full
  // width.
  for (std::size_t h = 0; h < levels_.size(); ++h) levels_[h].places.resize(h < 64 ? (n >> h) : 0);
  while (levels_.size() > 1 && levels_.back().places.empty()) levels_.pop_back();
  size_ = size;
}

void Tree::check_size(std::int64_t size) const {
  if (size < 0 || size > size_) throw Refused(size_sentence(size_, size));
}

Digest Tree::range_hash(std::uint64_t lo, std::uint64_t hi) const {
  // The range must not be empty. An aligned power-of-two range is a stored place; others split
  // until they reach such places. [0,7) becomes [0,4), [4,6) and [6,7): three look-ups joined by
  // two node hashes.
  const std::uint64_t n = hi - lo;
  if (std::has_single_bit(n) && lo % n == 0) {
    const auto level = static_cast<std::size_t>(std::countr_zero(n));
    const std::uint64_t place = lo >> level;
    if (level >= levels_.size() || place < levels_[level].base || place >= levels_[level].end())
      throw NeedLeaves("the hash over leaves " + std::to_string(lo) + " to " + std::to_string(hi) +
                       " is not on the frontier");
    return levels_[level].places[place - levels_[level].base];
  }
  const std::uint64_t k = split_of(n);
  return node_hash(range_hash(lo, lo + k), range_hash(lo + k, hi));
}

Digest Tree::leaf_digest(std::int64_t index) const {
  if (index < 0 || index >= size_) throw Refused(index_sentence(index, size_));
  if (index < start_)
    throw NeedLeaves("leaf " + std::to_string(index) + " is before the frontier at " + std::to_string(start_));
  return levels_[0].places[static_cast<std::size_t>(index) - levels_[0].base];
}

std::string Tree::leaf(std::int64_t index) const { return to_hex(leaf_digest(index)); }

Digest Tree::root_digest(std::int64_t size) const {
  check_size(size);
  // Answered here because range_hash cannot take an empty range, and before the frontier test so
  // that a frontier tree can answer it too.
  if (size == 0) return sha256("");
  if (size < start_)
    throw NeedLeaves("the root of " + std::to_string(size) + " leaves needs leaves before the frontier at " +
                     std::to_string(start_));
  return range_hash(0, static_cast<std::uint64_t>(size));
}

std::string Tree::root(std::int64_t size) const { return to_hex(root_digest(size)); }

nlohmann::ordered_json Tree::head(std::int64_t size) const { return seal::head(size, root(size)); }

std::vector<Digest> Tree::inclusion_path(std::int64_t index, std::int64_t size) const {
  if (start_ > 0) throw NeedLeaves("an inclusion proof needs every leaf");
  check_size(size);
  if (index < 0 || index >= size) throw Refused(index_sentence(index, size));
  return audit_path(static_cast<std::uint64_t>(index), static_cast<std::uint64_t>(size),
                    [this](std::uint64_t lo, std::uint64_t hi) { return range_hash(lo, hi); });
}

std::vector<std::string> Tree::inclusion_proof(std::int64_t index, std::int64_t size) const {
  return to_hex_list(inclusion_path(index, size));
}

std::vector<Digest> Tree::consistency_path(std::int64_t old_size, std::int64_t new_size) const {
  check_size(new_size);
  check_consistency_sizes(old_size, new_size);
  if (old_size > 0 && old_size < start_)
    throw NeedLeaves("a proof from " + std::to_string(old_size) + " leaves needs leaves before the frontier at " +
                     std::to_string(start_));
  return consistency_path_of(static_cast<std::uint64_t>(old_size), static_cast<std::uint64_t>(new_size),
                             [this](std::uint64_t lo, std::uint64_t hi) { return range_hash(lo, hi); });
}

std::vector<std::string> Tree::consistency_proof(std::int64_t old_size, std::int64_t new_size) const {
  return to_hex_list(consistency_path(old_size, new_size));
}

std::vector<std::string> Tree::frontier(std::int64_t size) const {
  check_size(size);
  std::vector<std::string> out;
  const auto n = static_cast<std::uint64_t>(size);
  for (int level = 63; level >= 0; --level) {
    if (((n >> level) & 1) == 0) continue;
    // This is the last full subtree of its level within size. Size 6 is binary 110: level 2 gives
    // place 0, leaves 0 to 3, and level 1 gives place 3 - 1 = 2, leaves 4 and 5.
    const std::uint64_t place = (n >> level) - 1;
    // Through range_hash, so a place a frontier tree does not keep raises NeedLeaves.
    out.push_back(to_hex(range_hash(place << level, (place + 1) << level)));
  }
  return out;
}

// --- over a plain list of leaves ---

nlohmann::ordered_json head(std::int64_t size, std::string_view root) {
  nlohmann::ordered_json out;
  out["size"] = size;
  out["root"] = std::string(root);
  return out;
}

Digest root_digest(std::span<const Digest> leaves) { return mth(leaves); }

std::string root(std::span<const Digest> leaves) { return to_hex(mth(leaves)); }

std::string root(const std::vector<std::string>& hex_leaves) {
  std::vector<Digest> leaves;
  leaves.reserve(hex_leaves.size());
  for (const std::string& hex : hex_leaves) leaves.push_back(digest_of_hex(hex));
  return root(std::span<const Digest>(leaves));
}

std::vector<std::string> inclusion_proof(std::span<const Digest> leaves, std::int64_t index) {
  const auto size = static_cast<std::int64_t>(leaves.size());
  if (index < 0 || index >= size) throw Refused(index_sentence(index, size));
  // The sibling ranges do not overlap, so recomputing them with mth costs fewer node hashes in
  // total than there are leaves.
  return to_hex_list(audit_path(static_cast<std::uint64_t>(index), leaves.size(),
                                [&](std::uint64_t lo, std::uint64_t hi) { return mth(leaves.subspan(lo, hi - lo)); }));
}

std::vector<std::string> consistency_proof(std::span<const Digest> leaves, std::int64_t old_size) {
  return consistency_proof(leaves, old_size, static_cast<std::int64_t>(leaves.size()));
}

std::vector<std::string> consistency_proof(std::span<const Digest> leaves, std::int64_t old_size,
                                           std::int64_t new_size) {
  const auto count = static_cast<std::int64_t>(leaves.size());
  if (new_size < 0 || new_size > count) throw Refused(size_sentence(count, new_size));
  check_consistency_sizes(old_size, new_size);
  return to_hex_list(
      consistency_path_of(static_cast<std::uint64_t>(old_size), static_cast<std::uint64_t>(new_size),
                          [&](std::uint64_t lo, std::uint64_t hi) { return mth(leaves.subspan(lo, hi - lo)); }));
}

}  // namespace seal
