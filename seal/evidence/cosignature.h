#pragma once
// Cosignatures (the public tlog-cosignature form, type 0x04) of the witness log's
// checkpoints, and when one may count as a confirmation of one row of that log: the witness
// signed the checkpoint, a listed cosigner cosigned it no later than 600 seconds past the
// checking clock, and the seal's own tree over the witness's rows gives the checkpoint's
// root and places the row under it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "seal/core/sha256.h"
#include "seal/evidence/signed_note.h"

namespace seal {

inline constexpr std::uint64_t FUTURE_SECONDS = 600;

// The bytes a type 0x04 cosignature signs for that time and checkpoint text.
std::string cosignature_message(std::uint64_t time, std::string_view text);

// The cosigner's key and the cosignature's time; NoteRefused naming "cosignature" or "cosigner".
std::pair<NoteKey, std::uint64_t> verify_cosignature(std::string_view line, std::string_view text,
                                                     const std::vector<NoteKey>& cosigners);

// RFC 9162's inclusion check; false for anything malformed.
bool verify_inclusion(std::int64_t index, std::int64_t size, const Digest& leaf, const std::vector<Digest>& proof,
                      const Digest& root) noexcept;

struct Confirmation {
  std::int64_t index = 0;  // the row's place among the witness log's leaves
  std::string key_id;      // 8 lower-case hex
  std::string name;
  std::string public_key;  // 32 raw bytes
  std::uint64_t time = 0;
  std::uint64_t tree_size = 0;
  std::int64_t witness_seq = 0;  // set by the export check
};

// One confirmation, or NoteRefused naming the field at fault, in a fixed order.
Confirmation confirm(std::string_view checkpoint_note, std::string_view cosignature_line,
                     const std::vector<NoteKey>& cosigners, const NoteKey& log_key, std::string_view leaf,
                     std::int64_t index, const std::optional<std::vector<Digest>>& proof,
                     const std::optional<Digest>& root_here, std::int64_t now);

}  // namespace seal
