/*
 * Tests carrying a Merkle tree on from its frontier, the few hashes that stand for all earlier
 * leaves. A full Tree over the same leaves gives both the frontier to resume from and the expected
 * answers. FrontierTree and the compact Frontier are built from a size and those hashes, then
 * grown leaf by leaf and compared at each size. Questions that need leaves from before the start
 * raise NeedLeaves, while a frontier that does not fit its size raises Refused.
 */
#include "seal/tree/frontier.h"

#include <gtest/gtest.h>

#include <functional>

#include "seal/core/refused.h"
#include "seal/tests/failure_of.h"

namespace seal {
namespace {

// Every leaf has its own text, so a leaf left out or put in the wrong place changes the root.
std::vector<Digest> leaves_of(std::size_t n) {
  std::vector<Digest> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(leaf_bytes("line " + std::to_string(i)));
  return out;
}

using testing::failure_of;

TEST(Frontier, OneHashPerBitLargestFirst) {
  const auto leaves = leaves_of(13);
  const Tree tree(leaves);
  const std::span<const Digest> all(leaves);
  // 13 = 8 + 4 + 1: the subtrees over leaves 0-7, 8-11 and 12.
  EXPECT_EQ(frontier(tree, 13),
            (std::vector<std::string>{root(all.first(8)), root(all.subspan(8, 4)), root(all.subspan(12, 1))}));
  EXPECT_EQ(frontier(tree, 8), std::vector<std::string>{root(all.first(8))});
  EXPECT_TRUE(frontier(tree, 0).empty());
  EXPECT_EQ(failure_of<Refused>([&] { frontier(tree, 14); }), "the tree has 13 leaves, not 14");
}

// Resumed at every start up to 40 and grown to 70, a frontier tree gives the full tree's
// roots from its start on and its consistency proofs from 0 or from its start on; the
// compact frontier gives the same roots.
TEST(Frontier, ResumedTreeAnswersLikeTheFullTree) {
  const auto leaves = leaves_of(70);
  const Tree full(leaves);
  for (std::int64_t start = 0; start <= 40; ++start) {
    FrontierTree resumed(start, full.frontier(start));
    Frontier compact(start, full.frontier(start));
    ASSERT_EQ(resumed.root(), full.root(start));
    ASSERT_EQ(compact.root(), full.root(start));
    for (std::int64_t n = start + 1; n <= 70; ++n) {
      // Size n is reached by adding leaf n - 1, as leaves count from 0: resumed at 5, the first
      // one added is leaves[5].
      resumed.append(leaves[static_cast<std::size_t>(n - 1)]);
      compact.append(leaves[static_cast<std::size_t>(n - 1)]);
      ASSERT_EQ(resumed.root(), full.root(n)) << start << " to " << n;
      ASSERT_EQ(compact.root(), full.root(n)) << start << " to " << n;
      ASSERT_EQ(resumed.frontier(), full.frontier(n));
      ASSERT_EQ(compact.nodes(), full.frontier(n));
      ASSERT_EQ(resumed.consistency_proof(0), full.consistency_proof(0, n));
      // Runs up to m equal to n, so the proof from a tree to itself is compared too.
      for (std::int64_t m = start; m <= n; ++m)
        ASSERT_EQ(resumed.consistency_proof(m), full.consistency_proof(m, n)) << start << ": " << m << " to " << n;
      for (std::int64_t m = start; m < n; ++m) ASSERT_EQ(resumed.root(m), full.root(m));
    }
  }
}

TEST(Frontier, OlderLeavesRaiseNeedLeaves) {
  const auto leaves = leaves_of(8);
  const Tree full(leaves);
  // 5 = 4 + 1, so the tree starts with one hash over leaves 0 to 3 and one for leaf 4.
  FrontierTree t(5, full.frontier(5));
  for (std::size_t i = 5; i < 8; ++i) t.append(leaves[i]);
  EXPECT_EQ(t.root(), full.root());
  EXPECT_EQ(t.consistency_proof(5), full.consistency_proof(5, 8));
  EXPECT_EQ(t.consistency_proof(6), full.consistency_proof(6, 8));
  EXPECT_EQ(t.root(0), EMPTY_ROOT);
  EXPECT_EQ(t.leaf(6), full.leaf(6));
  // Leaf 6 was added after the start and can be looked up, yet its inclusion proof is refused like
  // that of leaf 1. The hash over leaves 0 and 1 is lost inside the one over 0 to 3, so
  // frontier(2) fails.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { t.root(3); }, "the root of 3 leaves needs leaves before the frontier at 5"},
      {[&] { t.consistency_proof(3); }, "a proof from 3 leaves needs leaves before the frontier at 5"},
      {[&] { t.inclusion_proof(6); }, "an inclusion proof needs every leaf"},
      {[&] { t.inclusion_proof(1); }, "an inclusion proof needs every leaf"},
      {[&] { t.leaf(2); }, "leaf 2 is before the frontier at 5"},
      {[&] { t.truncate(8); }, "a frontier tree cannot be cut"},
      {[&] { t.frontier(2); }, "the hash over leaves 0 to 2 is not on the frontier"},
  };
  for (const auto& [f, sentence] : cases) EXPECT_EQ(failure_of<NeedLeaves>(f), sentence);
  // A failed look-up, not a refusal.
  EXPECT_FALSE((std::is_base_of_v<std::invalid_argument, NeedLeaves>));
}

TEST(Frontier, ResumingRefusesAWrongFrontier) {
  const Tree full(leaves_of(6));
  const auto f6 = full.frontier(6);
  const std::string sentence = "a frontier has one hash for every bit set in its size";
  EXPECT_EQ(failure_of<Refused>([&] { FrontierTree(5, f6); }), "(no failure)");  // 5 and 6 both have two bits
  // 6 has two bits set and so two hashes, while 4 needs one and 7 needs three.
  EXPECT_EQ(failure_of<Refused>([&] { FrontierTree(4, f6); }), sentence);
  EXPECT_EQ(failure_of<Refused>([&] { FrontierTree(7, f6); }), sentence);
  EXPECT_EQ(failure_of<Refused>([&] { FrontierTree(-1, {}); }), sentence);
  EXPECT_EQ(failure_of<Refused>([&] { Frontier(4, f6); }), sentence);
  // One hash is the right number for size 1, so here it is the text of the hash that is refused.
  EXPECT_EQ(failure_of<Refused>([&] { FrontierTree(1, {"zz"}); }), "not a 64 character lowercase hex hash: 'zz'");

  // Resumed at 0, the tree lacks no leaves, so the question gets as far as the range check and is
  // not a NeedLeaves.
  FrontierTree empty(0, {});
  EXPECT_EQ(empty.root(), EMPTY_ROOT);
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(failure_of<Refused>([&] { empty.inclusion_proof(0); }), "row 0 is not in a head of 0 rows");
}

}  // namespace
}  // namespace seal
