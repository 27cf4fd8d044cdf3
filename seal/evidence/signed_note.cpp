/*
 * Reads, writes and verifies signed notes, in which each signature line ties a key name and a 4
 * byte key ID to signature bytes. verify_note has parse_note split the data and pass each trailing
 * line to parse_signature_line, then matches the results against the caller's keys. Malformed
 * input and failed signatures throw NoteRefused rather than return a partial result. The functions
 * share no state.
 */
#include "seal/evidence/signed_note.h"

#include "seal/contract/ed25519.h"
#include "seal/core/sha256.h"
#include "seal/core/utf8.h"

namespace seal {
namespace {

constexpr std::string_view EM_DASH_SPACE = "\xE2\x80\x94 ";

// Reads bytes 0 to 3 unchecked, so a caller must first make sure they are there, as the size test
// in parse_signature_line does.
std::array<std::uint8_t, 4> id_of(std::string_view bytes) {
  return {std::uint8_t(bytes[0]), std::uint8_t(bytes[1]), std::uint8_t(bytes[2]), std::uint8_t(bytes[3])};
}

}  // namespace

bool verifier_check(const NoteKey& key, std::string_view message, std::string_view signature) noexcept {
  if (key.type != ED25519 && key.type != COSIGNATURE_ED25519) return false;
  return ed25519::verify(key.public_key, message, signature);
}

NoteKey make_verifier(std::string name, std::uint8_t type, std::string public_key) {
  NoteKey v;
  v.name = std::move(name);
  v.type = type;
  v.public_key = std::move(public_key);
  // The key ID is computed from the name, type and key, so it comes after those three and before
  // the text, which spells it in hex.
  v.key_id = note_key_id(v.name, v.type, v.public_key);
  v.text = v.name + "+" + to_hex(v.key_id.data(), v.key_id.size()) + "+" +
           b64(std::string(1, static_cast<char>(type)) + v.public_key);
  return v;
}

std::string signature_line(std::string_view name, std::string_view id_and_signature) {
  return std::string(EM_DASH_SPACE) + std::string(name) + " " + b64(id_and_signature) + "\n";
}

SignatureLine parse_signature_line(std::string_view line, const std::string& field) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (line.substr(0, EM_DASH_SPACE.size()) != EM_DASH_SPACE)
    throw NoteRefused(field, "a signature line starts with the long dash and a space");
  line.remove_prefix(EM_DASH_SPACE.size());
  if (!is_strict_utf8(line)) throw NoteRefused(field, "is not UTF-8");
  // Splitting at the first space means a name can never hold one; any later space is left in the
  // part given to unb64.
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos)
    throw NoteRefused(field, "a signature line is a key name, a space and a signature");
  SignatureLine out;
  out.name = std::string(line.substr(0, space));
  check_key_name(out.name, field);
  const std::string bytes = unb64(line.substr(space + 1), field);
  // Five bytes is the least that leaves something after the key ID, and it keeps id_of in bounds.
  if (bytes.size() < 5) throw NoteRefused(field, "a signature holds a 4 byte key ID and a signature");
  out.key_id = id_of(bytes);
  out.signature = bytes.substr(4);
  return out;
}

Note parse_note(std::string_view data) {
  const std::string field = "note";
  if (data.size() > MAX_NOTE_BYTES) throw NoteRefused(field, "is not a note of at most 1048576 bytes");
  if (!is_strict_utf8(data)) throw NoteRefused(field, "is not UTF-8");
  for (unsigned char c : data)
    if (c < 0x20 && c != '\n') throw NoteRefused(field, "holds a control character other than newline");
  if (data.empty() || data.back() != '\n') throw NoteRefused(field, "does not end in a newline");
  // The last empty line divides, so the signed text may hold empty lines itself: "a\n\nb\n\n"
  // before the signatures gives the text "a\n\nb\n", whose final line feed is part of the signed
  // bytes.
  const std::size_t blank = data.rfind("\n\n");
  if (blank == std::string_view::npos) throw NoteRefused(field, "has no blank line before its signatures");
  Note note;
  note.text = std::string(data.substr(0, blank + 1));
  std::string_view rest = data.substr(blank + 2);
  std::vector<std::string_view> lines;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');  // rest ends in a line feed, so one is found
    lines.push_back(rest.substr(0, lf + 1));
    rest.remove_prefix(lf + 1);
    // Stops at the 65th line, which is enough for the count test below to refuse the note without
    // splitting the rest.
    if (lines.size() > MAX_SIGNATURES) break;
  }
  if (lines.empty()) throw NoteRefused(field, "has no signature line");
  if (lines.size() > MAX_SIGNATURES) throw NoteRefused(field, "has more than 64 signature lines");
  for (std::string_view line : lines) note.signatures.push_back(parse_signature_line(line));
  return note;
}

NoteVerified verify_note(std::string_view data, const std::vector<NoteKey>& verifiers) {
  Note note = parse_note(data);
  NoteVerified out{note.text, {}};
  for (const SignatureLine& s : note.signatures) {
    for (const NoteKey& v : verifiers) {
      // The first listed key that matches decides: a bad signature throws instead of trying
      // another key. A name is added once per signature line, so a key that signed twice appears
      // twice.
      if (v.name != s.name || v.key_id != s.key_id) continue;
      if (v.type != ED25519 || !verifier_check(v, note.text, s.signature))
        throw NoteRefused("signature", "the signature by " + s.name + " does not verify");
      out.names.push_back(s.name);
      break;
    }
  }
  if (out.names.empty()) throw NoteRefused("signature", "no signature from a known key is on the note");
  return out;
}

}  // namespace seal
