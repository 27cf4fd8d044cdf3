#pragma once
// Inclusion and consistency proofs: the objects the store hands out and the two checks that
// everyone outside the store runs on them (RFC 9162 sections 2.1.3.2 and 2.1.4.2).
//
// The checks answer true or false and never throw: anything malformed (a hash that is not
// 64 lower-case hex characters, a size or index that is not a whole number, a proof that is
// not a list, negative or out-of-order sizes, a hash too many or too few) is simply false.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "seal/core/sha256.h"
#include "seal/tree/hash_tree.h"

namespace seal {

// {"index", "leaf", "size", "root", "proof"}: leaf index under the head of size leaves.
// Refused as Tree::inclusion_proof.
nlohmann::ordered_json inclusion_proof_object(const Tree& tree, std::int64_t index, std::int64_t size);
// {"old_size", "new_size", "new_root", "proof"}: the head of new_size leaves extends the
// head of old_size leaves, whose root the checker brings. Refused as Tree::consistency_proof.
nlohmann::ordered_json consistency_proof_object(const Tree& tree, std::int64_t old_size, std::int64_t new_size);

// Whether proof shows leaf at index under the head {size, root}.
bool verify_inclusion(std::string_view leaf, std::int64_t index, std::int64_t size, std::string_view root,
                      const std::vector<std::string>& proof) noexcept;
// Whether the head {new_size, new_root} extends the head {old_size, old_root}. An old size of
// 0 holds exactly when the proof is empty and old_root is EMPTY_ROOT (new_root is not
// compared); equal sizes hold exactly when the proof is empty and the roots are equal.
bool verify_consistency(std::int64_t old_size, std::string_view old_root, std::int64_t new_size,
                        std::string_view new_root, const std::vector<std::string>& proof) noexcept;

// The same checks over values as they arrive in JSON (a proof file, a packet, a pin): true
// and false are not numbers, 1.0 is not a whole number, a proof must be a list of texts.
bool verify_inclusion_json(const nlohmann::json& leaf, const nlohmann::json& index, const nlohmann::json& size,
                           const nlohmann::json& root, const nlohmann::json& proof) noexcept;
bool verify_consistency_json(const nlohmann::json& old_size, const nlohmann::json& old_root,
                             const nlohmann::json& new_size, const nlohmann::json& new_root,
                             const nlohmann::json& proof) noexcept;

// The checks over raw hashes, for a caller that holds digests already.
bool verify_inclusion_path(const Digest& leaf, std::uint64_t index, std::uint64_t size, const Digest& root,
                           std::span<const Digest> proof) noexcept;
bool verify_consistency_path(std::uint64_t old_size, const Digest& old_root, std::uint64_t new_size,
                             const Digest& new_root, std::span<const Digest> proof) noexcept;

}  // namespace seal
