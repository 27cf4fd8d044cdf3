/*
 * Writes and strictly reads base64, and turns a verifier key's text into a NoteKey. parse_vkey
 * splits the text, then checks the name, the ID's form, the base64, the type, the length and the
 * strength of the key, and last recomputes the ID with note_key_id. A failed check throws
 * NoteKeyRefused under the caller's field. unb64 uses b64 to prove a spelling canonical, so
 * value_of and ALPHABET must agree.
 */
#include "seal/contract/note_key.h"

#include "seal/contract/ed25519.h"
#include "seal/core/sha256.h"

namespace seal {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of ALPHABET: 'a' gives 26 and '0' gives 52. The padding sign gives -1 like other
// outsiders, since unb64 deals with it first.
int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool is_hex8(std::string_view text) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

// The key-name rule: 1 to 255 bytes, no white space, plus sign or control character.
void check_key_name(std::string_view name, const std::string& field) {
  if (name.empty() || name.size() > 255) throw NoteKeyRefused(field, "a key name is 1 to 255 bytes");
  // Read as unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fall below 0x21.
  for (unsigned char c : name)
    if (c < 0x21 || c == '+') throw NoteKeyRefused(field, "a key name holds no space, plus sign or control character");
  // White space beyond ASCII: the no-break, line and paragraph separators and the other
  // Unicode spaces, found by their UTF-8 lead bytes.
  static const std::string_view spaces[] = {"\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\xa8",
                                            "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  for (auto s : spaces)
    if (name.find(s) != std::string_view::npos)
      throw NoteKeyRefused(field, "a key name holds no space, plus sign or control character");
  // U+2000 to U+200A share their first two bytes and differ only in the third, 0x80 to 0x8a.
  for (unsigned char third = 0x80; third <= 0x8a; ++third)
    if (name.find(std::string("\xe2\x80") + static_cast<char>(third)) != std::string_view::npos)
      throw NoteKeyRefused(field, "a key name holds no space, plus sign or control character");
}

std::string b64(std::string_view data) {
  std::string out;
  // Each group of 3 bytes, whole or partial, takes 4 characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8) | std::uint8_t(data[i + 2]);
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += ALPHABET[v & 63];
  }
  std::size_t left = data.size() - i;
  // One byte fills two characters, the second ending in four zero bits: 0x01 becomes AQ==.
  if (left == 1) {
    std::uint32_t v = std::uint8_t(data[i]) << 16;
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += "==";
  } else if (left == 2) {
    std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8);
    out += ALPHABET[v >> 18];
    out += ALPHABET[(v >> 12) & 63];
    out += ALPHABET[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string unb64(std::string_view text, const std::string& field) {
  // Empty text passes and gives no bytes; parse_vkey refuses that result itself.
  if (text.size() % 4 != 0) throw NoteKeyRefused(field, "is not base64");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding may stand only in the last two places of the last group. Once pad is above 0 a
      // letter is refused, so AB=C fails.
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad > 0 || (v[j] = value_of(c)) < 0) throw NoteKeyRefused(field, "is not base64");
    }
    std::uint32_t w = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>(w >> 16);
    if (pad < 2) out += static_cast<char>((w >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(w & 0xff);
  }
  // Writing the bytes again exposes spare bits that decoding drops. AR== gives the same byte 0x01
  // as AQ==, but b64 writes AQ==, so AR== is refused.
  if (b64(out) != text) throw NoteKeyRefused(field, "is not the one canonical base64 spelling");
  return out;
}

std::array<std::uint8_t, 4> note_key_id(std::string_view name, std::uint8_t type, std::string_view public_key) {
  Sha256 h;
  // The line feed marks where the name ends; a name that passed check_key_name cannot hold one.
  h.update(name).update("\n").update(&type, 1).update(public_key);
  Digest d = h.finish();
  return {d[0], d[1], d[2], d[3]};
}

NoteKey parse_vkey(const nlohmann::json& value, const std::string& field) {
  if (!value.is_string()) throw NoteKeyRefused(field, "a verifier key is text");
  const std::string& text = value.get_ref<const std::string&>();
  std::size_t p1 = text.find('+');
  // Only the first two plus signs separate. Later ones belong to the base64 part, whose alphabet
  // includes that sign.
  std::size_t p2 = p1 == std::string::npos ? std::string::npos : text.find('+', p1 + 1);
  if (p2 == std::string::npos)
    throw NoteKeyRefused(field, "a verifier key is a name, a key ID and a key, joined by plus signs");
  NoteKey v;
  v.text = text;
  v.name = text.substr(0, p1);
  check_key_name(v.name, field);
  std::string id_hex = text.substr(p1 + 1, p2 - p1 - 1);
  if (!is_hex8(id_hex)) throw NoteKeyRefused(field, "the key ID is 8 lower case hex characters");
  std::string raw = unb64(std::string_view(text).substr(p2 + 1), field);
  if (raw.empty() || (raw[0] != '\x01' && raw[0] != '\x04'))
    throw NoteKeyRefused(field, "the key type is not one this gate can check: 0x01 or 0x04 (Ed25519)");
  v.type = static_cast<std::uint8_t>(raw[0]);
  v.public_key = raw.substr(1);
  if (v.public_key.size() != 32) throw NoteKeyRefused(field, "the public key has the wrong length for its type");
  if (auto weak = ed25519::weak_key(v.public_key))
    throw NoteKeyRefused(field, "the public key is a weak key: " + *weak);
  const std::string written = from_hex(id_hex);
  for (std::size_t i = 0; i < v.key_id.size() && i < written.size(); ++i)
    v.key_id[i] = static_cast<std::uint8_t>(written[i]);
  // The ID must follow from the other parts, so a slip in the name, type or key shows up here.
  if (v.key_id != note_key_id(v.name, v.type, v.public_key))
    throw NoteKeyRefused(field, "the key ID is not the one the name, type and key give");
  return v;
}

}  // namespace seal
