// Signed notes and cosignatures made by the witness side, read by the seal side: the two
// readers of the same public formats are written apart on purpose, so this holds them to one
// another. A checkpoint the witness signs and a cosigner cosigns is believed by the seal, and
// any one byte changed in either is refused by both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seal/evidence/cosignature.h"
#include "seal/evidence/signed_note.h"
#include "witness/lib/keys/keys.h"
#include "witness/lib/keys/note.h"

namespace {

namespace wn = witness::note;

// The witness side holds keys as Bytes and the seal side takes them as a string. The copy is byte
// for byte, so zero bytes inside a key survive.
std::string as_text(const witness::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The keys are generated anew for each test, so nothing here compares with stored signatures; the
// two sides are only held against each other.
class NoteCrossCheck : public ::testing::Test {
 protected:
  const std::string origin_ = "witness.example.org/witness/v1";
  const std::string cosigner_name_ = "cosigner.example.net/w1";
  const witness::PrivateKey log_key_ = witness::generate();
  const witness::PrivateKey cosigner_key_ = witness::generate();
  const std::uint64_t time_ = 1767225600;  // 2026-01-01T00:00:00Z

  // Gives the same text at each call, which lets a test sign one call's result and compare with
  // another's. The adoption names size 3, below the checkpoint's 7, as the witness's reader
  // demands.
  std::string checkpoint() const {
    const witness::Bytes root(32, 0x5c);
    const std::string adoption = wn::adoption_line(3, witness::Bytes(32, 0x3e), "2026-01-01T00:00:00Z", "Ada");
    return wn::checkpoint_text(origin_, 7, root, adoption);
  }
  seal::NoteKey seal_log_key() const {
    return seal::make_verifier(origin_, seal::ED25519, as_text(witness::public_bytes(log_key_)));
  }
  seal::NoteKey seal_cosigner() const {
    return seal::make_verifier(cosigner_name_, seal::COSIGNATURE_ED25519,
                               as_text(witness::public_bytes(cosigner_key_)));
  }
  // The witness's own verifiers are made by writing the key as text and reading it back, so each
  // use also exercises vkey and parse_vkey.
  wn::Verifier own_log_key() const { return wn::parse_vkey(wn::vkey(origin_, witness::public_bytes(log_key_))); }
  wn::Verifier own_cosigner() const {
    return wn::parse_vkey(wn::vkey(cosigner_name_, witness::public_bytes(cosigner_key_), wn::COSIGNATURE_ED25519));
  }
};

// The text carries the name, the key ID and the typed key, so equal texts mean that both sides
// derive the same key ID.
TEST_F(NoteCrossCheck, BothSidesNameAKeyWithTheSameVerifierKeyText) {
  EXPECT_EQ(seal_log_key().text, own_log_key().text());
  EXPECT_EQ(seal_cosigner().text, own_cosigner().text());
}

TEST_F(NoteCrossCheck, ANoteTheWitnessSignsIsBelievedByTheSeal) {
  const std::string note = wn::sign_note(checkpoint(), origin_, log_key_);
  const seal::NoteVerified read = seal::verify_note(note, {seal_log_key()});
  EXPECT_EQ(read.text, checkpoint());
  EXPECT_EQ(read.names, std::vector<std::string>{origin_});
  EXPECT_EQ(wn::verify_note(note, {own_log_key()}).text, checkpoint());
}

TEST_F(NoteCrossCheck, ACosignatureTheWitnessSideMakesIsBelievedByTheSeal) {
  const std::string line = wn::cosign(cosigner_key_, cosigner_name_, time_, checkpoint());
  const auto [key, time] = seal::verify_cosignature(line, checkpoint(), {seal_cosigner()});
  EXPECT_EQ(key.name, cosigner_name_);
  EXPECT_EQ(time, time_);
  // Comparing the signed message itself shows where the two sides part if the check of the
  // signature above ever fails.
  EXPECT_EQ(seal::cosignature_message(time_, checkpoint()), wn::cosignature_message(time_, checkpoint()));
}

TEST_F(NoteCrossCheck, EveryOneByteChangeOfASignedNoteIsRefusedByBoth) {
  const std::string note = wn::sign_note(checkpoint(), origin_, log_key_);
  for (std::size_t i = 0; i < note.size(); ++i) {
    std::string changed = note;
    // Flipping the lowest bit always gives another byte and keeps ASCII within ASCII: '7' becomes
    // '6', and a newline becomes 0x0B.
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    // A refusal may be a throw or a text other than the checkpoint; both end as false. Each reader
    // has its own try, so a throw from one does not skip the other.
    bool seal_believes = true;
    bool own_believes = true;
    try {
      seal_believes = seal::verify_note(changed, {seal_log_key()}).text == checkpoint();
    } catch (const std::exception&) {
      seal_believes = false;
    }
    try {
      own_believes = wn::verify_note(changed, {own_log_key()}).text == checkpoint();
    } catch (const std::exception&) {
      own_believes = false;
    }
    EXPECT_FALSE(seal_believes) << "byte " << i;
    EXPECT_FALSE(own_believes) << "byte " << i;
  }
}

TEST_F(NoteCrossCheck, ACosignatureOverAnotherCheckpointIsRefusedByBoth) {
  const std::string line = wn::cosign(cosigner_key_, cosigner_name_, time_, checkpoint());
  std::string other = checkpoint();
  // The origin is 30 bytes, so index 30 is its newline and index 31 the size. Size 8 is still
  // above the adopted 3, so the text stays well formed and the signature has to catch the change.
  other[origin_.size() + 1] = '8';  // the tree size 7 becomes 8
  EXPECT_ANY_THROW(seal::verify_cosignature(line, other, {seal_cosigner()}));
  EXPECT_ANY_THROW(wn::verify_cosignature(line, other, {own_cosigner()}));
}

}  // namespace
