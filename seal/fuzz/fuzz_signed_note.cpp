// Feeds arbitrary bytes to the readers of signed notes, signature lines, checkpoints,
// verifier keys and cosignatures. They refuse only with their own refusal, and what they
// accept is written back to the very bytes read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "seal/evidence/cosignature.h"
#include "seal/evidence/log_checkpoint.h"
#include "seal/evidence/signed_note.h"

namespace {

// A fixed key on the lists: the readers must try it, and fail, on whatever comes in.
const seal::NoteKey& listed(std::uint8_t type) {
  static const seal::NoteKey note = seal::make_verifier("witness.example/witness/v1", seal::ED25519,
                                                        seal::unb64("0EqyMnQrtKs6E2i9RhXk5tAiSrcaAWuvhSCjMsl3hzc="));
  static const seal::NoteKey cosigner = seal::make_verifier(
      "cosigner.example", seal::COSIGNATURE_ED25519, seal::unb64("oJql9HpnWYAv+VX43C0qFKXJnSO+l/hkEn/5ODRVpPA="));
  return type == seal::ED25519 ? note : cosigner;
}

template <class F>
void refused_only(F&& f) {
  try {
    f();
  } catch (const seal::NoteRefused&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  refused_only([&] {
    const seal::Note note = seal::parse_note(raw);
    std::string again = note.text + "\n";
    for (const auto& s : note.signatures)
      again += seal::signature_line(s.name, std::string(s.key_id.begin(), s.key_id.end()) + s.signature);
    if (again != raw) std::abort();
  });
  refused_only([&] { seal::verify_note(raw, {listed(seal::ED25519)}); });
  refused_only([&] {
    const seal::SignatureLine s = seal::parse_signature_line(raw);
    const std::string again = seal::signature_line(s.name, std::string(s.key_id.begin(), s.key_id.end()) + s.signature);
    if (again != raw && again != std::string(raw) + "\n") std::abort();
  });
  refused_only([&] {
    const seal::CheckpointRead c = seal::parse_checkpoint(raw);
    if (c.root.size() != seal::HASH_LEN || c.size >= (1ull << 63)) std::abort();
    if (std::count(raw.begin(), raw.end(), '\n') == 3 && seal::checkpoint_text(c.origin, c.size, c.root) != raw)
      std::abort();
  });
  refused_only([&] {
    const seal::NoteKey v = seal::parse_vkey(std::string(raw));
    if (v.text != std::string(raw) || seal::make_verifier(v.name, v.type, v.public_key).text != v.text) std::abort();
  });
  // The bytes as a cosignature line over a fixed checkpoint, and as a checkpoint the
  // cosignature line is checked over.
  const std::string text = "witness.example/witness/v1\n1\n" + std::string(43, 'A') + "=\n";
  refused_only([&] { seal::verify_cosignature(raw, text, {listed(seal::COSIGNATURE_ED25519)}); });
  refused_only([&] {
    seal::confirm(raw, raw, {listed(seal::COSIGNATURE_ED25519)}, listed(seal::ED25519), raw, 0, std::nullopt,
                  std::nullopt, 1700000000);
  });
  return 0;
}
