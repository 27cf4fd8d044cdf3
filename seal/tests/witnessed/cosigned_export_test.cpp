// Cosignatures of the witness log's checkpoints tried as confirmations of this ledger's rows.
#include "seal/evidence/cosigned_export.h"

#include <gtest/gtest.h>

#include "feed_maker.h"

namespace seal::testing {
namespace {

// Fixed clock passed to check_cosigned. Cosignature times are set relative to it, so the outcome
// does not depend on the day of the run.
constexpr std::int64_t NOW = 1800000000;

class CosignedExport : public WitnessedStoreTest {
 protected:
  std::filesystem::path folder() const { return scratch_.path() / "export"; }
  // Writes export and feed afresh into one folder on each call, so pins and leaves added between
  // calls are seen. An empty key_id stands for the witness's own; the public key stays witness_'s
  // even when another ID is named.
  Cosigned check(const std::optional<Json>& target, const std::string& key_id = "") {
    maker_.write(folder());
    feed_.write(folder());
    // Held until the returned Cosigned is built, because the ledger is read during the check.
    auto hold = store().locked();
    return check_cosigned(folder(), "store", key_id.empty() ? witness_.key_id() : key_id, witness_.public_key(),
                          store().ledger(), {cosigner_.verifier()}, NOW, target);
  }
  Json head(std::int64_t n) { return Json{{"chain", chain_at(n)}, {"kind", "head"}, {"n", n}, {"v", 1}}; }
  std::vector<std::string> messages(const Cosigned& c) {
    std::vector<std::string> out;
    for (const auto& p : c.problems) out.push_back(p.line());
    return out;
  }

  ExportMaker maker_{witness_, 0x61};
  // Has to stay declared below maker_, which it is built from: members are initialised in
  // declaration order.
  FeedMaker feed_{maker_, 0x51};
  NoteSigner cosigner_{"cosigner.example", COSIGNATURE_ED25519, 0x71};
  // Its verifier is not in the list check() passes, so its cosignatures count as made by an
  // unlisted key.
  NoteSigner stranger_{"stranger.example", COSIGNATURE_ED25519, 0x72};
};

TEST_F(CosignedExport, AListedCosignatureOverTheWitnessCheckpointConfirmsThePinsRow) {
  write_rows(4);
  maker_.pin("store", 2, chain_at(2));
  maker_.pin("other", 7, std::string(64, '7'));
  maker_.pin("store", 4, chain_at(4));
  feed_.leaf("store", 1);
  feed_.leaf("other", 1);
  feed_.leaf("store", 2);
  // The leaves sit at indices 0, 1 and 2, so size 3 is the smallest that reaches index 2: row 2 of
  // store, whose pin holds head(4).
  feed_.checkpoint(3);
  feed_.cosign(cosigner_, "cosigner.example", 3, NOW - 50);
  feed_.cosign(stranger_, "stranger.example", 3, NOW - 50);
  const Cosigned c = check(head(4));
  // The streamed message is evaluated only when the expectation fails, so messages(c)[0] is not
  // read from an empty vector.
  EXPECT_TRUE(c.problems.empty()) << messages(c)[0];
  ASSERT_EQ(c.confirmations.size(), 1u);
  EXPECT_EQ(c.confirmations[0].index, 2);
  EXPECT_EQ(c.confirmations[0].witness_seq, 2);
  // The name cosigner.example has 16 characters and a separator follows, so substr(17, 8) takes
  // the key ID. The unlisted cosignature yields a line but no problem.
  EXPECT_EQ(c.lines,
            (std::vector<std::string>{"cosigned: 1 cosignature by keys not on the sealed witnesses list, not counted",
                                      "cosigned: cosigner.example key ID " + cosigner_.verifier().text.substr(17, 8) +
                                          ", checkpoint size 3, row index 2 (witness_seq 2 of store)"}));
}

TEST_F(CosignedExport, CosignaturesThatFallShortAreTriedButNotCounted) {
  write_rows(4);
  maker_.pin("store", 2, chain_at(2));
  maker_.pin("store", 4, chain_at(4));
  feed_.leaf("store", 1);
  feed_.leaf("store", 2);
  // Size 1 covers index 0 alone, while the row with head(4) is at index 1.
  feed_.checkpoint(1);
  feed_.checkpoint(5, std::string(32, 'r'));
  feed_.cosign(cosigner_, "cosigner.example", 1, NOW);
  feed_.cosign(cosigner_, "cosigner.example", 5, NOW, std::string(32, 'r'));  // past the log's leaves
  feed_.cosign(cosigner_, "cosigner.example", 2, NOW);                        // no checkpoint of that size
  const Cosigned c = check(head(4));
  EXPECT_TRUE(c.confirmations.empty());
  // Falling short of the row is reported as a line; the two cosignatures over checkpoints that do
  // not hold up become problems, in the order they were added.
  EXPECT_EQ(c.lines[0],
            "cosigned: the cosignature by 'cosigner.example' at tree size 1 does not reach the pin's row; not counted");
  EXPECT_EQ(messages(c), (std::vector<std::string>{
                             "COSIGNATURE_REFUSED: the cosignature by 'cosigner.example' at tree size 5: field "
                             "checkpoint.root: is not the root of the witness's own rows at size 5",
                             "COSIGNATURE_REFUSED: the cosignature by 'cosigner.example' at tree size 2: field "
                             "checkpoint: the witness signed no checkpoint of that size and root"}));
}

TEST_F(CosignedExport, AnotherWitnessOrALedgerThatLostRowsDisagrees) {
  write_rows(3);
  maker_.pin("store", 2, chain_at(2));
  maker_.pin("store", 9, std::string(64, '9'));
  feed_.leaf("store", 1);
  feed_.leaf("store", 2);
  Cosigned c = check(std::nullopt, other_.key_id());
  EXPECT_EQ(messages(c),
            std::vector<std::string>{"WITNESS_DISAGREES: witness export: DISAGREES at key_id: the export is "
                                     "witness " +
                                     witness_.key_id() + "'s, not witness " + other_.key_id() + "'s, the one named"});
  // The key ID now matches, so the rows get compared. Row 1 at n 2 fits the ledger, but row 2 at n
  // 9 lies past its 3 rows, which counts here as a disagreement.
  c = check(std::nullopt);
  EXPECT_EQ(messages(c),
            std::vector<std::string>{
                "WITNESS_DISAGREES: witness export: DISAGREES at n: the witness's row 2 of store holds a pin "
                "at n 9, but the ledger has 3 rows; rows the witness saw are gone"});
  EXPECT_EQ(c.lines[0],
            "cosigned: the export holds no row of store with the pin's head (none, since the gate relies on "
            "no pin), so no cosignature can confirm the pin");
}

TEST_F(CosignedExport, AFeedOutOfShapeCannotBeChecked) {
  write_rows(2);
  maker_.pin("store", 2, chain_at(2));
  feed_.leaf("store", 2);  // row 2 before row 1
  Cosigned c = check(std::nullopt);
  EXPECT_EQ(messages(c),
            std::vector<std::string>{"WITNESS_COULD_NOT_CHECK: witness export: COULD NOT CHECK at feed.json "
                                     "leaves 0: row 2 of store is not the next row the export holds"});
  maker_.write(folder());
  // Written by hand after maker_, then checked by a direct call, since check() would write feed_
  // over it.
  write_text(folder() / "feed.json", "{\"origin\":\"x\"}");
  {
    auto hold = store().locked();
    c = check_cosigned(folder(), "store", witness_.key_id(), witness_.public_key(), store().ledger(), {}, NOW,
                       std::nullopt);
  }
  EXPECT_EQ(messages(c), std::vector<std::string>{
                             "WITNESS_COULD_NOT_CHECK: witness export: COULD NOT CHECK at feed.json: must hold exactly "
                             "adoptions, checkpoints, cosignatures, leaves, origin, vkey"});
}

}  // namespace
}  // namespace seal::testing
