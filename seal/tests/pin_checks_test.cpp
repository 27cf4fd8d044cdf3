// The pins compared with the ledger: rewrites caught by every earlier pin, honest growth,
// the tip and fold checks, order, dates, staleness and the status line.
#include "seal/evidence/pin_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "seal/tests/pin_ledger.h"
#include "seal/tests/problem_lists.h"
#include "seal/tests/scratch_folder.h"

namespace seal {
namespace {

using testing::lines_in;

using testing::contract_pin_of;
using testing::ScratchFolder;
using testing::TestLedger;
using testing::write_text;

// Compares pin files on disk with a ledger held in memory, so a test can pin honest rows, rewrite
// them and compare again. check() runs the whole comparison over the ledger, folds and pins folder
// as they stand at the call, while disagreement() and misdated() are tried on single records. A
// pin copies the head and root when it is written, so it must be written before a rewrite. ts()
// lays its arguments into one fixed minute without carrying, so seconds must stay within 0 to 59:
// ts(41, 500000) is 2026-10-17T09:00:41.500000Z.
std::string ts(int second, int micro = 0) {
  char text[40];
  std::snprintf(text, sizeof text, "2026-10-17T09:00:%02d.%06dZ", second, micro);
  return text;
}

class PinChecks : public ::testing::Test {
 protected:
  ScratchFolder dir;
  // Built from dir, so dir has to stay declared above it: members are initialised in declaration
  // order.
  std::filesystem::path pins = dir / "pins";
  TestLedger ledger;
  std::vector<FoldLine> folds;

  void SetUp() override {
    std::filesystem::create_directory(pins);
    // Row i is dated second 2 * i, so an honest pin of n rows fits at second 2 * n - 1: a pin of 4
    // rows at second 7 lies between row 3 at 6 and row 4 at 8.
    for (int i = 0; i < 6; ++i) ledger.add(ts(i * 2), "notes/n" + std::to_string(i) + ".md", "v" + std::to_string(i));
  }
  // A pin of the first n rows, made just after row n - 1.
  std::string pin_at(std::int64_t n, const std::string& at) {
    const std::string name = "pin-" + std::to_string(n) + ".json";
    write_text(pins / name, canonical_bytes(contract_pin_of(ledger, n, at)));
    return name;
  }
  Problems check(const PinCheckOptions& options = {}) { return pin_problems(ledger, folds, pins, options); }
};

TEST_F(PinChecks, ARewrittenLedgerIsCaughtByEveryEarlierPin) {
  pin_at(2, ts(3));
  pin_at(4, ts(7));
  pin_at(6, ts(11));
  ASSERT_EQ(check(), Problems{});

  // Row 3 is rewritten and every chain after it computed again.
  TestLedger honest = ledger;
  ledger.rows[3]["sha256"] = sha256_hex("forged");
  ledger.rechain(3);
  // pin-2 saw rows 0 and 1 and still agrees; pin-4 ends at the changed row and is the first to
  // disagree, and pin-6 is counted in the same problem.
  const Problems found = check();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, "PIN_DISAGREES");
  // The honest copy supplies the chain the pin holds, the forged ledger the one row 3 has now. A
  // head chain begins with its last row's 32 characters, which is how it names a row.
  EXPECT_EQ(found[0].message, "rewritten after the fact: first disagreeing pin is pin-4.json: the pin's head chain " +
                                  honest.head(4)["chain"].get<std::string>() +
                                  " does not name row 3: its first 32 characters, " +
                                  honest.rows[3]["chain"].get<std::string>() + ", are not row 3's chain " +
                                  ledger.rows[3]["chain"].get<std::string>() + ", and 1 later pin disagrees too");

  // Rewritten from row 0: all three pins disagree.
  ledger.rows[0]["path"] = "notes/other.md";
  ledger.rechain(0);
  EXPECT_TRUE(check()[0].message.starts_with("rewritten after the fact: first disagreeing pin is pin-2.json: "));
  EXPECT_TRUE(check()[0].message.ends_with(", and 2 later pins disagree too"));
}

TEST_F(PinChecks, AnHonestLedgerThatGrewPassesAndSaysHowFarThePinsReach) {
  pin_at(2, ts(3));
  pin_at(6, ts(11));
  for (int i = 6; i < 10; ++i) ledger.add(ts(i * 2));
  EXPECT_EQ(check(), Problems{});
  // From second 11 to 41.5 is 30.5 seconds, told as 30; 10 rows less the 6 pinned leave 4 unseen.
  EXPECT_EQ(pin_status(ledger.size(), pins, parse_ts(ts(41, 500000))),
            "pins: newest pin pin-6.json made " + ts(11) +
                ", 30 seconds ago; pins cover rows 0 to 5, 4 rows after "
                "that no pin has seen");
  EXPECT_EQ(latest_pin_ts(pins), ts(11));

  std::filesystem::remove(pins / "pin-6.json");
  write_text(pins / "pin-7.json", canonical_bytes(contract_pin_of(ledger, 7, ts(13))));
  EXPECT_TRUE(
      pin_status(10, pins, parse_ts(ts(14)))->ends_with("pins cover rows 0 to 6, 3 rows after that no pin has seen"));
  EXPECT_EQ(pin_status(10, dir / "none", parse_ts(ts(14))), std::nullopt);
}

TEST_F(PinChecks, ComparesTheTipAndTheRoot) {
  // The record is dated second 20, after all the rows, yet a pin of 3 rows agrees below:
  // disagreement() leaves dates to misdated(). Without a root, the tip alone is compared.
  const auto reason = [&](std::int64_t n, const std::string& chain, std::optional<std::string> root = std::nullopt) {
    return disagreement(ledger, folds, PinRecord{ts(20), n, chain, root, std::nullopt, std::nullopt});
  };
  const std::string row2 = ledger.rows[2]["chain"];
  EXPECT_EQ(reason(10, row2), "the pin saw row 9 but the ledger has only 6 rows");
  // A pin of no rows has no last row to name, so its tip is compared with genesis, which may be
  // written as 32 zeros or as ZERO_CHAIN.
  EXPECT_EQ(reason(0, std::string(32, '0')), std::nullopt);
  EXPECT_EQ(reason(0, ZERO_CHAIN), std::nullopt);
  EXPECT_EQ(reason(0, row2), "the pin's empty tip is not genesis");
  EXPECT_EQ(reason(3, row2), std::nullopt);
  EXPECT_EQ(reason(3, "0123"), "row 2 has chain " + row2 + ", the pin recorded 0123");

  // A head chain that starts with the row's chain but does not recompute from it.
  const std::string fake = row2 + std::string(32, 'f');
  EXPECT_EQ(reason(3, fake), "the pin's head chain " + fake +
                                 " does not name row 2: it does not recompute from row "
                                 "2, which gives " +
                                 ledger.head(3)["chain"].get<std::string>());

  // The chain matches but the root belongs to other rows.
  const std::string head3 = ledger.head(3)["chain"];
  EXPECT_EQ(reason(3, head3, ledger.root(3)), std::nullopt);
  EXPECT_EQ(reason(3, head3, ledger.root(2)),
            "the current head of 6 rows cannot be proven consistent with the pin's head of 3 rows");
  // With the tip settled by a checkpoint neither is compared again.
  EXPECT_EQ(disagreement(ledger, folds, PinRecord{ts(20), 3, "x", ledger.root(2), std::nullopt, std::nullopt}, true),
            std::nullopt);
}

TEST_F(PinChecks, ComparesTheFoldWithTheLedgerAndFoldsFile) {
  const std::string day = "2026-10-17";
  const std::string digest = ledger.day_digest(day);
  PinRecord pin{ts(20), 6, ledger.head(6)["chain"], ledger.root(6), PinFold{day, digest, "c1"}, std::nullopt};
  EXPECT_EQ(disagreement(ledger, folds, pin), "the pin names a fold for 2026-10-17 that folds.jsonl no longer has");
  // Two lines fold the same day. The pin passes because one of them has its digest and chain; the
  // later c2 line does not count against it.
  folds = {Json{{"day", "2026-10-16"}}, Json{{"day", day}, {"digest", digest}, {"chain", "c1"}},
           Json{{"day", day}, {"digest", "later"}, {"chain", "c2"}}};
  EXPECT_EQ(disagreement(ledger, folds, pin), std::nullopt);
  (*folds[1])["chain"] = "c9";
  EXPECT_EQ(disagreement(ledger, folds, pin), "the fold for 2026-10-17 in folds.jsonl differs from the pin");
  // The pinned digest now differs from the stored fold and from the ledger. The answer names the
  // ledger, so that comparison comes before the one with the folds file.
  pin.fold->digest = sha256_hex("other");
  EXPECT_EQ(disagreement(ledger, folds, pin),
            "the fold for 2026-10-17 recomputed from the ledger differs from the pin");
  // The fold is compared even when the tip is settled.
  EXPECT_EQ(disagreement(ledger, folds, pin, true),
            "the fold for 2026-10-17 recomputed from the ledger differs from the pin");
}

TEST_F(PinChecks, ReportsUnreadableOutOfOrderAndMisdatedPinsOnceEach) {
  EXPECT_EQ(lines_in(check()), std::vector<std::string>{"NO_PINS: no pins to compare against in " + pins.string()});

  write_text(pins / "broken.json", "{");
  // Pins are taken by date, not by row count: 4 rows at second 7, 3 at second 8, 2 at second 9, so
  // each later one saw less than the one before.
  pin_at(4, ts(7));
  pin_at(3, ts(8));  // later, but saw fewer rows
  pin_at(2, ts(9));  // and again: reported once only
  const Problems found = check();
  // pin-3 saw rows 0 to 2, so row 3, dated second 6, is the first row it missed although it was
  // made at second 8. pin-2 is out of step in the same ways and adds no lines.
  EXPECT_EQ(lines_in(found), (std::vector<std::string>{
                                 "PIN_UNREADABLE: pin broken.json: not a readable pin",
                                 "PINS_OUT_OF_ORDER: pins out of order: pin pin-3.json is dated " + ts(8) +
                                     ", after pin pin-4.json (" + ts(7) + "), but saw row 2, not row 3",
                                 "PIN_MISDATED: misdated against the pins: row 3 is dated " + ts(6) +
                                     ", before pin pin-3.json was made (" + ts(8) + "), but the pin did not see it",
                             }));
  EXPECT_EQ(found[2].index, 3);
  EXPECT_EQ(found[2].path, "notes/n3.md");
}

TEST_F(PinChecks, AMisdatedPinIsOneDatedBeforeTheRowItSaw) {
  const PinRecord early{ts(5), 4, ledger.head(4)["chain"], std::nullopt, std::nullopt, std::nullopt};
  const auto found = misdated(ledger, "pin-x.json", early);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->line(), "PIN_MISDATED: misdated against the pins: row 3 is dated " + ts(6) +
                               ", after pin pin-x.json that saw it was made (" + ts(5) + ")");
  EXPECT_EQ(found->index, 3);
  EXPECT_EQ(found->path, "notes/n3.md");
  // The empty chain shows that misdated() goes by dates and row count alone. The pin after this
  // one saw all 6 rows, so there is no unseen row for its late date to clash with.
  EXPECT_FALSE(misdated(ledger, "pin-x.json", PinRecord{ts(7), 4, "", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_FALSE(misdated(ledger, "pin-x.json", PinRecord{ts(59), 6, "", std::nullopt, std::nullopt, std::nullopt}));

  // A checkpoint that settled the dates skips them.
  pin_at(4, ts(5));
  EXPECT_EQ(check().size(), 1u);
  EXPECT_EQ(check({.settled = [](const PinEntry&) { return Settled{false, true}; }}), Problems{});
}

TEST_F(PinChecks, StalenessComparesWholeSeconds) {
  pin_at(6, ts(11));
  struct Case {
    std::int64_t micros_after;
    std::string expected;  // empty: not stale
  };
  // LL keeps the product in 64 bits: 3,600,000,000 does not fit a 32-bit int.
  const std::int64_t hour = 3600LL * 1000000;
  const std::vector<Case> cases = {
      {hour, ""},
      {hour + 500000, ""},  // 3600.5 seconds is within a limit of 3600
      {hour + 999999, ""},
      {hour + 1000000,
       "PINS_STALE: pins are stale: the newest pin pin-6.json is 3601 seconds old, more than the limit "
       "of 3600"},
      {-1000000, "PINS_STALE: pins are stale: the newest pin pin-6.json is dated " + ts(11) + ", after now"},
  };
  for (const Case& c : cases) {
    // The age is cut to whole seconds before it meets the limit: 3600.999999 counts as 3600 and
    // passes, 3601 is over. A pin dated after now is reported too.
    const Moment now = parse_ts(ts(11)) + std::chrono::microseconds(c.micros_after);
    const Problems found = check({.now = now, .max_age = 3600});
    EXPECT_EQ(lines_in(found), c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected})
        << c.micros_after;
  }
  // No limit, no staleness.
  EXPECT_EQ(check({.now = parse_ts(ts(11)) + std::chrono::hours(100)}), Problems{});
}

// The view over rows the store reads answers as the independent model of the test ledger.
TEST_F(PinChecks, TheRowsViewAgreesWithAnIndependentModel) {
  // A row without ts or chain is still a leaf of the tree, at index 6, but belongs to no day, so
  // the day digests leave it out.
  ledger.rows.push_back(Json{{"_unreadable", "{cut"}});
  const RowsView view(ledger.rows);
  ASSERT_EQ(view.size(), ledger.size());
  // Runs up to and including size(), so the empty tree and the whole ledger are both tried; each n
  // above 0 must also refuse the root of one row fewer.
  for (std::int64_t n = 0; n <= ledger.size(); ++n) {
    EXPECT_TRUE(view.consistent_with(n, ledger.root(n))) << n;
    if (n > 0) {
      EXPECT_FALSE(view.consistent_with(n, ledger.root(n - 1))) << n;
    }
  }
  // A count past the end is answered with false. The root given is that of all 7 rows, since the
  // model has no eighth row to build one from.
  EXPECT_FALSE(view.consistent_with(ledger.size() + 1, ledger.root(ledger.size())));
  EXPECT_EQ(view.day_digest("2026-10-17"), ledger.day_digest("2026-10-17"));
  EXPECT_EQ(view.day_digest("2026-10-18"), ledger.day_digest("2026-10-18"));
  EXPECT_EQ(view.row(6).json(), ledger.rows[6]);
}

TEST_F(PinChecks, ExplainsUnreadableSendFiles) {
  pin_at(6, ts(11));
  // Apart from the checkpoint this is the same pin, so the key's presence, even with an empty
  // object, is what makes the send file unreadable; pin-6.json itself still passes.
  Json with_checkpoint = contract_pin_of(ledger, 6, ts(11));
  with_checkpoint["checkpoint"] = Json::object();
  write_text(pins / "pin-6.send.json", canonical_bytes(with_checkpoint));
  EXPECT_EQ(lines_in(check()), std::vector<std::string>{"PIN_UNREADABLE: pin pin-6.send.json: not a readable pin, it "
                                                        "carries a checkpoint, which a send file never vouches for"});
}

}  // namespace
}  // namespace seal
