// Signed notes, checkpoints and cosignatures as the seal reads them: a known-answer note and
// cosignature worked out independently (note_vectors.py), and the readers' refusals.
#include "seal/evidence/signed_note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "note_signer.h"
#include "seal/core/sha256.h"
#include "seal/evidence/cosignature.h"
#include "seal/evidence/cosigned_export.h"
#include "seal/evidence/log_checkpoint.h"
#include "seal/tree/hash_tree.h"

namespace seal {
namespace {

using testing::NoteSigner;

// From note_vectors.py.
const std::string WITNESS_VKEY =
    "witness.pelorin.invalid/witness/v1+658fc7a8+AdBKsjJ0K7SrOhNovUYV5ObQIkq3GgFrr4UgozLJd4c3";
const std::string COSIGNER_VKEY = "cosigner.example+7e87ca32+BKCapfR6Z1mAL/lV+NwtKhSlyZ0jvpf4ZBJ/+Tg0VaTw";
const std::string ROOT = "d8daecb68e99e0b29b5c446cd945fac89c7e2acb51491c00629a9ad9d9bb017e";
const std::vector<std::string> PROOF_OF_1 = {"98c778b30f68619a76a5e449ba5f0175e963bf8bc6a2af901a581dd609df7836",
                                             "4cc2b9a4c25c60dda9da85791edf68265352542205368d493b116c06fe4b490e"};
const std::string NOTE =
    "witness.pelorin.invalid/witness/v1\n3\n2Nrsto6Z4LKbXERs2UX6yJx+KstRSRwAYpqa2dm7AX4=\n\n\xE2\x80\x94 "
    "witness.pelorin.invalid/witness/v1 "
    "ZY/HqPiH2aJmCf7NsdJtJpW3NINZnVsucT3g2jIUvqs5kHXieBWoFG0hQTBDfA4Nu0MmdPXXqNPnRJC5WAbQrhHfbwY=\n";
const std::string COSIGNATURE =
    "\xE2\x80\x94 cosigner.example "
    "fofKMgAAAABlU/EAb0tC83999qy0rWwkC/8ax4ldKXGjNkuGZQlzokJ1Zf6pN+Q03ekRo8P6bkfKNafPtvdLrldoumu6MoKSi8oPAQ==\n";
constexpr std::uint64_t TIME = 1700000000;

Digest digest(const std::string& hex) {
  Digest d{};
  const std::string raw = from_hex(hex);
  std::copy(raw.begin(), raw.end(), d.begin());
  return d;
}

std::string refusal_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const NoteRefused& e) {
    return e.what();
  }
  return "(none)";
}

TEST(SignedNote, KnownAnswerNoteAndCosignatureFromTheIndependentScript) {
  const NoteKey witness = parse_vkey(WITNESS_VKEY);
  const NoteKey cosigner = parse_vkey(COSIGNER_VKEY);
  EXPECT_EQ(make_verifier(witness.name, witness.type, witness.public_key).text, WITNESS_VKEY);
  EXPECT_EQ(make_verifier(cosigner.name, cosigner.type, cosigner.public_key).text, COSIGNER_VKEY);

  // Our writers give the script's bytes, and our own tree gives its root and proof.
  const std::vector<std::string> leaves = {"leaf zero", "leaf one", "leaf two"};
  Tree tree;
  for (const auto& l : leaves) tree.append(leaf_bytes(l));
  EXPECT_EQ(tree.root(), ROOT);
  const auto path = tree.inclusion_path(1, 3);
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(to_hex(path[0]), PROOF_OF_1[0]);
  EXPECT_EQ(to_hex(path[1]), PROOF_OF_1[1]);
  const std::string text = checkpoint_text(ORIGIN, 3, from_hex(ROOT));
  EXPECT_EQ(NOTE.substr(0, text.size()), text);

  const NoteVerified read = verify_note(NOTE, {witness});
  EXPECT_EQ(read.text, text);
  EXPECT_EQ(read.names, std::vector<std::string>{ORIGIN});
  const auto [who, time] = verify_cosignature(COSIGNATURE, text, {cosigner});
  EXPECT_EQ(who.name, "cosigner.example");
  EXPECT_EQ(time, TIME);

  const std::vector<Digest> proof = {digest(PROOF_OF_1[0]), digest(PROOF_OF_1[1])};
  const Confirmation c = confirm(NOTE, COSIGNATURE, {cosigner}, witness, "leaf one", 1, proof, digest(ROOT), TIME);
  EXPECT_EQ(c.index, 1);
  EXPECT_EQ(c.key_id, "7e87ca32");
  EXPECT_EQ(c.name, "cosigner.example");
  EXPECT_EQ(c.tree_size, 3u);
  EXPECT_EQ(c.time, TIME);
  EXPECT_TRUE(verify_inclusion(1, 3, leaf_bytes("leaf one"), proof, digest(ROOT)));
  EXPECT_FALSE(verify_inclusion(0, 3, leaf_bytes("leaf one"), proof, digest(ROOT)));
  EXPECT_FALSE(verify_inclusion(1, 3, leaf_bytes("leaf one"), {proof[0]}, digest(ROOT)));
}

TEST(SignedNote, VerifierKeysOfOtherTypesAndBadSpellingsAreRefused) {
  const NoteKey c = parse_vkey(COSIGNER_VKEY);
  const std::string raw_pub = c.public_key;
  // ML-DSA-44 is type 0x06; no other type than the two Ed25519 ones is read.
  const std::string mldsa = "cosigner.example+7e87ca32+" + b64(std::string(1, '\x06') + raw_pub);
  EXPECT_EQ(refusal_text([&] { parse_vkey(mldsa); }),
            "vkey: the key type is not one this gate can check: 0x01 or 0x04 (Ed25519)");
  EXPECT_EQ(refusal_text([&] { parse_vkey("cosigner.example+7E87CA32+BKCapfR6Z1mAL/lV+NwtKhSlyZ0jvpf4ZBJ/+Tg0VaTw"); }),
            "vkey: the key ID is 8 lower case hex characters");
  // Padding left off, and a last character carrying bits beyond the data.
  EXPECT_EQ(refusal_text([] { unb64("AAE", "f"); }), "f: is not base64");
  EXPECT_EQ(refusal_text([] { unb64("AAF=", "f"); }), "f: is not the one canonical base64 spelling");
  EXPECT_EQ(unb64("AAE=", "f"), std::string("\0\x01", 2));
}

TEST(SignedNote, NotesVerifyOnlyUnderListedKeys) {
  const NoteSigner witness(ORIGIN, ED25519, 0x11), stranger("stranger.example", ED25519, 0x33);
  const std::string text = checkpoint_text(ORIGIN, 3, from_hex(ROOT));
  // An unknown key's signature is passed over; the known key's good one is enough.
  EXPECT_NO_THROW(verify_note(text + "\n" + stranger.note_line(text) + witness.note_line(text), {witness.verifier()}));
  // A known key's bad signature rejects the note even though another verifies.
  const std::string bad = signature_line(ORIGIN, witness.id() + witness.sign("other text\n"));
  EXPECT_EQ(refusal_text([&] { verify_note(text + "\n" + witness.note_line(text) + bad, {witness.verifier()}); }),
            "signature: the signature by " + std::string(ORIGIN) + " does not verify");
  EXPECT_EQ(refusal_text([&] { verify_note(text + "\n" + stranger.note_line(text), {witness.verifier()}); }),
            "signature: no signature from a known key is on the note");
  std::string many = text + "\n";
  for (int i = 0; i < 65; ++i) many += witness.note_line(text);
  EXPECT_EQ(refusal_text([&] { parse_note(many); }), "note: has more than 64 signature lines");

  const struct {
    std::string note, refusal;
  } cases[] = {
      {text, "note: has no blank line before its signatures"},
      {text + "\n", "note: has no signature line"},
      {text + "\n" + witness.note_line(text).substr(0, 10), "note: does not end in a newline"},
      {"a\tb\n\n" + witness.note_line(text), "note: holds a control character other than newline"},
      {"\xff\n\n" + witness.note_line(text), "note: is not UTF-8"},
      {text + "\n- x AAAA\n", "signature: a signature line starts with the long dash and a space"},
      {text + "\n\xE2\x80\x94 nameonly\n", "signature: a signature line is a key name, a space and a signature"},
      {text + "\n\xE2\x80\x94 k AAAA\n", "signature: a signature holds a 4 byte key ID and a signature"},
      {text + "\n\xE2\x80\x94 k AAAAAA\n", "signature: is not base64"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_text([&] { parse_note(c.note); }), c.refusal) << c.note;
}

TEST(SignedNote, CheckpointTextsAreReadStrictly) {
  const std::string root = b64(from_hex(ROOT));
  const std::string adoption = "adopted at size 2, root " + root + ", at 2026-01-01T00:00:00Z, by someone";
  EXPECT_EQ(parse_checkpoint("o\n3\n" + root + "\n" + adoption + "\n").size, 3u);
  EXPECT_EQ(adoption_line(2, from_hex(ROOT), "2026-01-01T00:00:00Z", "someone"), adoption);
  EXPECT_EQ(refusal_text([&] { adoption_line(2, from_hex(ROOT), "2026-01-01T00:00:00Z", " someone"); }),
            "adoption: cannot be written as an adoption line");
  const struct {
    std::string text, refusal;
  } cases[] = {
      {"o\n3\n" + root, "checkpoint: the text is an origin, a size and a root, each on its own line"},
      {"o\n3\n" + root + "\n" + adoption + "\n" + adoption + "\n",
       "checkpoint: has more than one extension line; the witness writes one at most"},
      {"o\n3\n" + root + "\nsomething else\n",
       "checkpoint: has an extension line that is not an adoption line, the only one the witness writes"},
      {"o\n2\n" + root + "\n" + adoption + "\n",
       "checkpoint: the adoption line names a size that is not below the checkpoint's own"},
      {"o\n03\n" + root + "\n", "checkpoint.size: is a whole number in decimal with no leading zero"},
      {"o\n9223372036854775808\n" + root + "\n", "checkpoint.size: is a whole number in decimal with no leading zero"},
      {"o\n3\nAAE=\n", "checkpoint.root: is 32 bytes"},
      {"o p\n3\n" + root + "\n", "checkpoint.origin: a key name holds no space, plus sign or control character"},
      {"\xff\n", "checkpoint: is not UTF-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_text([&] { parse_checkpoint(c.text); }), c.refusal) << c.text;
  EXPECT_EQ(parse_checkpoint("o\n9223372036854775807\n" + root + "\n").size, 9223372036854775807ull);
  EXPECT_EQ(parse_checkpoint("o\n0\n" + root + "\n").size, 0u);
}

class Confirming : public ::testing::Test {
 protected:
  Confirming() {
    for (const auto& l : leaves_) tree_.append(leaf_bytes(l));
    text_ = checkpoint_text(ORIGIN, 3, std::string(reinterpret_cast<const char*>(tree_.root_digest().data()), 32));
    note_ = text_ + "\n" + witness_.note_line(text_);
  }
  std::string confirm_at(std::uint64_t time, std::int64_t now, std::int64_t index = 1) {
    return refusal_text([&] {
      confirm(note_, cosigner_.cosignature_line(time, text_), {cosigner_.verifier()}, witness_.verifier(),
              leaves_[static_cast<std::size_t>(std::min<std::int64_t>(index, 2))], index, tree_.inclusion_path(1, 3),
              tree_.root_digest(), now);
    });
  }
  std::vector<std::string> leaves_ = {"leaf zero", "leaf one", "leaf two"};
  Tree tree_;
  NoteSigner witness_{ORIGIN, ED25519, 0x11}, cosigner_{"cosigner.example", COSIGNATURE_ED25519, 0x22};
  std::string text_, note_;
};

TEST_F(Confirming, ACosignatureUpTo600SecondsAheadOfTheClockCounts) {
  const std::int64_t now = 1800000000;
  EXPECT_EQ(confirm_at(now + 600, now), "(none)");
  EXPECT_EQ(confirm_at(now + 601, now), "cosignature.time: is 601 seconds ahead of the gate's clock, more than 600");
  EXPECT_EQ(confirm_at(0, now), "(none)");  // a time in the past, however far, is accepted
  EXPECT_EQ(confirm_at(~0ull, now).rfind("cosignature.time: is ", 0), 0u);
}

TEST_F(Confirming, EachStepNamesItsField) {
  const std::int64_t now = 1800000000;
  const NoteKey other_origin = NoteSigner("other.example/witness/v1", ED25519, 0x11).verifier();
  EXPECT_EQ(refusal_text([&] {
              confirm(note_, cosigner_.cosignature_line(now, text_), {cosigner_.verifier()}, other_origin, leaves_[1],
                      1, tree_.inclusion_path(1, 3), tree_.root_digest(), now);
            }),
            "checkpoint.signature: no signature from a known key is on the note");
  EXPECT_EQ(refusal_text([&] {
              confirm(note_, NoteSigner("stranger", COSIGNATURE_ED25519, 0x44).cosignature_line(now, text_),
                      {cosigner_.verifier()}, witness_.verifier(), leaves_[1], 1, tree_.inclusion_path(1, 3),
                      tree_.root_digest(), now);
            }).rfind("cosigner: stranger with key ID ", 0),
            0u);
  EXPECT_EQ(confirm_at(now, now, 3),
            "checkpoint.size: the checkpoint holds 3 leaves, so it does not reach the row at place 3");
  EXPECT_EQ(refusal_text([&] {
              confirm(note_, cosigner_.cosignature_line(now, text_), {cosigner_.verifier()}, witness_.verifier(),
                      leaves_[1], 1, tree_.inclusion_path(1, 3), std::nullopt, now);
            }),
            "checkpoint.root: is not the root of the witness's own rows at size 3");
  EXPECT_EQ(refusal_text([&] {
              confirm(note_, cosigner_.cosignature_line(now, text_), {cosigner_.verifier()}, witness_.verifier(),
                      leaves_[1], 1, std::nullopt, tree_.root_digest(), now);
            }),
            "inclusion_proof: is missing");
  EXPECT_EQ(refusal_text([&] {
              confirm(note_, cosigner_.cosignature_line(now, text_), {cosigner_.verifier()}, witness_.verifier(),
                      leaves_[2], 1, tree_.inclusion_path(1, 3), tree_.root_digest(), now);
            }),
            "inclusion_proof: does not show the row at place 1 under the checkpoint's root");
  // A cosignature over another text, and a note key's signature passed off as a cosignature.
  EXPECT_EQ(refusal_text([&] {
              confirm(note_, cosigner_.cosignature_line(now, text_ + "x"), {cosigner_.verifier()}, witness_.verifier(),
                      leaves_[1], 1, tree_.inclusion_path(1, 3), tree_.root_digest(), now);
            }),
            "cosignature: the cosignature by cosigner.example does not verify over this checkpoint");
  const NoteSigner as_note("cosigner.example", ED25519, 0x22);
  EXPECT_EQ(refusal_text([&] {
              confirm(note_, as_note.cosignature_line(now, text_), {as_note.verifier()}, witness_.verifier(),
                      leaves_[1], 1, tree_.inclusion_path(1, 3), tree_.root_digest(), now);
            }),
            "cosignature: is not a timestamped Ed25519 checkpoint cosignature");
}

}  // namespace
}  // namespace seal
