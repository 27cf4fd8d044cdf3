// Signed notes, checkpoints and cosignatures against known answers from note_vectors.py
// (hashlib and the cryptography package), and the readers' refusals.
#include "witness/lib/keys/note.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "witness/tests/test_hex.h"

namespace witness::note {
namespace {

// The file is read and parsed once, at the first call, and later calls share the result. If it
// cannot be opened the text is empty and parse throws, so the tests cannot pass on no data.
const nlohmann::json& vectors() {
  static const nlohmann::json v = [] {
    std::ifstream in(std::string(WITNESS_TEST_SOURCE_DIR) + "/note_vectors.json");
    std::stringstream s;
    s << in.rdbuf();
    return nlohmann::json::parse(s.str());
  }();
  return v;
}

// at() throws for a name the file does not hold, so a misspelt vector name fails its test instead
// of comparing with an empty string.
std::string vec(const char* name) { return vectors().at(name).get<std::string>(); }
// The named vector must be lower case hex, because the decoded result is dereferenced at once.
Bytes vec_hex(const char* name) { return *from_lower_hex(vec(name)); }
// Both keys come from fixed seeds. Ed25519 signatures are deterministic, so whole signed notes and
// cosignatures can be compared as text.
PrivateKey witness_key() { return private_from_bytes(vec_hex("witness_seed")); }
PrivateKey cosigner_key() { return private_from_bytes(vec_hex("cosigner_seed")); }
std::uint64_t timestamp() { return vectors().at("timestamp").get<std::uint64_t>(); }

// Turns either outcome into one string, so a table can compare it with a sentence. Only NoteError
// is caught; another kind of exception leaves the helper and fails the test.
template <class F>
std::string refusal(F&& f) {
  try {
    f();
  } catch (const NoteError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(NoteKnownAnswers, KeysCheckpointsNotesAndCosignatures) {
  std::string origin = vec("origin");
  Bytes witness_pub = public_bytes(witness_key());
  // The key ID is made from the name, the type and the key, so the same key under another name or
  // type has another ID.
  EXPECT_EQ(to_hex(key_id(origin, ED25519, witness_pub)), vec("witness_key_id_hex"));
  EXPECT_EQ(vkey(origin, witness_pub), vec("witness_vkey"));
  EXPECT_EQ(vkey(vec("cosigner"), public_bytes(cosigner_key()), COSIGNATURE_ED25519), vec("cosigner_vkey"));

  std::string line = adoption_line(3, vec_hex("adopted_root_hex"), "2026-01-01T00:00:00Z", "Ada Lovelace");
  EXPECT_EQ(line, vec("adoption_line"));
  EXPECT_EQ(checkpoint_text(origin, 7, vec_hex("root_hex")), vec("checkpoint"));
  // The same checkpoint with the adoption line as its fourth line. The notes and cosignatures
  // below are made over this longer text.
  std::string text = checkpoint_text(origin, 7, vec_hex("root_hex"), line);
  EXPECT_EQ(text, vec("adopted_checkpoint"));

  EXPECT_EQ(sign_note(text, origin, witness_key()), vec("signed_note"));
  EXPECT_EQ(cosignature_message(timestamp(), text), vec("cosignature_message"));
  EXPECT_EQ(cosign(cosigner_key(), vec("cosigner"), timestamp(), text), vec("cosignature_line"));
  EXPECT_EQ(to_hex(cosigned_subtree(vec("cosigner"), timestamp(), origin, 7, vec_hex("root_hex"))),
            vec("cosigned_subtree_hex"));
}

// The way back from the test above: the stored texts are read, and each part must equal what went
// into them.
TEST(NoteKnownAnswers, ReadersTakeTheVectors) {
  Verifier w = parse_vkey(vec("witness_vkey"));
  EXPECT_EQ(w.name, vec("origin"));
  EXPECT_EQ(w.kind, ED25519);
  EXPECT_EQ(w.text(), vec("witness_vkey"));
  VerifiedNote verified = verify_note(vec("signed_note"), {w});
  EXPECT_EQ(verified.text, vec("adopted_checkpoint"));
  EXPECT_EQ(verified.names, std::vector<std::string>{vec("origin")});

  Checkpoint cp = parse_checkpoint(vec("adopted_checkpoint"));
  EXPECT_EQ(cp.origin, vec("origin"));
  EXPECT_EQ(cp.size, 7U);
  EXPECT_EQ(cp.root, vec_hex("root_hex"));
  // The extension comes back without its newline, and as nullopt rather than an empty string when
  // the text ends after the root.
  EXPECT_EQ(checkpoint_extension(vec("adopted_checkpoint")), vec("adoption_line"));
  EXPECT_EQ(checkpoint_extension(vec("checkpoint")), std::nullopt);
  Adoption a = parse_adoption_line(vec("adoption_line"));
  EXPECT_EQ(a.size, 3U);
  EXPECT_EQ(a.root, vec_hex("adopted_root_hex"));
  EXPECT_EQ(a.at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(a.by, "Ada Lovelace");

  CheckedCosignature c =
      verify_cosignature(vec("cosignature_line"), vec("adopted_checkpoint"), {parse_vkey(vec("cosigner_vkey"))});
  EXPECT_EQ(c.timestamp, timestamp());
  EXPECT_EQ(c.verifier.name, vec("cosigner"));
}

TEST(NoteBase64, OnlyTheCanonicalSpelling) {
  EXPECT_EQ(b64(Bytes{}), "");
  EXPECT_EQ(b64(Bytes{'f', 'o'}), "Zm8=");
  // The second argument is the field name that opens a refusal, as in "f: is not base64" below.
  EXPECT_EQ(unb64("Zm8=", "f"), (Bytes{'f', 'o'}));
  EXPECT_TRUE(unb64("", "f").empty());
  struct Case {
    const char* text;
    const char* want;
  };
  // The last two cases decode to the right bytes but leave unused bits set. "fo" ends in '8',
  // which is 60 or 111100, with two zero bits spare; '9' is 111101. "Zh==" likewise gives 'f',
  // whose canonical spelling is "Zg==". Accepting them would let one value have several texts.
  for (const Case& c : std::vector<Case>{
           {"Zm8", "f: is not base64"},    // padding left out
           {"Zm8= ", "f: is not base64"},  // trailing space
           {"Zm=8", "f: is not base64"},   // padding inside
           {"Z===", "f: is not base64"},
           {"Zm-_", "f: is not base64"},  // the URL alphabet
           {"Zm9=", "f: is not the canonical base64 spelling"},
           {"Zh==", "f: is not the canonical base64 spelling"},
       }) {
    EXPECT_EQ(refusal([&] { unb64(c.text, "f"); }), c.want) << c.text;
  }
}

TEST(NoteKeyNames, Rule) {
  // The length is counted in bytes, and letters outside ASCII are allowed when they are valid
  // UTF-8, as the two bytes of the accented e show.
  for (const std::string& good :
       std::vector<std::string>{"a", "example.com/w", std::string(255, 'x'), std::string("caf\xC3\xA9")}) {
    EXPECT_EQ(refusal([&] { check_key_name(good, "n"); }), "(accepted)") << good;
  }
  // The byte 0xFF is short enough but is not UTF-8; it shares the sentence about length.
  for (const std::string& bad : std::vector<std::string>{std::string(), std::string(256, 'x'), std::string("\xFF")}) {
    EXPECT_EQ(refusal([&] { check_key_name(bad, "n"); }), "n: a key name is 1 to 255 bytes");
  }
  // The rule covers spaces outside ASCII too: C2 A0 is the no-break space and E3 80 80 the
  // ideographic space. The "b" is added separately because a hex escape would take it in as one
  // more digit.
  for (const std::string& bad : std::vector<std::string>{"a b", "a+b", "a\tb", std::string("a\xC2\xA0") + "b",
                                                         std::string("a\xE3\x80\x80") + "b"}) {
    EXPECT_EQ(refusal([&] { check_key_name(bad, "n"); }),
              "n: a key name holds no space, plus sign or control character");
  }
}

TEST(NoteVerifierKeys, Refusals) {
  std::string good = vec("witness_vkey");
  std::string id = vec("witness_key_id_hex");
  std::string upper = good;
  // The eight characters after the first plus sign are the key ID. Only their case changes, so the
  // value is still right and the spelling alone is refused.
  for (std::size_t i = good.find('+') + 1; i < good.find('+') + 9; ++i) upper[i] = static_cast<char>(toupper(upper[i]));
  // Joins the real name and the real key ID to other key bytes, so that parsing gets past the
  // earlier parts and stops at the typed key.
  auto with_key = [&](const Bytes& typed) { return vec("origin") + "+" + id + "+" + b64(typed); };
  Bytes pub = public_bytes(witness_key());
  // A full 32 byte key behind a type byte that is not on the list, so only the type can be at
  // fault.
  Bytes typed2{0x02};
  typed2.insert(typed2.end(), pub.begin(), pub.end());
  // A known type, 0x01, followed by three bytes where Ed25519 needs 32.
  Bytes short_key{0x01, 1, 2, 3};
  // The right key under a valid type, 0x04, but beside the ID worked out for type 0x01. The type
  // is part of the ID, so the two no longer match.
  Bytes cosign_typed{0x04};
  cosign_typed.insert(cosign_typed.end(), pub.begin(), pub.end());
  struct Case {
    std::string text;
    std::string want;
  };
  // The cases follow the parts from left to right. The second has no name and no key bytes after
  // its type, and is refused for the name. An empty third part decodes to nothing, so it has no
  // type byte and gets the sentence about the type.
  for (const Case& c : std::vector<Case>{
           {"name+abcd", "vkey: a verifier key is a name, a key ID and a key, joined by plus signs"},
           {"+cb64235b+AQ==", "vkey: a key name is 1 to 255 bytes"},
           {upper, "vkey: the key ID is 8 lower case hex characters"},
           {vec("origin") + "+" + id + "+%%%%", "vkey: is not base64"},
           {vec("origin") + "+" + id + "+", "vkey: the key type is not one this witness reads: 0x01, 0x04 or 0x06"},
           {with_key(typed2), "vkey: the key type is not one this witness reads: 0x01, 0x04 or 0x06"},
           {with_key(short_key), "vkey: the public key has the wrong length for its type"},
           {with_key(cosign_typed), "vkey: the key ID is not the one the name, type and key give"},
       }) {
    EXPECT_EQ(refusal([&] { parse_vkey(c.text); }), c.want) << c.text;
  }
}

TEST(NoteVerifierKeys, ListSkipsCommentsAndRefusesRepeats) {
  // Comment and blank lines are passed over, and spaces around a key are trimmed.
  std::string list = "# cosigners\n\n  " + vec("cosigner_vkey") + "  \n" + vec("witness_vkey") + "\n";
  std::vector<Verifier> keys = read_vkeys(list);
  ASSERT_EQ(keys.size(), 2U);
  EXPECT_EQ(keys[0].name, vec("cosigner"));
  EXPECT_EQ(refusal([&] { read_vkeys(list + "\n" + vec("cosigner_vkey")); }),
            "cosigners: line 6 names a key that an earlier line names");
  EXPECT_EQ(refusal([&] { read_vkeys("#\nbad\n"); }),
            "cosigners: line 2: a verifier key is a name, a key ID and a key, joined by plus signs");
}

TEST(NoteSignedNotes, SplitAtTheLastBlankLine) {
  PrivateKey k = witness_key();
  // The text has a blank line of its own. Splitting at the first one would give "first\n" as the
  // text, and the signature would not verify.
  std::string text = "first\n\nsecond\n";
  std::string note = sign_note(text, "n", k);
  Verifier v = parse_vkey(vkey("n", public_bytes(k)));
  EXPECT_EQ(verify_note(note, {v}).text, text);
}

TEST(NoteSignedNotes, UnknownKeysArePassedOverAndOneBadKnownSignatureRefuses) {
  PrivateKey k = witness_key();
  PrivateKey other = cosigner_key();
  std::string text = "hello\n";
  std::string signed_by_k = sign_note(text, "k", k);
  // A note is its text, one newline and its signature lines, so cutting text.size() + 1 bytes,
  // here 7, leaves just the signature line. Such lines can be put after another note over the same
  // text.
  std::string other_line = sign_note(text, "other", other).substr(text.size() + 1);
  Verifier vk = parse_vkey(vkey("k", public_bytes(k)));
  Verifier vother = parse_vkey(vkey("other", public_bytes(other)));

  // The line by "other" is valid, but its key was not given, so it is neither checked nor named.
  // With both keys given, the names follow the order of the lines.
  VerifiedNote two = verify_note(signed_by_k + other_line, {vk});
  EXPECT_EQ(two.names, std::vector<std::string>{"k"});
  EXPECT_EQ(verify_note(signed_by_k + other_line, {vk, vother}).names, (std::vector<std::string>{"k", "other"}));

  // The other key's line, re-labelled as k's key ID, is a bad signature from a known key.
  std::string forged = sign_note("bye\n", "k", k).substr(5);
  // The forged line is k's real signature over "bye\n", cut at 5 bytes: four of text and the
  // newline. It bears k's name and key ID, and the good signature by k ahead of it does not save
  // the note.
  EXPECT_EQ(refusal([&] { verify_note(signed_by_k + forged, {vk}); }), "signature: the signature by k does not verify");
  // insert changes other_line itself into a whole note, so this has to stay the last use of it.
  // The signature holds, yet a note with no signature from a listed key is refused.
  EXPECT_EQ(refusal([&] { verify_note(other_line.insert(0, "hello\n\n"), {vk}); }),
            "signature: no signature from a known key is on the note");
}

TEST(NoteSignedNotes, Refusals) {
  std::string line = sign_note("x\n", "k", witness_key()).substr(3);
  std::string lines;
  // 65 lines is one over the limit of 64. They are all the same line, yet the refusal is about
  // their number.
  for (int i = 0; i < 65; ++i) lines += line;
  struct Case {
    std::string data;
    std::string want;
  };
  // These go to parse_note, which takes no keys, so the signature need not fit the text it is put
  // under. The bytes E2 80 94 are the long dash, which an ASCII hyphen does not replace. "AAAA"
  // decodes to 3 bytes, less than the 4 of a key ID.
  for (const Case& c : std::vector<Case>{
           {std::string(MAX_NOTE_BYTES + 1, 'a'), "note: is not a note of at most 1048576 bytes"},
           {"text\xFF\n\n" + line, "note: is not UTF-8"},
           {"te\txt\n\n" + line, "note: holds a control character other than newline"},
           {"text\n\n" + line.substr(0, line.size() - 1), "note: does not end in a newline"},
           {"text\n" + line, "note: has no blank line before its signatures"},
           {"text\n\n", "note: has no signature line"},
           {"text\n\n" + lines, "note: has more than 64 signature lines"},
           {"text\n\n- k AAAA\n", "signature: a signature line starts with the long dash and a space"},
           {"text\n\n\xE2\x80\x94 kAAAA\n", "signature: a signature line is a key name, a space and a signature"},
           {"text\n\n\xE2\x80\x94 k AAAA\n", "signature: a signature holds a 4 byte key ID and a signature"},
       }) {
    // Only the first 40 bytes are shown on failure, since the first case is over a megabyte long.
    EXPECT_EQ(refusal([&] { parse_note(c.data); }), c.want) << c.data.substr(0, 40);
  }
}

TEST(NoteCheckpoints, Refusals) {
  std::string root = b64(vec_hex("root_hex"));
  std::string adoption = vec("adoption_line");  // size 3
  struct Case {
    std::string text;
    std::string want;
  };
  // A root without its final newline counts as no root line. The adopted size must be strictly
  // below the checkpoint's, so 3 against 3 is refused. 9223372036854775808 is 2^63, one past the
  // largest size, and gets the same sentence as a leading zero. "AAAA" is good base64 but only 3
  // bytes.
  for (const Case& c : std::vector<Case>{
           {"o\n7\n" + root, "checkpoint: the text is an origin, a size and a root, each on its own line"},
           {"o\n7\n", "checkpoint: the text is an origin, a size and a root, each on its own line"},
           {"o\n7\n" + root + "\nhello\n",
            "checkpoint: has an extension line that is not an adoption line, the only one this witness reads"},
           {"o\n7\n" + root + "\n" + adoption + "\n" + adoption + "\n",
            "checkpoint: has more than one extension line; this witness writes one at most, the adoption line"},
           {"o\n3\n" + root + "\n" + adoption + "\n",
            "checkpoint: the adoption line names a size that is not below the checkpoint's own"},
           {"o\n007\n" + root + "\n", "checkpoint.size: is a whole number in decimal with no leading zero"},
           {"o\n-1\n" + root + "\n", "checkpoint.size: is a whole number in decimal with no leading zero"},
           {"o\n9223372036854775808\n" + root + "\n",
            "checkpoint.size: is a whole number in decimal with no leading zero"},
           {"o p\n7\n" + root + "\n", "checkpoint.origin: a key name holds no space, plus sign or control character"},
           {"o\n7\nAAAA\n", "checkpoint.root: is 32 bytes"},
           {"o\n7\n\xFF\n", "checkpoint: is not UTF-8"},
       }) {
    EXPECT_EQ(refusal([&] { parse_checkpoint(c.text); }), c.want) << c.text;
  }
  // Both ends of the range are accepted: a lone "0" is not a leading zero, and the largest size is
  // 2^63 - 1.
  EXPECT_EQ(parse_checkpoint("o\n0\n" + root + "\n").size, 0U);
  EXPECT_EQ(parse_checkpoint("o\n9223372036854775807\n" + root + "\n").size, 9223372036854775807ULL);
}

TEST(NoteCheckpoints, AdoptionLines) {
  Bytes root = vec_hex("root_hex");
  // The writer refuses names it could not read back: a space at either end, nothing at all, or a
  // character outside printable ASCII.
  for (const char* by : {" Ada", "Ada ", "", "Ad\xC3\xA9"}) {
    EXPECT_EQ(refusal([&] { adoption_line(1, root, "2026-01-01T00:00:00Z", by); }),
              "adoption: cannot be written as an adoption line")
        << by;
  }
  EXPECT_EQ(refusal([&] { adoption_line(1, root, "2026-01-01 00:00:00Z", "Ada"); }),
            "adoption: cannot be written as an adoption line");
  // A root one byte short of 32.
  EXPECT_EQ(refusal([&] { adoption_line(1, Bytes(31), "2026-01-01T00:00:00Z", "Ada"); }),
            "adoption: cannot be written as an adoption line");
  // Size 0 and a name of 200 tildes are both allowed; the tilde is the last printable ASCII
  // character.
  std::string ok = adoption_line(0, root, "2026-01-01T00:00:00Z", std::string(200, '~'));
  EXPECT_EQ(parse_adoption_line(ok).by, std::string(200, '~'));
  // The added space makes the name end in a space, and the double space after "by" makes it start
  // with one. "01" has a leading zero. The reader is thus as strict as the writer.
  for (const std::string& bad :
       std::vector<std::string>{ok + " ", "adopted at size 01, root " + b64(root) + ", at 2026-01-01T00:00:00Z, by A",
                                "adopted at size 1, root " + b64(root) + ", at 2026-01-01T00:00:00Z, by  A"}) {
    EXPECT_EQ(refusal([&] { parse_adoption_line(bad); }),
              "checkpoint: has an extension line that is not an adoption line, the only one this witness reads");
  }
}

TEST(NoteCosignatures, CoverTheAdoptionLineAndRefuseStrangers) {
  std::string text = vec("adopted_checkpoint");
  Verifier cosigner = parse_vkey(vec("cosigner_vkey"));
  std::string line = vec("cosignature_line");

  // A changed adoption line breaks a type 0x04 cosignature.
  std::string changed = text;
  // "Bob" makes another well formed adoption line, so the refusal comes from the signature and not
  // from the layout.
  changed.replace(changed.find("Ada"), 3, "Bob");
  EXPECT_EQ(refusal([&] { verify_cosignature(line, changed, {cosigner}); }),
            "cosignature: the cosignature by cosigner.example.net/w1 does not verify over this checkpoint");

  // Same name, another key: not on the list.
  Verifier other = parse_vkey(vkey(vec("cosigner"), public_bytes(witness_key()), COSIGNATURE_ED25519));
  // A cosigner is looked up by name and key ID together, so a listed name does not vouch for a
  // different key.
  EXPECT_EQ(refusal([&] { verify_cosignature(line, text, {other}); }),
            "cosigner: cosigner.example.net/w1 with key ID 9d7b21ab is not on the list of cosigners");

  // A type 0x01 key of the same name and key ID cannot be: the type is part of the ID. A
  // note key listed under a cosignature's line is not a timestamped cosignature.
  PrivateKey k = cosigner_key();
  Verifier note_key = parse_vkey(vkey("n", public_bytes(k)));
  std::string note_line = sign_note(text, "n", k).substr(text.size() + 1);
  // The listed key matches the line's name and ID, so the lookup succeeds and the refusal is about
  // the type.
  EXPECT_EQ(refusal([&] { verify_cosignature(note_line, text, {note_key}); }),
            "cosignature: is not a timestamped checkpoint cosignature");

  // Eight bytes after the key ID is no signature at all.
  Verifier v = parse_vkey(vkey("c", public_bytes(k), COSIGNATURE_ED25519));
  // The result is 12 bytes: the 4 of the key ID and 8 zeros, which leaves room for a timestamp and
  // nothing for a signature. The key is on the list, so only the body is at fault.
  Bytes short_body = v.id;
  short_body.resize(short_body.size() + 8);
  EXPECT_EQ(refusal([&] { verify_cosignature(signature_line("c", short_body), text, {v}); }),
            "cosignature: is not a timestamped checkpoint cosignature");
  // The shape of the line is judged before any key is looked up.
  EXPECT_EQ(refusal([&] { verify_cosignature("junk", text, {v}); }),
            "cosignature: a signature line starts with the long dash and a space");
}

TEST(NoteCosignatures, MlDsaOnlyWhereTheCryptoLibraryHasIt) {
  std::string text = vec("checkpoint");
  // Just one half of this test runs on a given system, depending on whether ML-DSA is available
  // there.
  if (mldsa_module()) {
    MlDsaKey key = MlDsaKey::generate();
    // The cosignature is made over the checkpoint with its adoption line and verified below over
    // the one without. An Ed25519 cosignature would not survive that change.
    std::string line = cosign(key, "pq", 5, vec("adopted_checkpoint"));
    Verifier v = parse_vkey(vkey("pq", public_key(key), COSIGNATURE_MLDSA44));
    // Only the first three lines are covered: it still verifies without the adoption line.
    EXPECT_EQ(verify_cosignature(line, text, {v}).timestamp, 5U);
    return;
  }
  // Only the start of the sentence is fixed here; what follows the colon is left open.
  std::string want_start = "vkey: an ML-DSA-44 key cannot be checked on this system: ";
  EXPECT_TRUE(refusal([&] { cosign(cosigner_key(), "pq", 5, text, COSIGNATURE_MLDSA44); }).starts_with(want_start));
  // A well-formed ML-DSA-44 verifier key and cosignature line, checked where there is none.
  Bytes key(MLDSA44_PUBLIC_KEY_LEN, 7);
  // The verifier key can still be read without the algorithm, because its length and key ID are
  // checked without using the key.
  Verifier v = parse_vkey(vkey("pq", key, COSIGNATURE_MLDSA44));
  Bytes body = v.id;
  // After the 4 byte ID come 8 bytes of timestamp and 2420 of signature, the length ML-DSA-44
  // uses. With the size right, the refusal has to come from the absent algorithm.
  body.resize(body.size() + 8 + 2420, 1);
  EXPECT_TRUE(refusal([&] { verify_cosignature(signature_line("pq", body), text, {v}); }).starts_with(want_start));
}

TEST(NoteCosignatures, UnknownTypeIsAPlainRefusal) {
  // 0x05 is none of the types the witness reads. The check is on the exception type, Refused, and
  // not on a sentence.
  EXPECT_THROW(cosign(cosigner_key(), "c", 1, vec("checkpoint"), 0x05), Refused);
}

}  // namespace
}  // namespace witness::note
