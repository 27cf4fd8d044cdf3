// seal verify with the witness's receipts, statement and export: the thin interval line and
// its option rules, run as a person would type them.
#include <gtest/gtest.h>

#include "../seal_run.h"
#include "feed_maker.h"
#include "seal/store/switch_sealing.h"

namespace seal::testing {
namespace {

// Runs the seal command on a store with a witness beside it and judges it by exit code and output:
// 0 when verify passes, 1 when it finds a problem, 2 when the options are refused.
class VerifyWitnessCli : public WitnessedStoreTest {
 protected:
  std::filesystem::path folder() const { return scratch_.path() / "export"; }
  std::vector<std::string> words(std::vector<std::string> more) {
    std::vector<std::string> w = {"--root", store_root().string(), "verify"};
    w.insert(w.end(), more.begin(), more.end());
    return w;
  }
  // The three options that are only accepted together; tests append further options to them.
  std::vector<std::string> witness_words() {
    return {"--receipts",         receipts().string(), "--statement",
            statement().string(), "--witness-key-id",  witness_.key_id()};
  }
  // The newline fixes where the line ends but not where it starts, so a longer line with the same
  // ending matches too.
  static bool has_line(const std::string& out, const std::string& line) {
    return out.find(line + "\n") != std::string::npos;
  }
};

TEST_F(VerifyWitnessCli, RowsSealedWhileOnlyOneOfTwoPinnedAreHealedByALaterPin) {
  // The witnesses list of k 2 sealed at row 10 names the witness and a cosigner whose key
  // was replaced at row 25; only the new key cosigned the witness's log.
  NoteSigner old_key("cosigner.example", COSIGNATURE_ED25519, 0x71),
      new_key("cosigner.example", COSIGNATURE_ED25519, 0x73);
  write_rows(10);
  seal_witnesses(store(), {witness_.key_id(), old_key.verifier().text}, 2);
  write_rows(13);
  seal_witnesses(store(), {witness_.key_id(), new_key.verifier().text}, 2);
  write_rows(6);
  // The writes give 10 + 13 + 6 = 29 rows, and each of the two list changes adds 2 more. That puts
  // the changes at rows 10 and 25, and so head 20 under the first list and head 30 under the
  // second.
  ASSERT_EQ(rows().size(), 33u);
  receipt(20, 1, "2026-10-17T09:50:00Z");
  receipt(30, 2, "2026-10-17T10:00:00Z");
  ExportMaker maker(witness_, 0x61);
  maker.pin("store", 20, chain_at(20));
  maker.pin("store", 30, chain_at(30));
  maker.write(folder());
  // The seed is the one witness_ is made from, so the log's checkpoints are signed with the
  // witness's own key. The feed keeps a reference to maker and hashes its rows, so the pins must
  // be added before checkpoint and cosign work out a root.
  FeedMaker feed(maker, 0x51);
  feed.leaf("store", 1);
  feed.leaf("store", 2);
  feed.checkpoint(2);
  // One cosignature over the tree of size 2 covers both pins. Its time is 09:00:00 plus 4000
  // seconds, later than the witness's own receipt at 10:00:00, and so it is the moment the second
  // vote arrives.
  feed.cosign(new_key, "cosigner.example", 2, 1792227600 + 4000);  // 10:06:40
  // Adds feed.json to the folder that maker.write created; this call creates no folder itself.
  feed.write(folder());

  auto w = witness_words();
  w.insert(w.end(), {"--witness-export", folder().string()});
  const Ran ran = seal_run(words(w));
  EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
  EXPECT_TRUE(has_line(
      ran.out, "receipts: the newest head the witness signed for is n 30; 3 rows after it are not witnessed yet"))
      << ran.out;
  // Head 20 has only the witness's vote, as the old key never cosigned, so rows 0 to 19 are thin.
  // Head 30 has both votes and heals them at the cosigning time. The 30 rows exposed are rows 0 to
  // 29, all those below the healing head.
  EXPECT_TRUE(has_line(ran.out,
                       "thin: rows 0 to 19 sealed while only 1 of 2 witnesses pinned; healed by pin of head n 30 "
                       "at 2026-10-17T10:06:40Z; exposed 4000 seconds, 30 rows"))
      << ran.out;
  EXPECT_TRUE(has_line(ran.out, "OK 0 problems, 2 unsealed windows")) << ran.out;

  // Without the export only the witness's receipts count: nothing reaches the floor of 2.
  const Ran bare = seal_run(words(witness_words()));
  // The two thin stretches have the same votes and floor and no healer: one range, open.
  EXPECT_NE(
      bare.out.find("thin: rows 0 to 29 sealed while only 1 of 2 witnesses pinned; not healed: no head past row 29 "
                    "has 2 of the witnesses yet; exposed "),
      std::string::npos)
      << bare.out;
  // The line is matched in two pieces so that the number of seconds stays open. With no healing
  // head the exposure runs to the end of the ledger, so it counts all 33 rows and not 30.
  EXPECT_NE(bare.out.find(" seconds so far, 33 rows\n"), std::string::npos) << bare.out;
}

TEST_F(VerifyWitnessCli, AReceiptThatDisagreesFailsVerify) {
  write_rows(3);
  // The signature is good and only the head is impossible, n 5 over 3 rows, so the failure comes
  // from comparing with the ledger.
  write_text(receipts() / "store.1.json", witness_.receipt_bytes("store", 5, std::string(64, 'a'), 1));
  const Ran ran = seal_run(words(witness_words()));
  EXPECT_EQ(ran.code, 1);
  EXPECT_TRUE(has_line(ran.out,
                       "RECEIPT_DISAGREES: receipt store.1.json: field n: the witness took n 5 at witness_seq 1, "
                       "but the ledger has 3 rows; rows the witness saw are gone"))
      << ran.out;
  // The disagreement is the only problem counted; no NOT_WITNESSED is added for the 3 rows.
  EXPECT_TRUE(has_line(ran.out, "FAIL 1 problem")) << ran.out;
}

TEST_F(VerifyWitnessCli, OptionRulesAreRefusedBeforeAnythingIsPrinted) {
  write_rows(2);
  // The folder really exists, so the refusals that name it are about where it lies and not about a
  // missing path.
  const std::string inside = (store_root() / "kept").string();
  std::filesystem::create_directories(inside);
  // Each case pairs the words after verify with the exact refusal. The path pins/out lies inside
  // both the pins folder and the store root, and the expected text shows that the pins folder is
  // tested first.
  const struct {
    std::vector<std::string> more;
    std::string refusal;
  } cases[] = {
      {{"--namespace", "n"}, "the thin interval line needs --receipts, --statement and --witness-key-id together"},
      {{"--receipts", receipts().string()},
       "the thin interval line needs --receipts, --statement and --witness-key-id together"},
      {{"--receipts", inside, "--statement", statement().string(), "--witness-key-id", witness_.key_id()},
       "the receipts folder " + inside +
           " is inside the store root; receipts live where the ledger owner keeps them, never inside the store, where "
           "a "
           "rewrite could delete the newest of them"},
      {{"--receipts", receipts().string(), "--statement", statement().string(), "--witness-key-id", witness_.key_id(),
        "--namespace", "other"},
       "namespace: the store sealed the namespace store, and 'other' was given; the sealed one is the store's until "
       "seal "
       "namespace --move changes it"},
      {{"--receipts", receipts().string(), "--statement", statement().string(), "--witness-key-id", witness_.key_id(),
        "--witness-export", inside},
       "the witness export " + inside +
           " is inside the store root; it is kept where the ledger owner keeps the receipts, never inside the store"},
      {{"--complete-to", "out"}, "--complete-to needs --complete"},
      {{"--complete"}, "--complete needs --against-pins"},
      {{"--against-pins", "--complete"},
       "--complete needs --complete-to DIR, a folder outside the pins folder and the store root"},
      {{"--against-pins", "--complete", "--complete-to", (store_root() / "pins" / "out").string()},
       (store_root() / "pins" / "out").string() + " is inside the pins folder " + (store_root() / "pins").string() +
           "; complete files go elsewhere"},
      {{"--against-pins", "--complete", "--complete-to", inside},
       inside + " is inside the store root " + store_root().string() + "; complete files go elsewhere"},
  };
  for (const auto& c : cases) {
    const Ran ran = seal_run(words(c.more));
    // The refusal is streamed to name the failing case, since the loop gives no other label.
    EXPECT_EQ(ran.code, 2) << c.refusal;
    EXPECT_EQ(ran.err, "refused: " + c.refusal + "\n");
    // Empty output shows that the options are judged before verify prints a single line.
    EXPECT_EQ(ran.out, "");
  }
}

}  // namespace
}  // namespace seal::testing
