#include "seal/tree/proofs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "seal/tests/naive_tree.h"

namespace seal {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t LARGEST_TREE = 70;

std::string flip_bit(std::string hex, std::size_t bit) {
  std::string raw = from_hex(hex);
  raw[bit / 8 % raw.size()] = static_cast<char>(raw[bit / 8 % raw.size()] ^ (1 << (bit % 8)));
  return to_hex(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
}

std::vector<naive::Bytes> raw_list(const std::vector<std::string>& hex) {
  std::vector<naive::Bytes> out;
  for (const auto& h : hex) out.push_back(from_hex(h));
  return out;
}

// Every way of spoiling a proof that must never pass: each hash with a bit flipped, a hash
// added at either end, a hash dropped from either end, the hashes swapped.
std::vector<std::vector<std::string>> spoiled(const std::vector<std::string>& proof, const std::string& extra) {
  std::vector<std::vector<std::string>> out;
  for (std::size_t i = 0; i < proof.size(); ++i)
    for (std::size_t bit : {0u, 77u, 255u}) {
      auto p = proof;
      p[i] = flip_bit(p[i], bit);
      out.push_back(p);
    }
  auto p = proof;
  p.push_back(extra);
  out.push_back(p);
  p = proof;
  p.insert(p.begin(), extra);
  out.push_back(p);
  if (!proof.empty()) {
    p = proof;
    p.pop_back();
    out.push_back(p);
    p = proof;
    p.erase(p.begin());
    out.push_back(p);
  }
  if (proof.size() >= 2 && proof.front() != proof.back()) {
    p = proof;
    std::swap(p.front(), p.back());
    out.push_back(p);
  }
  return out;
}

struct Leaves {
  std::vector<naive::Bytes> naive_leaves;
  Tree tree;
  Leaves() {
    for (std::size_t i = 0; i < LARGEST_TREE; ++i) {
      const std::string in = "entry " + std::to_string(i);
      naive_leaves.push_back(naive::leaf(in));
      tree.append(leaf_bytes(in));
    }
  }
};

TEST(Proofs, InclusionHoldsAndEverySpoilingIsRefused) {
  const Leaves fx;
  const std::string extra = leaf_hash("extra");
  for (std::int64_t n = 1; n <= static_cast<std::int64_t>(LARGEST_TREE); ++n) {
    const std::string root = fx.tree.root(n);
    for (std::int64_t i = 0; i < n; ++i) {
      const std::string leaf = fx.tree.leaf(i);
      const auto proof = fx.tree.inclusion_proof(i, n);
      ASSERT_TRUE(verify_inclusion(leaf, i, n, root, proof)) << i << " of " << n;
      ASSERT_FALSE(verify_inclusion(flip_bit(leaf, 3), i, n, root, proof));
      ASSERT_FALSE(verify_inclusion(leaf, i, n, flip_bit(root, 200), proof));
      for (const auto& bad : spoiled(proof, extra))
        ASSERT_FALSE(verify_inclusion(leaf, i, n, root, bad)) << i << " of " << n;
      // Another index or size is refused unless the path has exactly the same shape there,
      // which the naive recursion decides on its own.
      for (std::int64_t di : {-1, 1})
        ASSERT_EQ(
            verify_inclusion(leaf, i + di, n, root, proof),
            i + di >= 0 && naive::check_inclusion(from_hex(leaf), static_cast<std::uint64_t>(i + di),
                                                  static_cast<std::uint64_t>(n), from_hex(root), raw_list(proof)));
      for (std::int64_t m : {n - 1, n + 1, 2 * n, n / 2}) {
        if (m == n) continue;
        ASSERT_EQ(verify_inclusion(leaf, i, m, root, proof),
                  naive::check_inclusion(from_hex(leaf), static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(m),
                                         from_hex(root), raw_list(proof)))
            << i << " of " << n << " as " << m;
      }
    }
  }
}

TEST(Proofs, ConsistencyHoldsAndEverySpoilingIsRefused) {
  const Leaves fx;
  const std::string extra = leaf_hash("extra");
  for (std::int64_t n = 0; n <= static_cast<std::int64_t>(LARGEST_TREE); ++n) {
    const std::string new_root = fx.tree.root(n);
    for (std::int64_t m = 0; m <= n; ++m) {
      const std::string old_root = fx.tree.root(m);
      const auto proof = fx.tree.consistency_proof(m, n);
      ASSERT_TRUE(verify_consistency(m, old_root, n, new_root, proof)) << m << " to " << n;
      ASSERT_FALSE(verify_consistency(m, flip_bit(old_root, 9), n, new_root, proof)) << m << " to " << n;
      if (m > 0) {
        ASSERT_FALSE(verify_consistency(m, old_root, n, flip_bit(new_root, 9), proof)) << m << " to " << n;
      }
      for (const auto& bad : spoiled(proof, extra))
        ASSERT_FALSE(verify_consistency(m, old_root, n, new_root, bad)) << m << " to " << n;
      for (auto [m2, n2] : std::vector<std::pair<std::int64_t, std::int64_t>>{
               {m - 1, n}, {m + 1, n}, {m, n - 1}, {m, n + 1}, {n, m}, {m, 2 * n + 1}}) {
        if ((m2 == m && n2 == n) || m2 < 0 || n2 < 0) continue;
        const bool expected =
            naive::check_consistency(static_cast<std::uint64_t>(m2), from_hex(old_root), static_cast<std::uint64_t>(n2),
                                     from_hex(new_root), raw_list(proof));
        ASSERT_EQ(verify_consistency(m2, old_root, n2, new_root, proof), expected)
            << m << " to " << n << " as " << m2 << " to " << n2;
      }
    }
  }
}

// The check cannot bind a size beyond the shape of its path: a proof for 3 leaves also
// shows the leaf under the same root read as a head of 4, since the hashes combine the same
// way. The root then belongs to no real head of 4, so whoever compares heads still catches it.
TEST(Proofs, SizeIsBoundOnlyThroughThePathShape) {
  const Leaves fx;
  const auto proof = fx.tree.inclusion_proof(0, 3);
  EXPECT_TRUE(verify_inclusion(fx.tree.leaf(0), 0, 4, fx.tree.root(3), proof));
  EXPECT_FALSE(verify_inclusion(fx.tree.leaf(0), 0, 4, fx.tree.root(4), proof));
}

TEST(Proofs, EdgeAnswersForEmptyOldHeadsAndEqualSizes) {
  const Leaves fx;
  const std::string r5 = fx.tree.root(5), r1 = fx.tree.root(1), extra = leaf_hash("extra");
  // An old size of 0 holds exactly with the empty root and no proof; the new root is not compared.
  EXPECT_TRUE(verify_consistency(0, EMPTY_ROOT, 5, r5, {}));
  EXPECT_TRUE(verify_consistency(0, EMPTY_ROOT, 0, EMPTY_ROOT, {}));
  EXPECT_TRUE(verify_consistency(0, EMPTY_ROOT, 5, r1, {}));
  EXPECT_FALSE(verify_consistency(0, r5, 5, r5, {}));
  EXPECT_FALSE(verify_consistency(0, EMPTY_ROOT, 5, r5, {extra}));
  // Equal sizes hold exactly with no proof and equal roots.
  EXPECT_TRUE(verify_consistency(5, r5, 5, r5, {}));
  EXPECT_FALSE(verify_consistency(5, r5, 5, r1, {}));
  EXPECT_FALSE(verify_consistency(5, r5, 5, r5, {extra}));
  // An old head larger than the new one is false, never a failure.
  EXPECT_FALSE(verify_consistency(5, r5, 1, r1, {}));
  // From a power of two the proof leaves out the old root; the check puts it back itself.
  const auto from4 = fx.tree.consistency_proof(4, 7);
  EXPECT_EQ(std::count(from4.begin(), from4.end(), fx.tree.root(4)), 0);
  EXPECT_TRUE(verify_consistency(4, fx.tree.root(4), 7, fx.tree.root(7), from4));
  // One leaf: its own root, with an empty path.
  EXPECT_TRUE(verify_inclusion(fx.tree.leaf(0), 0, 1, fx.tree.leaf(0), {}));
}

TEST(Proofs, MalformedJsonIsFalseNeverAFailure) {
  const Leaves fx;
  const json leaf = fx.tree.leaf(2), root = fx.tree.root(5), proof = fx.tree.inclusion_proof(2, 5);
  ASSERT_TRUE(verify_inclusion_json(leaf, 2, 5, root, proof));
  ASSERT_TRUE(verify_inclusion_json(leaf, 2u, 5u, root, proof));
  json upper = proof;
  std::string u = upper[0];
  std::transform(u.begin(), u.end(), u.begin(), ::toupper);
  upper[0] = u;
  json not_text = proof;
  not_text[0] = 7;
  const std::vector<std::tuple<json, json, json, json, json>> bad = {
      {leaf, true, 5, root, proof},
      {leaf, 2, true, root, proof},
      {leaf, 2.0, 5, root, proof},
      {leaf, 2, 5.0, root, proof},
      {leaf, "2", 5, root, proof},
      {leaf, -2, 5, root, proof},
      {leaf, 2, -5, root, proof},
      {leaf, 2, 5, root, proof.dump()},
      {leaf, 2, 5, root, nullptr},
      {leaf, 2, 5, root, json::object()},
      {leaf, 2, 5, root, upper},
      {leaf, 2, 5, root, not_text},
      {nullptr, 2, 5, root, proof},
      {leaf, 2, 5, json::array({root}), proof},
      {leaf, 2, 5, std::string(root).substr(1), proof},
      {leaf, 2, 5, root, json::array()},
      {leaf, 5, 5, root, proof},
      {leaf, 2, json(18446744073709551615u), root, proof},
  };
  for (const auto& [l, i, n, r, p] : bad)
    EXPECT_FALSE(verify_inclusion_json(l, i, n, r, p)) << l << " " << i << " " << n << " " << r << " " << p;

  const json old_root = fx.tree.root(3), cproof = fx.tree.consistency_proof(3, 5);
  ASSERT_TRUE(verify_consistency_json(3, old_root, 5, root, cproof));
  EXPECT_FALSE(verify_consistency_json(true, old_root, 5, root, cproof));
  EXPECT_FALSE(verify_consistency_json(3, old_root, 5.0, root, cproof));
  EXPECT_FALSE(verify_consistency_json(3, old_root, 5, root, cproof.dump()));
  EXPECT_FALSE(verify_consistency_json(3, old_root, 5, root, nullptr));
  EXPECT_FALSE(verify_consistency_json(-3, old_root, 5, root, cproof));
  EXPECT_FALSE(verify_consistency_json(3, 3, 5, root, cproof));
  // A huge proof list is refused without trouble.
  json long_proof = json::array();
  for (int i = 0; i < 100000; ++i) long_proof.push_back(leaf);
  EXPECT_FALSE(verify_inclusion_json(leaf, 2, 5, root, long_proof));
  EXPECT_FALSE(verify_consistency_json(3, old_root, 5, root, long_proof));
}

TEST(Proofs, ProofObjectsCarryTheirKeysInOrder) {
  const Leaves fx;
  const auto inc = inclusion_proof_object(fx.tree, 2, 5);
  EXPECT_EQ(inc.dump(), R"({"index":2,"leaf":")" + fx.tree.leaf(2) + R"(","size":5,"root":")" + fx.tree.root(5) +
                            R"(","proof":)" + json(fx.tree.inclusion_proof(2, 5)).dump() + "}");
  EXPECT_TRUE(verify_inclusion_json(inc["leaf"], inc["index"], inc["size"], inc["root"], inc["proof"]));
  const auto cons = consistency_proof_object(fx.tree, 3, 5);
  EXPECT_EQ(cons.dump(), R"({"old_size":3,"new_size":5,"new_root":")" + fx.tree.root(5) + R"(","proof":)" +
                             json(fx.tree.consistency_proof(3, 5)).dump() + "}");
  EXPECT_TRUE(
      verify_consistency_json(cons["old_size"], fx.tree.root(3), cons["new_size"], cons["new_root"], cons["proof"]));
  EXPECT_EQ(consistency_proof_object(fx.tree, 5, 5)["proof"], json::array());
  EXPECT_EQ(consistency_proof_object(fx.tree, 0, 5)["proof"], json::array());
}

// --- public RFC 6962 vectors ---

// The vectors give hashes in base64 and, being written for Go, an empty proof as null.
std::optional<std::string> b64_to_hex(const json& value) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (!value.is_string()) return std::nullopt;
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : value.get<std::string>()) {
    if (c == '=') break;
    const auto pos = alphabet.find(c);
    if (pos == std::string::npos) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return to_hex(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
}

struct ProofVector {
  fs::path file;
  json data;
  bool want_ok;
  bool well_formed;  // every hash is 32 bytes: otherwise these checks call the case malformed
};

std::vector<ProofVector> load_vectors(const fs::path& folder, const std::vector<std::string>& hash_keys) {
  std::vector<ProofVector> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    json data = json::parse(in);
    bool well_formed = true;
    for (const auto& key : hash_keys) {
      const auto hex = b64_to_hex(data[key]);
      well_formed = well_formed && hex && hex->size() == 64;
      data[key] = hex ? json(*hex) : data[key];
    }
    json proof = json::array();
    if (data["proof"].is_array())
      for (const auto& p : data["proof"]) {
        const auto hex = b64_to_hex(p);
        well_formed = well_formed && hex && hex->size() == 64;
        proof.push_back(hex ? json(*hex) : p);
      }
    data["proof"] = proof;
    out.push_back({entry.path(), data, !data["wantErr"].get<bool>(), well_formed});
  }
  return out;
}

fs::path vectors_dir() { return fs::path(PELORIN_TESTDATA_DIR) / "rfc6962-vectors"; }

// Every happy path must verify and every case the vectors mark as an error must be refused.
// These checks go further in one way: a "hash" that is not 32 bytes (the vectors' "don't
// care" placeholders) is malformed and refused even where the vectors expect a pass; that
// happens in exactly the files listed in `placeholders_ok`.
void check_vectors(const std::string& kind, const std::vector<std::string>& hash_keys,
                   const std::function<bool(const json&)>& check, std::size_t min_files,
                   const std::set<std::string>& placeholders_ok) {
  if (!fs::is_directory(vectors_dir())) GTEST_SKIP() << "no RFC 6962 vectors at " << vectors_dir();
  const auto vectors = load_vectors(vectors_dir() / kind, hash_keys);
  int happy = 0;
  std::set<std::string> refused_placeholders;
  for (const auto& v : vectors) {
    if (v.file.filename() == "happy-path.json") {
      ++happy;
      ASSERT_TRUE(v.well_formed && v.want_ok) << v.file;
    }
    if (v.want_ok && !v.well_formed) refused_placeholders.insert(v.file.filename().string());
    EXPECT_EQ(check(v.data), v.want_ok && v.well_formed) << v.file;
  }
  EXPECT_EQ(refused_placeholders, placeholders_ok);
  EXPECT_GE(happy, 5);
  EXPECT_GE(vectors.size(), min_files);
}

TEST(Rfc6962Vectors, Inclusion) {
  check_vectors("inclusion", {"leafHash", "root"},
                [](const json& d) {
                  return verify_inclusion_json(d["leafHash"], d["leafIdx"], d["treeSize"], d["root"], d["proof"]);
                },
                70, {});
}

TEST(Rfc6962Vectors, Consistency) {
  check_vectors(
      "consistency", {"root1", "root2"},
      [](const json& d) { return verify_consistency_json(d["size1"], d["root1"], d["size2"], d["root2"], d["proof"]); },
      90, {"sizes-are-equal-one-and-proof-is-empty.json"});
}

}  // namespace
}  // namespace seal
