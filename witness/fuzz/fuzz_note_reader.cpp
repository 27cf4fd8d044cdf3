// The signed-note, checkpoint and verifier key readers on arbitrary bytes: nothing may
// crash, a refusal is always a NoteError, and what reads well writes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "witness/lib/keys/note.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace witness::note;
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  try {
    Note note = parse_note(raw);
    std::string again = note.text + "\n";
    for (const SignatureLine& s : note.signatures) {
      witness::Bytes body = s.key_id;
      body.insert(body.end(), s.signature.begin(), s.signature.end());
      again += signature_line(s.name, body);
    }
    if (again != raw) std::abort();
  } catch (const NoteError&) {
  }
  try {
    Checkpoint cp = parse_checkpoint(raw);
    std::optional<std::string> ext = checkpoint_extension(raw);
    if (checkpoint_text(cp.origin, cp.size, cp.root, ext) != raw) std::abort();
  } catch (const NoteError&) {
  }
  try {
    Verifier v = parse_vkey(raw);
    if (v.text() != raw) std::abort();
  } catch (const NoteError&) {
  }
  try {
    read_vkeys(raw);
  } catch (const NoteError&) {
  }
  return 0;
}
