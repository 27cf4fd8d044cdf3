/*
 * Packs proofs from a Tree into JSON objects and checks proofs without needing a tree. The text
 * and JSON checks first turn each argument into an optional digest, count or digest list, where an
 * empty optional means malformed input. If all are present they call the raw path checks, which
 * rebuild the root from the proof and compare it. Exceptions inside a check become false, because
 * the checks are noexcept and an escaping one would end the program.
 */
#include "seal/tree/proofs.h"

#include <bit>
#include <optional>

namespace seal {
namespace {

// No valid proof is longer: each hash but a consistency proof's first consumes one of the
// 64 bits of the size. Longer lists are false without hashing them.
constexpr std::size_t MAX_PROOF_HASHES = 66;

std::optional<Digest> hash_of(std::string_view hex) {
  if (!is_hex64(hex)) return std::nullopt;
  return digest_of_hex(hex);
}

// Needed because a std::string converts to both string_view and json, which would make the call in
// hashes_of ambiguous.
std::optional<Digest> hash_of(const std::string& hex) { return hash_of(std::string_view(hex)); }

std::optional<Digest> hash_of(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return hash_of(std::string_view(value.get_ref<const std::string&>()));
}

template <class List>
std::optional<std::vector<Digest>> hashes_of(const List& list) {
  if (list.size() > MAX_PROOF_HASHES) return std::nullopt;
  std::vector<Digest> out;
  out.reserve(list.size());
  for (const auto& item : list) {
    auto d = hash_of(item);
    if (!d) return std::nullopt;
    out.push_back(*d);
  }
  return out;
}

std::optional<std::vector<Digest>> proof_of(const nlohmann::json& proof) {
  // Without this test a JSON null, whose size is 0, would pass as an empty proof.
  if (!proof.is_array()) return std::nullopt;
  return hashes_of(proof);
}

// A whole number of 0 or more; booleans and numbers written with a fraction are not.
std::optional<std::uint64_t> count_of(const nlohmann::json& value) {
  // Tested first because is_number_integer is also true for unsigned values, and those above the
  // signed maximum must not go through int64.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> count_of(std::int64_t value) {
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

}  // namespace

nlohmann::ordered_json inclusion_proof_object(const Tree& tree, std::int64_t index, std::int64_t size) {
  // Built first so that an index outside size is refused here; tree.leaf alone would accept any
  // index within the whole tree.
  std::vector<std::string> proof = tree.inclusion_proof(index, size);
  nlohmann::ordered_json out;
  out["index"] = index;
  out["leaf"] = tree.leaf(index);
  out["size"] = size;
  out["root"] = tree.root(size);
  out["proof"] = std::move(proof);
  return out;
}

nlohmann::ordered_json consistency_proof_object(const Tree& tree, std::int64_t old_size, std::int64_t new_size) {
  std::vector<std::string> proof = tree.consistency_proof(old_size, new_size);
  nlohmann::ordered_json out;
  out["old_size"] = old_size;
  out["new_size"] = new_size;
  out["new_root"] = tree.root(new_size);
  out["proof"] = std::move(proof);
  return out;
}

bool verify_inclusion_path(const Digest& leaf, std::uint64_t index, std::uint64_t size, const Digest& root,
                           std::span<const Digest> proof) noexcept {
  try {
    if (index >= size) return false;
    // fn is the node's position on its level and sn the last position there; both halve as the
    // fold climbs. Index 4 of 7 starts at 4 and 6, joins two hashes on the right (2 and 3, then 1
    // and 1), then one on the left, ending at 0 and 0.
    std::uint64_t fn = index, sn = size - 1;
    Digest r = leaf;
    for (const Digest& p : proof) {
      if (sn == 0) return false;
      if ((fn & 1) != 0 || fn == sn) {
        r = node_hash(p, r);
        // An even fn equal to sn is a last node with no right sibling, so it rises unhashed until
        // its position is odd. Leaf 6 of 7 goes from 6 to 3, where its left sibling covers [4,6).
        while ((fn & 1) == 0 && fn != 0) {
          fn >>= 1;
          sn >>= 1;
        }
      } else {
        r = node_hash(r, p);
      }
      fn >>= 1;
      sn >>= 1;
    }
    // sn above 0 means the proof ended below the root; a surplus hash was already rejected inside
    // the loop.
    return sn == 0 && r == root;
  } catch (...) {
    return false;
  }
}

bool verify_consistency_path(std::uint64_t old_size, const Digest& old_root, std::uint64_t new_size,
                             const Digest& new_root, std::span<const Digest> proof) noexcept {
  try {
    if (old_size > new_size) return false;
    if (old_size == 0) return proof.empty() && old_root == sha256("");
    if (old_size == new_size) return proof.empty() && old_root == new_root;

    // A consistency proof from a full subtree leaves out the old root; the check puts it back.
    std::vector<Digest> path;
    path.reserve(proof.size() + 1);
    if (std::has_single_bit(old_size)) path.push_back(old_root);
    path.insert(path.end(), proof.begin(), proof.end());
    if (path.empty()) return false;

    std::uint64_t fn = old_size - 1, sn = new_size - 1;
    // Climbs to the last full subtree of the old tree, where the path begins. From 4 leaves to 7,
    // fn goes from 3 to 0 and sn from 6 to 1.
    while ((fn & 1) != 0) {
      fn >>= 1;
      sn >>= 1;
    }
    // fr rebuilds the old root and sr the new one from the same start. Hashes on the left belong
    // to both trees; those on the right hold only newer leaves, so they enter sr alone.
    Digest fr = path[0], sr = path[0];
    for (std::size_t i = 1; i < path.size(); ++i) {
      const Digest& c = path[i];
      if (sn == 0) return false;
      if ((fn & 1) != 0 || fn == sn) {
        fr = node_hash(c, fr);
        sr = node_hash(c, sr);
        while ((fn & 1) == 0 && fn != 0) {
          fn >>= 1;
          sn >>= 1;
        }
      } else {
        sr = node_hash(sr, c);
      }
      fn >>= 1;
      sn >>= 1;
    }
    return sn == 0 && fr == old_root && sr == new_root;
  } catch (...) {
    return false;
  }
}

bool verify_inclusion(std::string_view leaf, std::int64_t index, std::int64_t size, std::string_view root,
                      const std::vector<std::string>& proof) noexcept {
  try {
    const auto l = hash_of(leaf), r = hash_of(root);
    const auto i = count_of(index), n = count_of(size);
    const auto p = hashes_of(proof);
    // The optionals are tested before they are dereferenced, so the order of this chain matters.
    return l && r && i && n && p && verify_inclusion_path(*l, *i, *n, *r, *p);
  } catch (...) {
    return false;
  }
}

bool verify_consistency(std::int64_t old_size, std::string_view old_root, std::int64_t new_size,
                        std::string_view new_root, const std::vector<std::string>& proof) noexcept {
  try {
    const auto a = hash_of(old_root), b = hash_of(new_root);
    const auto m = count_of(old_size), n = count_of(new_size);
    const auto p = hashes_of(proof);
    return a && b && m && n && p && verify_consistency_path(*m, *a, *n, *b, *p);
  } catch (...) {
    return false;
  }
}

bool verify_inclusion_json(const nlohmann::json& leaf, const nlohmann::json& index, const nlohmann::json& size,
                           const nlohmann::json& root, const nlohmann::json& proof) noexcept {
  try {
    const auto l = hash_of(leaf), r = hash_of(root);
    const auto i = count_of(index), n = count_of(size);
    const auto p = proof_of(proof);
    return l && r && i && n && p && verify_inclusion_path(*l, *i, *n, *r, *p);
  } catch (...) {
    return false;
  }
}

bool verify_consistency_json(const nlohmann::json& old_size, const nlohmann::json& old_root,
                             const nlohmann::json& new_size, const nlohmann::json& new_root,
                             const nlohmann::json& proof) noexcept {
  try {
    const auto a = hash_of(old_root), b = hash_of(new_root);
    const auto m = count_of(old_size), n = count_of(new_size);
    const auto p = proof_of(proof);
    return a && b && m && n && p && verify_consistency_path(*m, *a, *n, *b, *p);
  } catch (...) {
    return false;
  }
}

}  // namespace seal
