// The checkpoint feed step of the export check, over the good folder of export_vectors.py
// with its feed spoiled one way each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "witness/lib/exports/export_check.h"
#include "witness/lib/keys/note.h"
#include "witness/tests/export_fixture.h"

namespace witness::exports {
namespace {

using ::testing::ElementsAre;
using testing::Fixture;
using ::testing::IsEmpty;

// Keeps the feed as an editable value beside the folder. check() writes it back before running, so
// edits pile up over the calls of one test, and a feed.json changed or erased directly in files
// would be overwritten.
struct FeedFixture : Fixture {
  Json feed = get("feed.json");
  JsonArray& list(const char* name) { return feed[name].as_array(); }
  std::vector<std::string> check(const CheckOptions& options = {}, Problems* problems = nullptr) {
    put("feed.json", feed);
    return check_files(files, options, problems);
  }
};

TEST(ExportFeed, AFirstLeafThatIsNotTheNextRowEndsTheFeedStep) {
  FeedFixture f;
  f.list("leaves")[0] = Json(JsonArray{Json("alpha"), Json(2)});
  f.list("checkpoints")[0]["root"] = "nonsense";  // never looked at
  EXPECT_THAT(f.check(), ElementsAre("feed.json: leaf 0: field leaves: row 2 of 'alpha' is not the next row of that "
                                     "namespace the export holds"));
  // The nonsense root is still in the feed; one line again shows that the step ends at the leaf.
  f.list("leaves")[0] = Json(JsonArray{Json("alpha")});
  EXPECT_THAT(f.check(), ElementsAre("feed.json: leaf 0: field leaves: is not [namespace, seq]"));
  // A namespace the export does not have gets the same line as a wrong row number.
  f.list("leaves")[0] = Json(JsonArray{Json("gamma"), Json(1)});
  EXPECT_THAT(f.check(), ElementsAre("feed.json: leaf 0: field leaves: row 1 of 'gamma' is not the next row of that "
                                     "namespace the export holds"));
}

TEST(ExportFeed, AWrongCheckpointRootStillMovesTheLastSize) {
  FeedFixture f;
  Json good = f.list("checkpoints")[1];  // size 4
  f.list("checkpoints")[1]["root"] = note::b64(Bytes(32, 0));
  // The failed checkpoint has already moved the last size to 4, so this sound one of the same size
  // is not past it. The checkpoint of size 5 behind it still passes. The cosignature was made for
  // size 4, and with both of those passed over it has nothing left to match.
  f.list("checkpoints").insert(f.list("checkpoints").begin() + 2, good);
  EXPECT_THAT(f.check(),
              ElementsAre("feed.json: checkpoint 1: field root: is not the root of the export's rows at tree size 4",
                          "feed.json: checkpoint 2: field tree_size: is not past the checkpoint before it and "
                          "inside the tree",
                          "feed.json: cosignature 0: field cosignatures: is for no checkpoint the export holds"));
}

TEST(ExportFeed, CheckpointSizesAndSignatures) {
  FeedFixture f;
  Json zero = f.list("checkpoints")[0];
  // Sizes have to grow from 0, so a first checkpoint of size 0 is not past the start.
  zero["tree_size"] = 0;
  f.list("checkpoints").insert(f.list("checkpoints").begin(), zero);
  // The insert moved the others up by one: index 2 is now size 4 and index 3 is size 5.
  Json bad_sig = f.list("checkpoints")[3];  // size 5
  // A genuine signature by the witness, but over the text of the size 4 checkpoint, so it is well
  // formed and fails on the text alone.
  bad_sig["sig"] = f.list("checkpoints")[2].find("sig")->as_string();
  f.list("checkpoints")[3] = bad_sig;
  // Two lines and no more: the cosignature is for size 4, which still stands.
  EXPECT_THAT(f.check(), ElementsAre("feed.json: checkpoint 0: field tree_size: is not past the checkpoint before it "
                                     "and inside the tree",
                                     "feed.json: checkpoint 3: field sig: does not verify under the witness key"));
}

TEST(ExportFeed, Adoptions) {
  FeedFixture f;
  Json a = f.list("adoptions")[0];
  struct Case {
    std::function<void(Json&)> spoil;
    std::string want;
  };
  // The tree has 5 leaves, so tree_size 6 lies outside it. The spoiled root has the right length
  // and fails on its value. "Bob" is an allowed name, but the signature covers by, so sig is what
  // fails.
  std::vector<Case> cases = {
      {[](Json& x) { x["kind"] = "Adoption"; },
       "feed.json: adoption 0: field adoptions: is not {at, by, kind: adoption, root, sig, tree_size}"},
      {[](Json& x) { x["tree_size"] = 6; },
       "feed.json: adoption 0: field tree_size: is not inside the tree and at or past the adoption before it"},
      {[](Json& x) { x["root"] = note::b64(Bytes(32, 1)); },
       "feed.json: adoption 0: field root: is not the root of the export's rows at tree size 2"},
      {[](Json& x) { x["at"] = "2026-03-01 13:00:00Z"; },
       "feed.json: adoption 0: field at: is not a UTC time to the second"},
      {[](Json& x) { x["by"] = " Ada"; },
       "feed.json: adoption 0: field by: does not name who adopted in 1 to 200 printable characters"},
      {[](Json& x) { x["by"] = "Bob"; }, "feed.json: adoption 0: field sig: does not verify under the witness key"},
  };
  for (const Case& c : cases) {
    // Starts from the untouched adoption again, so one fault is in play per case.
    Json spoiled = a;
    c.spoil(spoiled);
    f.list("adoptions")[0] = spoiled;
    // A passed-over adoption leaves the checkpoints of size 4 and 5 signed over a text with
    // an adoption line that is no longer recorded.
    EXPECT_THAT(f.check(),
                ElementsAre(c.want, "feed.json: checkpoint 1: field sig: does not verify under the witness key",
                            "feed.json: checkpoint 2: field sig: does not verify under the witness key",
                            "feed.json: cosignature 0: field cosignatures: is for no checkpoint the export "
                            "holds"))
        << c.want;
  }
}

TEST(ExportFeed, CosignaturesUnderTheirOwnKeyAndTheList) {
  FeedFixture f;
  Json good = f.list("cosignatures")[0];
  std::string vkey = good.find("vkey")->as_string();
  Bytes sig = note::unb64(good.find("sig")->as_string(), "sig");

  // A note key (type 0x01) of the same name: its key ID differs, so it is not this
  // cosignature's key; the key ID made to match, it is no timestamped cosignature.
  PrivateKey cosigner = private_from_bytes(witness::testing::hex(testing::COSIGNER_SEED));
  std::string note_vkey = note::vkey("cosigner.example.net/w1", public_bytes(cosigner), note::ED25519);
  Json as_note = good;
  as_note["vkey"] = note_vkey;
  Bytes relabelled = note::parse_vkey(note_vkey).id;
  // A sig starts with a 4 byte key ID. Swapping those bytes for the note key's ID gets it past the
  // match of name and key ID, and it then fails on the key's type.
  relabelled.insert(relabelled.end(), sig.begin() + 4, sig.end());
  Json as_note_sig = as_note;
  as_note_sig["sig"] = note::b64(relabelled);

  // An ML-DSA-44 key and a cosignature of the right shape under it.
  Bytes mldsa_key(note::MLDSA44_PUBLIC_KEY_LEN, 7);
  note::Verifier pq = note::parse_vkey(note::vkey("pq.example", mldsa_key, note::COSIGNATURE_MLDSA44));
  Bytes pq_sig = pq.id;
  // The key ID, 8 bytes of timestamp and the 2420 bytes of an ML-DSA-44 signature. The filler has
  // the right length, so the refusal comes from verifying and not from the shape.
  pq_sig.resize(pq_sig.size() + 8 + 2420, 1);
  Json mldsa = good;
  mldsa["name"] = "pq.example";
  mldsa["vkey"] = pq.text();
  mldsa["sig"] = note::b64(pq_sig);

  Json bad_b64 = good;
  bad_b64["sig"] = "abc";
  Json other_name = good;
  other_name["name"] = "someone.else";
  Json broken = good;
  Bytes flipped = sig;
  // One bit at the very end: the key ID and timestamp stay whole, and the signature no longer
  // verifies.
  flipped.back() ^= 1;
  broken["sig"] = note::b64(flipped);

  // A position in this list is the number in the expected lines. The good one at 0 gives none, and
  // a failure does not stop the check of those after it.
  f.list("cosignatures") = JsonArray{good, as_note, as_note_sig, mldsa, bad_b64, other_name, broken};
  std::vector<std::string> want = {
      "feed.json: cosignature 1: field vkey: is not the key of this cosignature's name and key ID",
      "feed.json: cosignature 2: field sig: is not a timestamped checkpoint cosignature",
      "feed.json: cosignature 4: field sig: is not base64",
      "feed.json: cosignature 5: field vkey: is not the key of this cosignature's name and key ID",
      "feed.json: cosignature 6: field sig: the cosignature by cosigner.example.net/w1 does not verify over this "
      "checkpoint",
  };
  // Whether ML-DSA-44 can be verified depends on the OpenSSL in use, so the expected line does
  // too. It goes in at 2, not 3, because cosignature 0 has no line.
  if (!note::mldsa_module()) {
    want.insert(want.begin() + 2,
                "feed.json: cosignature 3: field vkey: an ML-DSA-44 key cannot be checked on this system: the OpenSSL "
                "library in use provides no ML-DSA-44");
  } else {
    want.insert(
        want.begin() + 2,
        "feed.json: cosignature 3: field sig: the cosignature by pq.example does not verify over this checkpoint");
  }
  EXPECT_EQ(f.check(), want);

  // Against a list: the listed cosigner checks out, another is only counted.
  f.list("cosignatures") = JsonArray{good};
  CheckOptions listed;
  listed.cosigners = note::read_vkeys(vkey);
  Problems p;
  EXPECT_THAT(f.check(listed, &p), IsEmpty());
  EXPECT_EQ(p.unlisted, 0U);
  CheckOptions others;
  // Here pq is on the list and the good cosigner is not. That is no fault in the export: the
  // cosignature adds to unlisted and brings no line.
  others.cosigners = std::vector<note::Verifier>{pq};
  Problems q;
  EXPECT_THAT(f.check(others, &q), IsEmpty());
  EXPECT_EQ(q.unlisted, 1U);
}

TEST(ExportFeed, AMissingFeed) {
  Fixture f;
  // This test uses a plain Fixture, since FeedFixture::check would put the feed back.
  f.files.erase("feed.json");
  EXPECT_THAT(check_files(f.files), IsEmpty());
  CheckOptions cosigners;
  // An empty list is not the same as no list: setting cosigners at all asks for cosignatures to be
  // checked, which needs a feed.
  cosigners.cosigners = std::vector<note::Verifier>{};
  EXPECT_THAT(check_files(f.files, cosigners),
              ElementsAre("feed.json: field feed: is missing, so no cosignature can be checked"));
  CheckOptions required;
  required.require_feed = true;
  EXPECT_THAT(check_files(f.files, required),
              ElementsAre("feed.json: field feed: is missing, so nothing the witness signed covers the rows after the "
                          "latest fold, and their times could have been moved"));
}

TEST(ExportFeed, ShapeOriginAndKey) {
  FeedFixture f;
  f.feed["origin"] = "elsewhere.example/witness/v1";
  f.feed["vkey"] = "x";
  EXPECT_THAT(f.check(), ElementsAre("feed.json: field origin: is not " + std::string(note::ORIGIN),
                                     "feed.json: field vkey: is not the verifier key of the witness_statement's key"));
  // The wrong origin and vkey are still in place, but a feed of the wrong shape is reported by
  // that line alone.
  f.feed["leaves"] = JsonObject{};
  EXPECT_THAT(f.check(), ElementsAre("feed.json: field feed: must be an object of exactly adoptions, checkpoints, "
                                     "cosignatures, leaves, origin, vkey, four of them lists"));
}

TEST(ExportFeed, RootsAtEverySizeMatchRfc6962) {
  // RFC 6962 reference tree: its eight test leaves; roots at sizes 0 to 8 from hashlib (the
  // size 8 root is the one in rfc6962-vectors/inclusion/1/happy-path.json).
  const std::vector<std::string> leaves = {
      "", "00", "10", "2021", "3031", "40414243", "5051525354555657", "606162636465666768696a6b6c6d6e6f"};
  const std::vector<std::string> roots = {
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
      "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d",
      "fac54203e7cc696cf0dfcb42c92a1d9dbaf70ad9e621f4bd8d98662f00e3c125",
      "aeb6bcfe274b70a14fb067a5e5578264db0fa9b51af5e0ba159158f329e06e77",
      "d37ee418976dd95753c1c73862b9398fa2a2cf9b4ff0fdfe8b30cd95209614b7",
      "4e3bbb1f7b478dcfe71fb631631519a3bca12c9aefca1612bfce4c13a86264d4",
      "76e67dadbcdf1e10e1b74ddc608abd2f98dfb16fbce75277b5232a127f2087ef",
      "ddb89be403809e325750d3d263cd78929c2942b7942a34b77e122c9594a74c8c",
      "5dc9da79a70659a9ad559cb701ded9a2ab9d823aad2f4960cfe370eff4604328",
  };
  detail::RootsBySize tree;
  EXPECT_EQ(to_hex(tree.at(0)), roots[0]);
  // All eight leaves go in before the roots of sizes 1 to 8 are asked for, so at(size) must give
  // the root over the first size leaves, not over the whole tree.
  for (std::size_t i = 0; i < leaves.size(); ++i) tree.add_leaf(witness::testing::hex(leaves[i]));
  for (std::size_t size = 0; size <= leaves.size(); ++size) EXPECT_EQ(to_hex(tree.at(size)), roots[size]) << size;
}

}  // namespace
}  // namespace witness::exports
