/*
 * Reads, writes and checks signed notes: a text, a blank line, then signature lines that each
 * carry a key name, a short key ID and a signature. Verifier keys are parsed first and then
 * matched to signature lines by name and key ID together. Checkpoints are a stricter kind of note
 * text, with an origin, a size, a root and at most one adoption line, and cosignatures add a
 * timestamp to what is signed. Parsers accept one spelling only, so that the bytes checked are the
 * bytes the signer meant; bad input throws NoteError.
 */
#include "witness/lib/keys/note.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "witness/lib/core/utf8.h"
#include "witness/lib/keys/evp_handles.h"

namespace witness::note {

namespace {

using detail::MdCtx;
using detail::Pkey;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kDash = "\xE2\x80\x94 ";  // U+2014 and a space
constexpr std::string_view kNameSize = "a key name is 1 to 255 bytes";
constexpr std::string_view kNameChars = "a key name holds no space, plus sign or control character";
constexpr std::string_view kNotAdoption =
    "has an extension line that is not an adoption line, the only one this witness reads";
constexpr std::string_view kNoMlDsa =
    "an ML-DSA-44 key cannot be checked on this system: the OpenSSL library in use provides no ML-DSA-44";

// The inverse of kAlphabet. The padding sign "=" also gives -1, so unb64 has to deal with padding
// before and apart from this.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Unicode white space as Python's str.isspace sees it, above U+0020 (the controls below
// it are refused on their own).
bool is_unicode_space(char32_t c) {
  return c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole number in decimal: "0", or 1 to max_digits digits with no leading zero.
std::optional<std::uint64_t> decimal(std::string_view text, std::size_t max_digits) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  // Twenty digits can go past 64 bits, as 99999999999999999999 does, so the sum is kept in 128
  // bits and compared with the limit once at the end.
  unsigned __int128 v = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

// Checks only the shape, not the calendar: "2026-99-99T99:99:99Z" passes. The "d" in the pattern
// stands for any digit, and every other character must match itself.
bool is_time_form(std::string_view t) {
  if (t.size() != 20) return false;
  static constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:ddZ";
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (pattern[i] == 'd' ? !is_digit(t[i]) : t[i] != pattern[i]) return false;
  }
  return true;
}

// The adoption's name: 1 to 200 printable ASCII characters, no blank at either end.
bool is_adopter(std::string_view by) {
  if (by.empty() || by.size() > 200 || by.front() == ' ' || by.back() == ' ') return false;
  for (char c : by) {
    // Bytes above 0x7F are refused whether char is signed or not: they are either negative, and so
    // below 0x20, or above 0x7E.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Writes the most significant byte first; 258 becomes six zero bytes, then 1, then 2.
void append_be64(Bytes& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Reads exactly eight bytes and does not check the length; verify_cosignature makes sure of at
// least nine before it calls this.
std::uint64_t read_be64(ByteView b) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = v << 8 | b[i];
  return v;
}

std::string hex8(ByteView id) { return to_hex(id); }

// Gives false for a key that does not load as well as for a bad signature. The caller asks
// mldsa_module first, so that a system without the algorithm is not reported as a failed
// signature.
bool mldsa_verify(ByteView public_key, ByteView message, ByteView signature) {
  Pkey pkey(EVP_PKEY_new_raw_public_key_ex(nullptr, "ML-DSA-44", nullptr, public_key.data(), public_key.size()));
  if (!pkey) return false;
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, pkey.get(), nullptr) != 1) {
    return false;
  }
  static const unsigned char kEmpty = 0;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.empty() ? &kEmpty : message.data(),
                          message.size()) == 1;
}

// The signature line of a cosignature: the key ID, the time and the signature.
std::string cosignature_line(std::string_view name, std::uint8_t kind, ByteView public_key, std::uint64_t timestamp,
                             ByteView signature) {
  // The order of key ID, eight-byte time and signature is what verify_cosignature takes apart
  // again, so the two must change together.
  Bytes body = key_id(name, kind, public_key);
  append_be64(body, timestamp);
  body.insert(body.end(), signature.begin(), signature.end());
  return signature_line(name, body);
}

}  // namespace

// Three bytes become four characters. A last group of one byte gives two characters and "==", and
// one of two bytes gives three characters and "=": the single byte 0x4D becomes "TQ==".
std::string b64(ByteView data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    unsigned v = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[v >> shift & 63]);
  }
  std::size_t rest = data.size() - i;
  if (rest > 0) {
    unsigned v = unsigned(data[i]) << 16 | (rest == 2 ? unsigned(data[i + 1]) << 8 : 0U);
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    out.push_back(rest == 2 ? kAlphabet[v >> 6 & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Strict decoding: the length must be a multiple of four, and the result is encoded again and
// compared with the input. "TQ==" gives the byte 0x4D, while "TR==" would give the same byte with
// spare bits set and is refused. Empty text gives empty bytes, so callers check the length they
// need.
Bytes unb64(std::string_view text, std::string_view field) {
  const NoteError not_base64(std::string(field), "is not base64");
  if (text.size() % 4 != 0) throw not_base64;
  std::size_t pad = 0;
  while (pad < text.size() && pad < 3 && text[text.size() - 1 - pad] == '=') ++pad;
  // The count above runs to three, one more than base64 allows, so that text with too much padding
  // is caught here.
  if (pad > 2) throw not_base64;
  // Covers everything before the padding; an "=" in the middle has no sextet value and is refused
  // here.
  for (std::size_t i = 0; i + pad < text.size(); ++i) {
    if (sextet(text[i]) < 0) throw not_base64;
  }
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  // Padding counts as zero bits, so every group yields three bytes, and the surplus ones are cut
  // off after the loop.
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      v = v << 6 | (c == '=' ? 0U : unsigned(sextet(c)));
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  // One padding sign stands for one surplus byte: "TQ==" decodes to three bytes and keeps one.
  out.resize(out.size() - pad);
  // Set spare bits under the padding would give a second spelling of the same bytes.
  if (b64(out) != text) throw NoteError(std::string(field), "is not the canonical base64 spelling");
  return out;
}

// The limit counts bytes, not characters, so a name in a non-Latin script reaches it sooner. Text
// that is not valid UTF-8 is refused with the same message as a wrong size. The plus sign and
// spaces are barred because they separate the fields of verifier keys and signature lines.
void check_key_name(std::string_view name, std::string_view field) {
  std::u32string points;
  if (name.empty() || name.size() > 255 || !detail::is_strict_utf8(name) || !detail::decode_code_points(name, points)) {
    throw NoteError(std::string(field), std::string(kNameSize));
  }
  for (char32_t c : points) {
    if (c < 0x20 || c == '+' || is_unicode_space(c)) throw NoteError(std::string(field), std::string(kNameChars));
  }
}

// The ID is the start of a SHA-256 over name, newline, type byte and key, so the same key under
// another name or type has another ID. Inside this namespace the name hides witness::key_id, which
// hashes the key alone and gives the full hex.
Bytes key_id(std::string_view name, std::uint8_t kind, ByteView public_key) {
  Bytes message(name.begin(), name.end());
  message.push_back('\n');
  message.push_back(kind);
  message.insert(message.end(), public_key.begin(), public_key.end());
  // The digest comes as lower-case hex and is turned back into bytes, so the optional is filled
  // and can be read without a check.
  Bytes digest = *from_lower_hex(sha256_hex(message));
  digest.resize(KEY_ID_LEN);
  return digest;
}

// The type byte goes inside the base64, in front of the key; parse_vkey splits it off again.
std::string Verifier::text() const {
  Bytes typed{kind};
  typed.insert(typed.end(), public_key.begin(), public_key.end());
  return name + "+" + hex8(id) + "+" + b64(typed);
}

std::string vkey(std::string_view name, ByteView public_key, std::uint8_t kind) {
  check_key_name(name, "name");
  Verifier v{std::string(name), kind, Bytes(public_key.begin(), public_key.end()), key_id(name, kind, public_key)};
  return v.text();
}

// Checks every part of a verifier key against the others: the type decides the key length, and
// name, type and key together must give the stated ID. A mistyped name or ID is therefore caught
// here and not later as a signature that fails to match.
Verifier parse_vkey(std::string_view text, std::string_view field) {
  const std::string f(field);
  // Only the first two plus signs separate fields. Base64 may itself contain a plus, so everything
  // after the second one belongs to the key.
  std::size_t first = text.find('+');
  std::size_t second = first == std::string_view::npos ? first : text.find('+', first + 1);
  if (second == std::string_view::npos) {
    throw NoteError(f, "a verifier key is a name, a key ID and a key, joined by plus signs");
  }
  std::string_view name = text.substr(0, first);
  std::string_view id_hex = text.substr(first + 1, second - first - 1);
  std::string_view key_b64 = text.substr(second + 1);
  check_key_name(name, field);
  std::optional<Bytes> id = id_hex.size() == 8 ? from_lower_hex(id_hex) : std::nullopt;
  if (!id) throw NoteError(f, "the key ID is 8 lower case hex characters");
  Bytes typed = unb64(key_b64, field);
  // The empty test comes first because the type is read from the first byte.
  if (typed.empty() || (typed[0] != ED25519 && typed[0] != COSIGNATURE_ED25519 && typed[0] != COSIGNATURE_MLDSA44)) {
    throw NoteError(f, "the key type is not one this witness reads: 0x01, 0x04 or 0x06");
  }
  std::uint8_t kind = typed[0];
  Bytes key(typed.begin() + 1, typed.end());
  std::size_t want = kind == COSIGNATURE_MLDSA44 ? MLDSA44_PUBLIC_KEY_LEN : PUBLIC_KEY_LEN;
  if (key.size() != want) throw NoteError(f, "the public key has the wrong length for its type");
  Bytes computed = key_id(name, kind, key);
  if (computed != *id) throw NoteError(f, "the key ID is not the one the name, type and key give");
  return Verifier{std::string(name), kind, std::move(key), std::move(computed)};
}

// Reads one verifier key a line. Blank lines and lines starting with "#" are skipped but still
// counted, so the number in an error is the line's true place in the text.
std::vector<Verifier> read_vkeys(std::string_view text, std::string_view field) {
  std::vector<Verifier> out;
  std::size_t number = 0;
  std::size_t start = 0;
  // The comparison lets the last line be read without a newline: end becomes the text's size and
  // start then passes it. After a final newline one more empty line is seen and skipped.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // Trimmed of ASCII white space at both ends (a verifier key holds none).
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!line.empty() && space(line.front())) line.remove_prefix(1);
    while (!line.empty() && space(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    Verifier v;
    // The parser knows nothing of line numbers, so its reason is caught and thrown again with the
    // number in front.
    try {
      v = parse_vkey(line, field);
    } catch (const NoteError& e) {
      throw NoteError(std::string(field), "line " + std::to_string(number) + ": " + e.reason());
    }
    // With repeats of name and ID refused, a list read here gives one match at most when a
    // signature is looked up.
    for (const Verifier& earlier : out) {
      if (earlier.name == v.name && earlier.id == v.id) {
        throw NoteError(std::string(field),
                        "line " + std::to_string(number) + " names a key that an earlier line names");
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::string signature_line(std::string_view name, ByteView signature) {
  std::string line(kDash);
  line += name;
  line += ' ';
  line += b64(signature);
  line += '\n';
  return line;
}

// Accepts the line with or without its final newline. Name and signature are split at the first
// space, which is unambiguous because a key name cannot hold one.
SignatureLine parse_signature_line(std::string_view line, std::string_view field) {
  const std::string f(field);
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.starts_with(kDash)) throw NoteError(f, "a signature line starts with the long dash and a space");
  line.remove_prefix(kDash.size());
  if (!detail::is_strict_utf8(line)) throw NoteError(f, "is not UTF-8");
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) throw NoteError(f, "a signature line is a key name, a space and a signature");
  std::string_view name = line.substr(0, space);
  check_key_name(name, field);
  Bytes all = unb64(line.substr(space + 1), field);
  // Demands at least one byte after the key ID; whether the signature has the right length is left
  // to the check against its key.
  if (all.size() < KEY_ID_LEN + 1) throw NoteError(f, "a signature holds a 4 byte key ID and a signature");
  return SignatureLine{std::string(name), Bytes(all.begin(), all.begin() + KEY_ID_LEN),
                       Bytes(all.begin() + KEY_ID_LEN, all.end())};
}

// Splits a note into signed text and signature lines without checking any signature. Size,
// encoding and control characters are tested over the whole input first, so the later steps work
// on bounded, valid UTF-8.
Note parse_note(std::string_view data) {
  auto refuse = [](const char* reason) { return NoteError("note", reason); };
  if (data.size() > MAX_NOTE_BYTES) throw refuse("is not a note of at most 1048576 bytes");
  if (!detail::is_strict_utf8(data)) throw refuse("is not UTF-8");
  for (char c : data) {
    // The cast keeps the bytes of multi-byte characters from looking negative and being taken for
    // controls where char is signed.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') throw refuse("holds a control character other than newline");
  }
  if (data.empty() || data.back() != '\n') throw refuse("does not end in a newline");
  // The last blank line is the divider, so the text itself may contain blank lines.
  std::size_t split = data.rfind("\n\n");
  if (split == std::string_view::npos) throw refuse("has no blank line before its signatures");
  Note note;
  // The text keeps its own final newline, because that newline is part of what was signed. In "a"
  // followed by two newlines, split is 1 and the text is "a" with one newline.
  note.text = std::string(data.substr(0, split + 1));
  std::string_view block = data.substr(split + 2);
  std::vector<std::string_view> lines;
  while (!block.empty()) {
    std::size_t end = block.find('\n');  // the block ends in a newline
    lines.push_back(block.substr(0, end + 1));
    block.remove_prefix(end + 1);
    // The limit is applied while lines are collected, before the first of them is decoded.
    if (lines.size() > MAX_SIGNATURES) throw refuse("has more than 64 signature lines");
  }
  if (lines.empty()) throw refuse("has no signature line");
  for (std::string_view line : lines) note.signatures.push_back(parse_signature_line(line, "signature"));
  return note;
}

// Signs the text with its final newline, but without the blank line added after it, which matches
// what parse_note hands back as the text.
std::string sign_note(std::string_view text, std::string_view name, const PrivateKey& key) {
  if (text.empty() || text.back() != '\n') throw NoteError("note", "does not end in a newline");
  check_key_name(name, "name");
  Bytes body = key_id(name, ED25519, public_bytes(key));
  Bytes sig = sign(key, text);
  body.insert(body.end(), sig.begin(), sig.end());
  std::string out(text);
  out += '\n';
  out += signature_line(name, body);
  return out;
}

// Signatures from unknown keys are passed over, but one that matches a known key and fails refuses
// the whole note, even if others are good. At least one known key must have signed.
VerifiedNote verify_note(std::string_view data, const std::vector<Verifier>& verifiers) {
  Note note = parse_note(data);
  VerifiedNote out{note.text, {}};
  for (const SignatureLine& s : note.signatures) {
    // A later verifier with the same name and key ID replaces an earlier one.
    const Verifier* match = nullptr;
    for (const Verifier& v : verifiers) {
      if (v.name == s.name && v.id == s.key_id) match = &v;
    }
    if (match == nullptr) continue;
    // A matching verifier of a cosignature type is refused too, since its signatures cover a
    // different message from the bare text.
    if (match->kind != ED25519 || !verify(match->public_key, note.text, s.signature)) {
      throw NoteError("signature", "the signature by " + s.name + " does not verify");
    }
    out.names.push_back(s.name);
  }
  if (out.names.empty()) throw NoteError("signature", "no signature from a known key is on the note");
  return out;
}

std::string adoption_line(std::uint64_t size, ByteView root, std::string_view at, std::string_view by) {
  // The largest size here has 19 digits, the same limit parse_adoption_line sets, so a line
  // written here can be read back.
  if (root.size() != 32 || !is_time_form(at) || !is_adopter(by) || size > 9999999999999999999ULL) {
    throw NoteError("adoption", "cannot be written as an adoption line");
  }
  return "adopted at size " + std::to_string(size) + ", root " + b64(root) + ", at " + std::string(at) + ", by " +
         std::string(by);
}

// Walks the line from left to right, cutting off each part once it is checked. Wrong wording or
// shape gives one and the same error, built up front.
Adoption parse_adoption_line(std::string_view line) {
  const NoteError not_adoption("checkpoint", std::string(kNotAdoption));
  constexpr std::string_view kStart = "adopted at size ";
  if (!line.starts_with(kStart)) throw not_adoption;
  line.remove_prefix(kStart.size());
  std::size_t comma = line.find(", root ");
  if (comma == std::string_view::npos) throw not_adoption;
  std::optional<std::uint64_t> size = decimal(line.substr(0, comma), 19);
  if (!size) throw not_adoption;
  // Seven is the length of ", root "; the later steps of five are the lengths of ", at " and ", by
  // ".
  line.remove_prefix(comma + 7);
  // 43 base64 characters and "=".
  if (line.size() < 44 || line[43] != '=') throw not_adoption;
  // Forty-three characters and one "=" decode to exactly 32 bytes, the size of a root.
  std::string_view root_text = line.substr(0, 44);
  for (std::size_t i = 0; i < 43; ++i) {
    if (sextet(root_text[i]) < 0) throw not_adoption;
  }
  line.remove_prefix(44);
  if (!line.starts_with(", at ")) throw not_adoption;
  line.remove_prefix(5);
  if (line.size() < 20 || !is_time_form(line.substr(0, 20))) throw not_adoption;
  std::string_view at = line.substr(0, 20);
  line.remove_prefix(20);
  if (!line.starts_with(", by ")) throw not_adoption;
  line.remove_prefix(5);
  // The name is all that remains of the line, so it may hold commas or even the words ", by ".
  if (!is_adopter(line)) throw not_adoption;
  Bytes root = unb64(root_text, "checkpoint");
  if (root.size() != 32) throw NoteError("checkpoint", "the adoption line's root is not 32 bytes");
  return Adoption{*size, std::move(root), std::string(at), std::string(line)};
}

std::string checkpoint_text(std::string_view origin, std::uint64_t size, ByteView root,
                            std::optional<std::string_view> extension) {
  std::string text(origin);
  text += '\n';
  text += std::to_string(size);
  text += '\n';
  text += b64(root);
  text += '\n';
  if (extension) {
    // Called only for its refusal; the parsed result is dropped, and the line is then added as
    // given.
    parse_adoption_line(*extension);
    text += *extension;
    text += '\n';
  }
  return text;
}

// Text that ends in a newline leaves an empty last piece, so three lines give four pieces and an
// added adoption line gives five. A missing final newline shows up as a last piece that is not
// empty.
Checkpoint parse_checkpoint(std::string_view text) {
  if (!detail::is_strict_utf8(text)) throw NoteError("checkpoint", "is not UTF-8");
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.size() < 4 || !pieces.back().empty()) {
    throw NoteError("checkpoint", "the text is an origin, a size and a root, each on its own line");
  }
  if (pieces.size() > 5) {
    throw NoteError("checkpoint",
                    "has more than one extension line; this witness writes one at most, the adoption line");
  }
  std::optional<Adoption> adoption;
  // The extension is parsed before origin, size and root, so when several lines are bad its error
  // is the one reported.
  if (pieces.size() == 5) adoption = parse_adoption_line(pieces[3]);
  check_key_name(pieces[0], "checkpoint.origin");
  std::optional<std::uint64_t> size = decimal(pieces[1], 20);
  // Twenty digits are let through by decimal, but the size must also be below 2^63, so
  // 9223372036854775807 is the largest accepted.
  if (!size || *size >= (1ULL << 63)) {
    throw NoteError("checkpoint.size", "is a whole number in decimal with no leading zero");
  }
  Bytes root = unb64(pieces[2], "checkpoint.root");
  if (root.size() != 32) throw NoteError("checkpoint.root", "is 32 bytes");
  // An adoption has to lie strictly before the checkpoint that carries it: size 10 may name an
  // adoption at 9, but not at 10.
  if (adoption && adoption->size >= *size) {
    throw NoteError("checkpoint", "the adoption line names a size that is not below the checkpoint's own");
  }
  return Checkpoint{std::string(pieces[0]), *size, std::move(root)};
}

std::optional<std::string> checkpoint_extension(std::string_view text) {
  // Run for its checks: once it returns, the text is known to have three or four full lines, so
  // the searches below all find their newline.
  parse_checkpoint(text);
  // Four lines: the fourth ends just before the final newline.
  std::size_t n1 = text.find('\n');
  std::size_t n2 = text.find('\n', n1 + 1);
  std::size_t n3 = text.find('\n', n2 + 1);
  if (n3 + 1 == text.size()) return std::nullopt;
  // Drops the three leading lines and the final newline, leaving the adoption line alone.
  return std::string(text.substr(n3 + 1, text.size() - n3 - 2));
}

// The time is inside the signed bytes, so a cosignature cannot be given another time without
// failing the check.
std::string cosignature_message(std::uint64_t timestamp, std::string_view text) {
  std::string out = "cosignature/v1\ntime " + std::to_string(timestamp) + "\n";
  out += text;
  return out;
}

// Builds the bytes an ML-DSA-44 cosignature covers: label, name, time, origin, the numbers zero
// and size, then root. Name and origin each follow a one-byte length, so their borders stay clear
// without a separator.
Bytes cosigned_subtree(std::string_view name, std::uint64_t timestamp, std::string_view origin, std::uint64_t size,
                       ByteView root) {
  // A longer name would not fit its length byte. Callers have already checked both names, so
  // getting here is a programming error and not bad input.
  if (name.size() > 255 || origin.size() > 255) throw std::logic_error("a key name or origin longer than 255 bytes");
  // The explicit length of 12 keeps the zero byte at the end, which a plain string literal
  // conversion would cut off.
  static constexpr std::string_view kLabel("subtree/v1\n\0", 12);
  Bytes out(kLabel.begin(), kLabel.end());
  out.push_back(static_cast<std::uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  append_be64(out, timestamp);
  out.push_back(static_cast<std::uint8_t>(origin.size()));
  out.insert(out.end(), origin.begin(), origin.end());
  append_be64(out, 0);
  append_be64(out, size);
  out.insert(out.end(), root.begin(), root.end());
  return out;
}

// Asks OpenSSL at run time, since the algorithm depends on the library that is loaded; the fetched
// handle is only a probe and is freed at once.
bool mldsa_module() {
  EVP_SIGNATURE* sig = EVP_SIGNATURE_fetch(nullptr, "ML-DSA-44", nullptr);
  if (sig == nullptr) return false;
  EVP_SIGNATURE_free(sig);
  return true;
}

MlDsaKey MlDsaKey::generate() {
  // Asked first so that a system without the algorithm gets a message that says so, and not the
  // general OpenSSL failure below.
  if (!mldsa_module()) throw NoteError("vkey", std::string(kNoMlDsa));
  EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ML-DSA-44");
  if (pkey == nullptr) throw std::runtime_error("OpenSSL could not make an ML-DSA-44 key");
  return MlDsaKey(pkey);
}

// The new object shares the key and takes its own reference, to balance the free in its
// destructor.
MlDsaKey::MlDsaKey(const MlDsaKey& other) : pkey_(other.pkey_) { EVP_PKEY_up_ref(pkey_); }

MlDsaKey& MlDsaKey::operator=(MlDsaKey other) noexcept {
  std::swap(pkey_, other.pkey_);
  return *this;
}

MlDsaKey::~MlDsaKey() { EVP_PKEY_free(pkey_); }

Bytes public_key(const PrivateKey& key) { return public_bytes(key); }

Bytes public_key(const MlDsaKey& key) {
  Bytes pub(MLDSA44_PUBLIC_KEY_LEN);
  std::size_t len = pub.size();
  if (EVP_PKEY_get_raw_public_key(key.native(), pub.data(), &len) != 1 || len != MLDSA44_PUBLIC_KEY_LEN) {
    throw std::runtime_error("OpenSSL could not give the ML-DSA-44 public key");
  }
  return pub;
}

std::string cosign(const PrivateKey& key, std::string_view name, std::uint64_t timestamp, std::string_view text,
                   std::uint8_t kind) {
  // An Ed25519 key cannot make this type. A system without ML-DSA-44 is told that first; otherwise
  // the caller learns that the key is of the wrong kind.
  if (kind == COSIGNATURE_MLDSA44) {
    if (!mldsa_module()) throw NoteError("vkey", std::string(kNoMlDsa));
    throw Refused("an ML-DSA-44 cosignature is made with an ML-DSA-44 key, not an Ed25519 one");
  }
  if (kind != COSIGNATURE_ED25519) throw Refused("type " + std::to_string(kind) + " is not a cosignature type");
  check_key_name(name, "name");
  Bytes sig = sign(key, cosignature_message(timestamp, text));
  return cosignature_line(name, kind, public_bytes(key), timestamp, sig);
}

std::string cosign(const MlDsaKey& key, std::string_view name, std::uint64_t timestamp, std::string_view text) {
  if (!mldsa_module()) throw NoteError("vkey", std::string(kNoMlDsa));
  check_key_name(name, "name");
  // Unlike the Ed25519 form, which signs the text as given, this one parses the checkpoint and
  // signs only its origin, size and root. Text that is not a checkpoint is therefore refused
  // before signing.
  Checkpoint cp = parse_checkpoint(text);
  Bytes message = cosigned_subtree(name, timestamp, cp.origin, cp.size, cp.root);
  MdCtx ctx(EVP_MD_CTX_new());
  std::size_t len = 0;
  // The first signing call passes no buffer and only asks how much room is needed; the second one,
  // further down, makes the signature.
  if (!ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.native(), nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, message.data(), message.size()) != 1) {
    throw std::runtime_error("OpenSSL could not make an ML-DSA-44 signature");
  }
  Bytes sig(len);
  if (EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1) {
    throw std::runtime_error("OpenSSL could not make an ML-DSA-44 signature");
  }
  // The second call may report fewer bytes than the room asked for, so the buffer is cut to what
  // was written.
  sig.resize(len);
  return cosignature_line(name, COSIGNATURE_MLDSA44, public_key(key), timestamp, sig);
}

// Throws when ML-DSA-44 is not available, so that "cannot be checked" is kept apart from false,
// which means the check failed.
bool verifier_accepts(const Verifier& verifier, ByteView message, ByteView signature) {
  if (verifier.kind == COSIGNATURE_MLDSA44) {
    if (!mldsa_module()) throw NoteError("vkey", std::string(kNoMlDsa));
    return mldsa_verify(verifier.public_key, message, signature);
  }
  return verify(verifier.public_key, message, signature);
}

// Finds the cosigner by name and key ID, rebuilds the message for that key's type and checks the
// signature over it. Here a cosigner missing from the list is an error, whereas verify_note passes
// over unknown signers.
CheckedCosignature verify_cosignature(std::string_view line, std::string_view text,
                                      const std::vector<Verifier>& verifiers) {
  SignatureLine s = parse_signature_line(line, "cosignature");
  const Verifier* match = nullptr;
  for (const Verifier& v : verifiers) {
    if (v.name == s.name && v.id == s.key_id) {
      match = &v;
      break;
    }
  }
  if (match == nullptr) {
    throw NoteError("cosigner", s.name + " with key ID " + hex8(s.key_id) + " is not on the list of cosigners");
  }
  // Nine bytes are the eight of the timestamp and at least one of signature; the reads below rely
  // on this.
  if ((match->kind != COSIGNATURE_ED25519 && match->kind != COSIGNATURE_MLDSA44) || s.signature.size() < 9) {
    throw NoteError("cosignature", "is not a timestamped checkpoint cosignature");
  }
  std::uint64_t timestamp = read_be64(s.signature);
  ByteView signature = ByteView(s.signature).subspan(8);
  Bytes message;
  // The type comes from the matched verifier, not from the line, so the line cannot choose how it
  // is checked.
  if (match->kind == COSIGNATURE_ED25519) {
    std::string m = cosignature_message(timestamp, text);
    message.assign(m.begin(), m.end());
  } else {
    Checkpoint cp = parse_checkpoint(text);
    message = cosigned_subtree(s.name, timestamp, cp.origin, cp.size, cp.root);
  }
  if (!verifier_accepts(*match, message, signature)) {
    throw NoteError("cosignature", "the cosignature by " + s.name + " does not verify over this checkpoint");
  }
  return CheckedCosignature{*match, timestamp};
}

}  // namespace witness::note
