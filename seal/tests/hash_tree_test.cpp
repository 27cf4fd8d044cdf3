/*
 * Holds the incremental tree and the free functions over a list of leaves to one set of answers:
 * fixed roots, and what the naive definitions give for the same leaves. A fixture hashes each
 * input both ways, the tests build a tree by one route or another (single leaves, whole subtrees,
 * a cut and regrowth, room made ahead), and roots and proofs must come out alike whichever route
 * was taken. One table covers what must be refused, with the exact sentence, and checks that the
 * tree keeps its size through it all.
 */
#include "seal/tree/hash_tree.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "seal/core/refused.h"
#include "seal/tests/failure_of.h"
#include "seal/tests/naive_tree.h"

namespace seal {
namespace {

// Just past 64, so the sizes tested cross every power of two up to 64 and go on into a tree with a
// full left half and six leaves on its right.
constexpr std::size_t MAX_SIZE = 70;

// Leaf inputs of every length, so no two leaves share bytes.
std::string input_of(std::size_t i) { return "row " + std::to_string(i) + std::string(i % 7, 'x'); }

// The same inputs hashed by both implementations: naive_leaves[i] and leaves[i] must stay the same
// leaf, since tests feed one list to the tree and take the expected answer from the other.
struct Fixture {
  std::vector<naive::Bytes> naive_leaves;
  std::vector<Digest> leaves;
  Fixture(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      naive_leaves.push_back(naive::leaf(input_of(i)));
      leaves.push_back(leaf_bytes(input_of(i)));
    }
  }
  // The naive leaves of the tree as it stood at size n; n may be 0, which gives the empty list.
  std::vector<naive::Bytes> first(std::size_t n) const { return naive::sub(naive_leaves, 0, n); }
};

// Gives the text of the refusal, so a case is checked by its whole sentence and not merely by
// having thrown.
std::string refusal_of(const std::function<void()>& f) { return testing::failure_of<Refused>(f); }

// Known answers worked out with python3's hashlib over the leaf inputs RFC 6962's reference
// tests use: "", 00, 10, 2021, 3031, 40414243, 50..57, 60..6f.
TEST(HashTree, KnownRootsOfTheClassicEightLeaves) {
  // The second input is built with a count because the literal "\0" would end at its first
  // character and become a second empty string.
  const std::vector<std::string> inputs = {"",
                                           std::string(1, '\0'),
                                           "\x10",
                                           "\x20\x21",
                                           "\x30\x31",
                                           "\x40\x41\x42\x43",
                                           "\x50\x51\x52\x53\x54\x55\x56\x57",
                                           "\x60\x61\x62\x63\x64\x65\x66\x67\x68\x69\x6a\x6b\x6c\x6d\x6e\x6f"};
  // roots[n - 1] is the root over the first n inputs, so the first entry is also the leaf hash of
  // the empty string.
  const std::vector<std::string> roots = {"6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d",
                                          "fac54203e7cc696cf0dfcb42c92a1d9dbaf70ad9e621f4bd8d98662f00e3c125",
                                          "aeb6bcfe274b70a14fb067a5e5578264db0fa9b51af5e0ba159158f329e06e77",
                                          "d37ee418976dd95753c1c73862b9398fa2a2cf9b4ff0fdfe8b30cd95209614b7",
                                          "4e3bbb1f7b478dcfe71fb631631519a3bca12c9aefca1612bfce4c13a86264d4",
                                          "76e67dadbcdf1e10e1b74ddc608abd2f98dfb16fbce75277b5232a127f2087ef",
                                          "ddb89be403809e325750d3d263cd78929c2942b7942a34b77e122c9594a74c8c",
                                          "5dc9da79a70659a9ad559cb701ded9a2ab9d823aad2f4960cfe370eff4604328"};
  Tree tree;
  for (const std::string& in : inputs) tree.append(leaf_bytes(in));
  EXPECT_EQ(leaf_hash(""), roots[0]);
  // All eight leaves are already in, so sizes 1 to 7 are answered as earlier states of a larger
  // tree.
  for (std::size_t n = 1; n <= 8; ++n) EXPECT_EQ(tree.root(static_cast<std::int64_t>(n)), roots[n - 1]) << n;
  EXPECT_EQ(tree.root(0), EMPTY_ROOT);
  EXPECT_EQ(std::string(EMPTY_ROOT), sha256_hex(""));
}

TEST(HashTree, LeafAndNodeCannotBePassedOffAsEachOther) {
  const Digest a = leaf_bytes("a"), b = leaf_bytes("b");
  // The length of 32 is given because a digest is raw bytes and may hold a zero, at which a plain
  // C string would stop.
  std::string both(reinterpret_cast<const char*>(a.data()), 32);
  both.append(reinterpret_cast<const char*>(b.data()), 32);
  EXPECT_NE(leaf_bytes(both), node_hash(a, b));
  // A node is the SHA-256 of the byte 1 followed by both digests. A leaf made of those same 64
  // bytes must hash to something else, or a leaf could stand in for an inner node in a proof.
  EXPECT_EQ(to_hex(node_hash(a, b)), sha256_hex(std::string(1, '\1') + both));
}

// Every size up to MAX_SIZE, every index and every earlier size: the tree, grown one leaf at
// a time and asked about every prefix, agrees with the naive definitions, and so do the
// answers over a plain list of leaves.
TEST(HashTree, AgreesWithTheNaiveDefinitionsForEveryPrefix) {
  const Fixture fx(MAX_SIZE);
  // Naive answers, worked out once: roots[n], paths[n][m], proofs[n][m].
  std::vector<std::string> roots;
  // Paths exist for m < n only, as a row must be in the tree, while proofs run to m == n, the
  // proof from a head to itself. So paths[0] is empty and proofs[0] holds one entry.
  std::vector<std::vector<std::vector<std::string>>> paths, proofs;
  for (std::size_t n = 0; n <= MAX_SIZE; ++n) {
    const auto d = fx.first(n);
    roots.push_back(naive::hex(naive::mth(d)));
    paths.emplace_back();
    proofs.emplace_back();
    for (std::size_t m = 0; m < n; ++m) paths[n].push_back(naive::hex(naive::path(m, d)));
    for (std::size_t m = 0; m <= n; ++m) proofs[n].push_back(naive::hex(naive::proof(m, d)));
  }
  Tree tree;
  for (std::size_t n = 0; n <= MAX_SIZE; ++n) {
    // Appending first means the tree holds exactly n leaves during pass n; pass 0 checks the empty
    // tree.
    if (n > 0) tree.append(fx.leaves[n - 1]);
    const auto size = static_cast<std::int64_t>(n);
    const std::span<const Digest> leaves(fx.leaves.data(), n);
    ASSERT_EQ(tree.size(), size);
    ASSERT_EQ(tree.root(), roots[n]) << n;
    ASSERT_EQ(root(leaves), roots[n]);
    for (std::size_t m = 0; m < n; ++m) {
      ASSERT_EQ(tree.inclusion_proof(static_cast<std::int64_t>(m)), paths[n][m]) << m << " of " << n;
      ASSERT_EQ(inclusion_proof(leaves, static_cast<std::int64_t>(m)), paths[n][m]) << m << " of " << n;
    }
    for (std::size_t m = 0; m <= n; ++m) {
      ASSERT_EQ(tree.consistency_proof(static_cast<std::int64_t>(m)), proofs[n][m]) << m << " to " << n;
      // Here the function gets all the leaves and the size apart, so it must stop at size by
      // itself; the inclusion proof above gets a span already cut to n.
      ASSERT_EQ(consistency_proof(std::span<const Digest>(fx.leaves), static_cast<std::int64_t>(m), size), proofs[n][m])
          << m << " to " << n;
    }
  }
  // A grown tree answers for every earlier size too, not only its own.
  for (std::size_t n = 0; n <= MAX_SIZE; ++n) {
    const auto size = static_cast<std::int64_t>(n);
    ASSERT_EQ(tree.root(size), roots[n]);
    for (std::size_t m = 0; m < n; ++m)
      ASSERT_EQ(tree.inclusion_proof(static_cast<std::int64_t>(m), size), paths[n][m]);
    for (std::size_t m = 0; m <= n; ++m)
      ASSERT_EQ(tree.consistency_proof(static_cast<std::int64_t>(m), size), proofs[n][m]);
  }
}

TEST(HashTree, SmallTreesSplitAtTheLargestPowerOfTwoBelow) {
  // Sizes 2, 3, 4, 5, 7, 8 split at 1, 2, 2, 4, 4, 4: the root is the node of the two parts.
  const Fixture fx(8);
  // The split k is the largest power of two strictly below n, so neither part is ever empty: 5
  // leaves split into 4 and 1, and 8 into 4 and 4, not 8 and 0.
  const std::vector<std::pair<std::size_t, std::size_t>> splits = {{2, 1}, {3, 2}, {4, 2}, {5, 4}, {7, 4}, {8, 4}};
  for (auto [n, k] : splits) {
    const std::span<const Digest> all(fx.leaves.data(), n);
    EXPECT_EQ(root(all), to_hex(node_hash(root_digest(all.first(k)), root_digest(all.subspan(k))))) << n;
  }
}

TEST(HashTree, EmptyAndOneLeafTrees) {
  Tree empty;
  EXPECT_EQ(empty.root(), EMPTY_ROOT);
  // The text is compared byte for byte, so size must come before root and no spaces may appear.
  EXPECT_EQ(empty.head().dump(), std::string(R"({"size":0,"root":")") + EMPTY_ROOT + "\"}");
  EXPECT_TRUE(empty.frontier().empty());
  EXPECT_EQ(root(std::span<const Digest>()), EMPTY_ROOT);

  Tree one;
  one.append(leaf_bytes("only"));
  // A lone leaf is its own root, with no node hash around it, which is why its inclusion proof has
  // no siblings to list.
  EXPECT_EQ(one.root(), leaf_hash("only"));
  EXPECT_EQ(one.leaf(0), leaf_hash("only"));
  EXPECT_TRUE(one.inclusion_proof(0).empty());
}

TEST(HashTree, HexLeavesAndHeadObject) {
  // The same five leaves go in as hex text, as digests and as raw 32 byte strings, and once as a
  // list of hex; each way must end at the same root.
  Tree from_hex_leaves;
  Tree from_raw;
  for (int i = 0; i < 5; ++i) {
    from_hex_leaves.append(leaf_hash(input_of(i)));
    from_raw.append(leaf_bytes(input_of(i)));
  }
  EXPECT_EQ(from_hex_leaves.root(), from_raw.root());
  Tree from_bytes;
  for (int i = 0; i < 5; ++i) from_bytes.append_bytes(from_hex(leaf_hash(input_of(i))));
  EXPECT_EQ(from_bytes.root(), from_raw.root());
  std::vector<std::string> hex_leaves;
  for (int i = 0; i < 5; ++i) hex_leaves.push_back(leaf_hash(input_of(i)));
  EXPECT_EQ(root(hex_leaves), from_raw.root());
  EXPECT_EQ(from_raw.head(3).dump(), R"({"size":3,"root":")" + from_raw.root(3) + "\"}");
  // The free function only lays out what it is given: "ab" is no real root, yet it is written as
  // it stands.
  EXPECT_EQ(head(7, "ab").dump(), R"({"size":7,"root":"ab"})");
}

TEST(HashTree, RefusesBadLeavesSizesAndIndexes) {
  Tree tree;
  for (int i = 0; i < 5; ++i) tree.append(leaf_bytes(input_of(i)));
  // The right length and all hex digits, so only the capital letters can be the reason it is
  // refused.
  const std::string upper = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
  // Every lambda that uses the tree shares this one of 5 leaves, so a refused append that still
  // left a leaf behind would also spoil the counts in later sentences. The requested size is
  // checked before the row: row 0 of size 6 is refused for the size. Row 3 is in the tree but not
  // in a head of 3, so the row is held against the head asked for. Text holding a single quote is
  // shown in double quotes, with its line feed escaped.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { tree.append(std::string_view(upper)); }, "not a 64 character lowercase hex hash: '" + upper + "'"},
      {[&] { tree.append(std::string_view("ab")); }, "not a 64 character lowercase hex hash: 'ab'"},
      {[&] { tree.append(std::string_view("it's\n")); }, "not a 64 character lowercase hex hash: \"it's\\n\""},
      {[&] { tree.append_bytes(std::string(31, 'x')); }, "a leaf is 32 bytes"},
      {[&] { tree.append_bytes(std::string(64, 'a')); }, "a leaf is 32 bytes"},
      {[&] { tree.root(6); }, "the tree has 5 leaves, not 6"},
      {[&] { tree.root(-1); }, "the tree has 5 leaves, not -1"},
      {[&] { tree.head(6); }, "the tree has 5 leaves, not 6"},
      {[&] { tree.frontier(6); }, "the tree has 5 leaves, not 6"},
      {[&] { tree.inclusion_proof(5); }, "row 5 is not in a head of 5 rows"},
      {[&] { tree.inclusion_proof(3, 3); }, "row 3 is not in a head of 3 rows"},
      {[&] { tree.inclusion_proof(-1); }, "row -1 is not in a head of 5 rows"},
      {[&] { tree.inclusion_proof(0, 6); }, "the tree has 5 leaves, not 6"},
      {[&] { tree.consistency_proof(4, 3); }, "an old head of 4 rows cannot come before a head of 3"},
      {[&] { tree.consistency_proof(-1, 3); }, "an old head of -1 rows cannot come before a head of 3"},
      {[&] { tree.consistency_proof(6); }, "an old head of 6 rows cannot come before a head of 5"},
      {[&] { tree.consistency_proof(1, 6); }, "the tree has 5 leaves, not 6"},
      {[&] { tree.truncate(6); }, "cannot cut a tree of 5 leaves to 6"},
      {[&] { tree.truncate(-1); }, "cannot cut a tree of 5 leaves to -1"},
      {[&] { inclusion_proof(std::span<const Digest>(), 0); }, "row 0 is not in a head of 0 rows"},
      {[&] { consistency_proof(std::span<const Digest>(), 0, 1); }, "the tree has 0 leaves, not 1"},
      {[&] { root(std::vector<std::string>{"xyz"}); }, "not a 64 character lowercase hex hash: 'xyz'"},
  };
  for (const auto& [f, sentence] : cases) EXPECT_EQ(refusal_of(f), sentence);
  EXPECT_EQ(tree.size(), 5);  // nothing refused changed the tree
}

TEST(HashTree, TruncateForgetsLaterLeavesAndGrowsAgain) {
  const Fixture fx(40);
  Tree tree(fx.leaves);
  // Cutting to the present size is allowed and must change nothing.
  tree.truncate(40);
  EXPECT_EQ(tree.root(), naive::hex(naive::mth(fx.naive_leaves)));
  // The cuts fall just past a full subtree of 32, exactly on it, just past 16, at one leaf and at
  // none. Each starts from a fresh tree of 40, so no cut builds on the one before.
  for (std::int64_t cut : {33, 32, 17, 1, 0}) {
    Tree t(fx.leaves);
    t.truncate(cut);
    ASSERT_EQ(t.size(), cut);
    ASSERT_EQ(t.root(), naive::hex(naive::mth(fx.first(static_cast<std::size_t>(cut))))) << cut;
    // The leaf that replaces a forgotten one is hashed in afresh, with no stale subtree left.
    const Digest other = leaf_bytes("replacement");
    t.append(other);
    auto d = fx.first(static_cast<std::size_t>(cut));
    // The new digest passes through hex because the naive side keeps its own byte type.
    d.push_back(naive::raw(to_hex(other)));
    ASSERT_EQ(t.root(), naive::hex(naive::mth(d))) << cut;
    for (std::size_t m = 0; m < d.size(); ++m)
      ASSERT_EQ(t.inclusion_proof(static_cast<std::int64_t>(m)), naive::hex(naive::path(m, d)));
  }
}

// Subtrees hashed apart and joined in give the very tree of leaves appended one by one: every
// prefix's root and proofs, for aligned blocks of several heights between single leaves, and
// for blocks that do not fit (out of line, or not a power of two), which fall back to appends.
TEST(HashTree, AppendedSubtreesGiveTheSameTreeAsLeavesOneByOne) {
  const Fixture fx(MAX_SIZE);
  struct Case {
    const char* name;
    std::vector<std::size_t> blocks;  // leaves per step; 1 is a plain append
  };
  // Each list adds up to 70 leaves. In the second, the block of 4 starts at leaf 1 and does not
  // line up; the single leaves after it bring the count to 8, where the blocks of 8, 16 and 32
  // each start at a multiple of their own size.
  const std::vector<Case> cases = {
      {"aligned blocks of 64 then leaves", {64, 1, 1, 1, 1, 1, 1}},
      {"a leaf, a misaligned block, then aligned ones", {1, 4, 1, 1, 1, 8, 16, 32, 4, 2}},
      {"heights climbing", {2, 2, 4, 8, 16, 32, 2, 4}},
      {"a block of three", {3, 1, 2, 64}},
  };
  for (const Case& c : cases) {
    Tree tree;
    std::size_t at = 0;
    for (std::size_t b : c.blocks) {
      // Keeps a step within the fixture's leaves, should a list ever add up to more than MAX_SIZE.
      b = std::min(b, MAX_SIZE - at);
      if (b == 0) break;
      const std::span<const Digest> leaves(fx.leaves.data() + at, b);
      // A full subtree over b leaves has b - 1 inner nodes, so 8 leaves need 7. For the block of
      // three the slots are never filled, so a correct root shows they were not used.
      std::vector<Digest> nodes(b > 1 ? b - 1 : 0);
      if (b > 1 && std::has_single_bit(b)) hash_subtree(leaves, nodes);
      tree.append_subtree(leaves, nodes);
      at += b;
      ASSERT_EQ(tree.size(), static_cast<std::int64_t>(at)) << c.name;
      const auto d = fx.first(at);
      ASSERT_EQ(tree.root(), naive::hex(naive::mth(d))) << c.name << " at " << at;
      for (std::size_t m = 0; m < at; ++m)
        ASSERT_EQ(tree.inclusion_proof(static_cast<std::int64_t>(m)), naive::hex(naive::path(m, d)))
            << c.name << ": " << m << " of " << at;
      for (std::size_t m = 0; m <= at; ++m)
        ASSERT_EQ(tree.consistency_proof(static_cast<std::int64_t>(m)), naive::hex(naive::proof(m, d)))
            << c.name << ": " << m << " to " << at;
    }
  }
}

// Room made ahead changes no answer: room for more leaves than come, for fewer, for none past
// the size, made on an empty tree, part way and after a cut.
TEST(HashTree, RoomMadeAheadChangesNoAnswer) {
  const Fixture fx(MAX_SIZE);
  struct Case {
    std::size_t at;         // leaves appended before the room is made
    std::int64_t room;      // leaves asked for
    std::int64_t cut = -1;  // the tree cut to this many first, when not -1
  };
  // In {40, 200, 9} the tree takes 40 leaves, is cut to 9, gets room for 200 and then takes leaves
  // 9 to 69 again. {40, 3} asks for less room than is already in use, which must not drop a leaf.
  const std::vector<Case> cases = {{0, 1000}, {0, 5}, {1, 64}, {17, 18}, {40, 3}, {40, 200, 9}, {64, 64, 0}};
  for (const Case& c : cases) {
    Tree tree;
    for (std::size_t i = 0; i < c.at; ++i) tree.append(fx.leaves[i]);
    // Appending resumes from the tree's real size, so after a cut the forgotten leaves return in
    // order and each case ends as the same 70 leaves.
    std::size_t size = c.at;
    if (c.cut >= 0) {
      tree.truncate(c.cut);
      size = static_cast<std::size_t>(c.cut);
    }
    tree.reserve(c.room);
    for (; size < MAX_SIZE; ++size) tree.append(fx.leaves[size]);
    const auto d = fx.first(MAX_SIZE);
    ASSERT_EQ(tree.root(), naive::hex(naive::mth(d))) << c.at << " " << c.room;
    // A sample of every seventh row, from 0 to 63, is compared, enough to reach into both halves
    // of the first 64 leaves.
    for (std::size_t m = 0; m < MAX_SIZE; m += 7)
      ASSERT_EQ(tree.inclusion_proof(static_cast<std::int64_t>(m)), naive::hex(naive::path(m, d))) << m;
    ASSERT_EQ(tree.consistency_proof(33), naive::hex(naive::proof(33, d)));
  }
}

}  // namespace
}  // namespace seal
