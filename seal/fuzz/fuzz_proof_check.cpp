// The proof checks take values from files anyone can hand over: whatever the JSON, they
// answer true or false and never fail, and a proof the tree itself made always holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "seal/core/outside_json.h"
#include "seal/tree/hash_tree.h"
#include "seal/tree/proofs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using nlohmann::json;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Read as the programs read a proof file: nothing nested past what a walk may follow.
  const json value = seal::parse_outside(text);
  if (value.is_object()) {
    const json null;
    auto at = [&](const char* key) -> const json& { return value.contains(key) ? value[key] : null; };
    (void)seal::verify_inclusion_json(at("leaf"), at("index"), at("size"), at("root"), at("proof"));
    (void)seal::verify_consistency_json(at("old_size"), at("old_root"), at("new_size"), at("new_root"), at("proof"));
  }

  // The bytes as leaves of a tree of up to 100: every proof it gives must verify.
  if (size < 2) return 0;
  const std::size_t n = 1 + data[0] % 100;
  seal::Tree tree;
  for (std::size_t i = 0; i < n; ++i) tree.append(seal::leaf_bytes(text.substr(i % size, 3)));
  const auto total = static_cast<std::int64_t>(n);
  const std::int64_t index = data[1] % total;
  const std::int64_t old_size = (size > 2 ? data[2] : 0) % (total + 1);
  if (!seal::verify_inclusion(tree.leaf(index), index, total, tree.root(), tree.inclusion_proof(index))) std::abort();
  if (!seal::verify_consistency(old_size, tree.root(old_size), total, tree.root(), tree.consistency_proof(old_size)))
    std::abort();
  return 0;
}
