#pragma once
// The hash tree over the ledger's rows, in the manner of RFC 6962: leaf and node hashing,
// the tree of every full subtree that grows row by row, roots and audit and consistency
// paths over any prefix, and the same answers over a plain list of leaves.
//
// Hashes are 32 raw bytes (`Digest`) inside the tree and 64 lower-case hex characters
// everywhere outside it; every operation that hands a hash out has a hex form and, where a
// caller on a hot path wants it, a raw one.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "seal/core/sha256.h"

namespace seal {

// Prefix bytes that keep a leaf and an inner node from ever being passed off as each other.
inline constexpr std::uint8_t LEAF = 0x00;
inline constexpr std::uint8_t NODE = 0x01;

// The root of a tree of no leaves: the SHA-256 of no bytes, in hex.
inline constexpr char EMPTY_ROOT[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// True exactly for 64 characters of 0-9 and a-f.
bool is_hex64(std::string_view value);
// The same for a JSON value: false for anything that is not text.
bool is_hex64(const nlohmann::json& value);

// The leaf of one row, from the row's text with its "chain" member left out (the same text
// its chain hashes after the previous chain): SHA-256 of LEAF and those bytes.
Digest leaf_bytes(std::string_view row_text);
std::string leaf_hash(std::string_view row_text);

// SHA-256 of NODE, the left child and the right child.
Digest node_hash(const Digest& left, const Digest& right);

// The inner nodes of the subtree over leaves (a power of two of them, 2 or more), written to
// nodes level by level from the lowest: half as many hashes of height 1 as there are leaves,
// then height 2, and so on up to the subtree's root, last (leaves.size() - 1 hashes in all).
// Touches nothing shared, so the subtrees of a chunk of rows may be hashed on any thread.
void hash_subtree(std::span<const Digest> leaves, std::span<Digest> nodes);

// A hex hash as raw bytes. Refused unless it is hex64:
// "not a 64 character lowercase hex hash: <value, quoted>".
Digest digest_of_hex(std::string_view hex);

// A frontier tree was asked for a node it does not keep: a failed look-up, not a refusal.
// Its caller answers by going back to every leaf.
class NeedLeaves : public std::out_of_range {
 public:
  explicit NeedLeaves(const std::string& sentence) : std::out_of_range(sentence) {}
};

// Every full subtree of a growing list of leaves, level by level: place i of level h holds
// the hash over leaves i*2^h up to (i+1)*2^h - 1. Appends cost fewer than two node hashes on
// average; a root or proof over any prefix hashes only along its split path.
//
// Sizes and indexes are signed so that a negative value from outside is refused with its
// sentence instead of wrapping round.
class Tree {
 public:
  Tree();
  explicit Tree(std::span<const Digest> leaves);

  std::int64_t size() const { return size_; }

  void append(const Digest& leaf);
  // Refused unless hex64: "not a 64 character lowercase hex hash: <value, quoted>".
  void append(std::string_view hex_leaf);
  // A leaf held as raw bytes in text. Refused unless 32 bytes long: "a leaf is 32 bytes".
  void append_bytes(std::string_view raw_leaf);
  // Appends leaves whose inner nodes hash_subtree gave. Where the leaves are a power of two
  // and the tree's size is a multiple of their count, the nodes are taken as they are and
  // only the nodes above the subtree are hashed here; otherwise each leaf is appended alone.
  // The tree is the same either way.
  void append_subtree(std::span<const Digest> leaves, std::span<const Digest> nodes);

  // Makes room for a tree of `leaves` leaves in the levels it has now, so a tree that is
  // known to grow large is not copied as it grows. Changes no answer.
  void reserve(std::int64_t leaves);

  // Forgets every leaf from index size on. Refused unless 0 <= size <= leaves:
  // "cannot cut a tree of <leaves> leaves to <size>".
  void truncate(std::int64_t size);

  std::string leaf(std::int64_t index) const;
  Digest leaf_digest(std::int64_t index) const;

  // Each size defaults to every leaf; a size outside 0 to leaves is refused:
  // "the tree has <leaves> leaves, not <size>".
  std::string root() const { return root(size_); }
  std::string root(std::int64_t size) const;
  Digest root_digest() const { return root_digest(size_); }
  Digest root_digest(std::int64_t size) const;
  // {"size", "root"}, in that key order.
  nlohmann::ordered_json head() const { return head(size_); }
  nlohmann::ordered_json head(std::int64_t size) const;

  // Audit path of leaf index under the head of size leaves, lowest level first.
  // Refused unless 0 <= index < size: "row <index> is not in a head of <size> rows".
  std::vector<std::string> inclusion_proof(std::int64_t index) const { return inclusion_proof(index, size_); }
  std::vector<std::string> inclusion_proof(std::int64_t index, std::int64_t size) const;
  std::vector<Digest> inclusion_path(std::int64_t index, std::int64_t size) const;

  // Proof that the first new_size leaves extend the first old_size, lowest level first; empty
  // when old_size is 0 or equals new_size. Refused unless 0 <= old_size <= new_size:
  // "an old head of <old_size> rows cannot come before a head of <new_size>".
  std::vector<std::string> consistency_proof(std::int64_t old_size) const { return consistency_proof(old_size, size_); }
  std::vector<std::string> consistency_proof(std::int64_t old_size, std::int64_t new_size) const;
  std::vector<Digest> consistency_path(std::int64_t old_size, std::int64_t new_size) const;

  // The hashes of the full subtrees the first size leaves split into along the right edge,
  // largest first: one per bit set in size. With size they fix the root, and they are all a
  // later root or a consistency proof from size or later needs of the leaves before size.
  std::vector<std::string> frontier(std::int64_t size) const;
  std::vector<std::string> frontier() const { return frontier(size_); }

 protected:
  // Leaves before start_ are known only by their frontier (FrontierTree, frontier.h); 0 for a
  // tree that holds every leaf.
  std::int64_t start_ = 0;
  std::int64_t size_ = 0;

  // One level of full subtrees. Places before `base` are not kept: a frontier tree keeps of
  // its old leaves only the last full subtree of each height set in its start, so a tree
  // resumed at millions of rows holds a few dozen hashes, not millions of empty places.
  struct Level {
    std::uint64_t base = 0;
    std::vector<Digest> places;
    std::uint64_t end() const { return base + places.size(); }
  };
  std::vector<Level> levels_;

 private:
  void check_size(std::int64_t size) const;
  // The last place of a level was just added: hash it with the place before it while it
  // completes a subtree, up the levels as far as that goes.
  void carry_up(std::size_t level);
  Digest range_hash(std::uint64_t lo, std::uint64_t hi) const;
};

// {"size": n, "root": hex}, in that key order.
nlohmann::ordered_json head(std::int64_t size, std::string_view root);

// The same answers over a plain list of leaves, without keeping a tree: the root costs
// n - 1 node hashes and O(log n) memory.
std::string root(std::span<const Digest> leaves);
Digest root_digest(std::span<const Digest> leaves);
std::string root(const std::vector<std::string>& hex_leaves);
// Over every leaf given; refused as Tree::inclusion_proof.
std::vector<std::string> inclusion_proof(std::span<const Digest> leaves, std::int64_t index);
// Over the first new_size leaves (default: all); a new_size beyond the list is refused with
// the tree's size sentence, an old_size beyond new_size as Tree::consistency_proof.
std::vector<std::string> consistency_proof(std::span<const Digest> leaves, std::int64_t old_size);
std::vector<std::string> consistency_proof(std::span<const Digest> leaves, std::int64_t old_size,
                                           std::int64_t new_size);

}  // namespace seal
