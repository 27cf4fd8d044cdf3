/*
 * Decides whether one cosignature on one checkpoint confirms one row of the witness log. confirm()
 * leads: it opens the note with the log's key, hands the text that came out to verify_cosignature,
 * then ties the checkpoint's root to the caller's own tree and the row to that root through
 * verify_inclusion. A failed test is thrown as NoteRefused with a field name, and later tests rely
 * on earlier ones having passed.
 */
#include "seal/evidence/cosignature.h"

#include "seal/evidence/log_checkpoint.h"
#include "seal/tree/hash_tree.h"
#include "seal/tree/proofs.h"

namespace seal {
namespace {

std::string id_hex(const std::array<std::uint8_t, 4>& id) { return to_hex(id.data(), id.size()); }

}  // namespace

std::string cosignature_message(std::uint64_t time, std::string_view text) {
  return "cosignature/v1\ntime " + std::to_string(time) + "\n" + std::string(text);
}

std::pair<NoteKey, std::uint64_t> verify_cosignature(std::string_view line, std::string_view text,
                                                     const std::vector<NoteKey>& cosigners) {
  const SignatureLine s = parse_signature_line(line, "cosignature");
  const NoteKey* key = nullptr;
  for (const NoteKey& v : cosigners)
    if (v.name == s.name && v.key_id == s.key_id) {
      key = &v;
      break;
    }
  if (!key)
    throw NoteRefused("cosigner", s.name + " with key ID " + id_hex(s.key_id) + " is not on the sealed witnesses list");
  // 72 bytes are 8 of time and 64 of Ed25519 signature. The length test must stay ahead of the
  // loop and substr(8) below, which read those positions without further checks.
  if (key->type != COSIGNATURE_ED25519 || s.signature.size() != 72)
    throw NoteRefused("cosignature", "is not a timestamped Ed25519 checkpoint cosignature");
  std::uint64_t time = 0;
  // The time is big-endian: six zero bytes, then 01 02, give 258. The cast to uint8_t keeps a byte
  // of 0x80 or more from being sign-extended where char is signed.
  for (int i = 0; i < 8; ++i) time = (time << 8) | static_cast<std::uint8_t>(s.signature[i]);
  if (!verifier_check(*key, cosignature_message(time, text), std::string_view(s.signature).substr(8)))
    throw NoteRefused("cosignature", "the cosignature by " + s.name + " does not verify over this checkpoint");
  return {*key, time};
}

bool verify_inclusion(std::int64_t index, std::int64_t size, const Digest& leaf, const std::vector<Digest>& proof,
                      const Digest& root) noexcept {
  // Tested before the casts below, which would turn an index of -1 into a huge unsigned number.
  if (index < 0 || size <= 0) return false;
  return verify_inclusion_path(leaf, static_cast<std::uint64_t>(index), static_cast<std::uint64_t>(size), root, proof);
}

Confirmation confirm(std::string_view checkpoint_note, std::string_view cosignature_line,
                     const std::vector<NoteKey>& cosigners, const NoteKey& log_key, std::string_view leaf,
                     std::int64_t index, const std::optional<std::vector<Digest>>& proof,
                     const std::optional<Digest>& root_here, std::int64_t now) {
  NoteVerified note;
  try {
    note = verify_note(checkpoint_note, {log_key});
  } catch (const NoteRefused& e) {
    throw NoteRefused("checkpoint.signature", e.reason);
  }
  const CheckpointRead checkpoint = parse_checkpoint(note.text);
  if (checkpoint.origin != log_key.name)
    throw NoteRefused("checkpoint.origin", "is " + checkpoint.origin + ", not " + log_key.name);
  const auto [cosigner, time] = verify_cosignature(cosignature_line, note.text, cosigners);
  // Compared without overflow: a time far in the future is as refused as one just past the limit.
  const std::uint64_t clock = now < 0 ? 0 : static_cast<std::uint64_t>(now);
  // At clock 1000 a time of 1600 passes and 1601 is refused. The first comparison keeps the
  // subtraction from wrapping for times in the past, which have no limit here.
  if (time > clock && time - clock > FUTURE_SECONDS)
    throw NoteRefused("cosignature.time",
                      "is " + std::to_string(time - clock) + " seconds ahead of the gate's clock, more than 600");
  const std::string size = std::to_string(checkpoint.size);
  if (index < 0 || checkpoint.size <= static_cast<std::uint64_t>(index))
    throw NoteRefused("checkpoint.size", "the checkpoint holds " + size +
                                             " leaves, so it does not reach the row at place " + std::to_string(index));
  Digest root{};
  std::copy(checkpoint.root.begin(), checkpoint.root.end(), root.begin());
  // An absent root_here is refused like a differing one; check_cosigned leaves it empty when the
  // checkpoint covers more leaves than the export holds.
  if (!root_here || *root_here != root)
    throw NoteRefused("checkpoint.root", "is not the root of the witness's own rows at size " + size);
  if (!proof) throw NoteRefused("inclusion_proof", "is missing");
  if (!verify_inclusion(index, static_cast<std::int64_t>(checkpoint.size), leaf_bytes(leaf), *proof, root))
    throw NoteRefused("inclusion_proof",
                      "does not show the row at place " + std::to_string(index) + " under the checkpoint's root");
  return Confirmation{index, id_hex(cosigner.key_id), cosigner.name, cosigner.public_key, time, checkpoint.size, 0};
}

}  // namespace seal
