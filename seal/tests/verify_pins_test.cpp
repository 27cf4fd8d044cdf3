// Verify against pins made by the pin step, and the verifier kept in the store's leaf cache
// between verifies.
#include <gtest/gtest.h>

#include <cstdlib>

#include "seal/core/problem_codes.h"
#include "seal/core/refused.h"
#include "seal/tests/problem_lists.h"
#include "seal/verify/verify.h"
#include "seal/witness/pin_step.h"
#include "seal_run.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

using namespace seal::codes;
namespace fs = std::filesystem;

class VerifyPins : public StoreTest {
 protected:
  fs::path pins() const { return store_root() / "pins"; }
  void write_notes(int count) {
    for (int i = 0; i < count; ++i) {
      store().write("n" + std::to_string(written_) + ".md", "text " + std::to_string(written_));
      ++written_;
      advance(std::chrono::seconds(1));
    }
  }
  Problems against(std::optional<double> max_age = std::nullopt) {
    return verify(store(), VerifyOptions{.against_pins = pins(), .max_pin_age = max_age});
  }
  // Row index's note text is replaced, and every row from it on chained again, as a forger
  // with the whole ledger in hand would do it; the note file is made to match.
  void rewrite(std::size_t index) {
    std::vector<Row> all = rows();
    const std::string forged = "forged";
    all[index]["sha256"] = sha256_hex(forged);
    all[index]["size"] = forged.size();
    write_text(store_root() / "notes" / all[index]["path"].get<std::string>(), forged);
    std::string text;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i >= index) {
        all[i]["prev"] = i == 0 ? Json(GENESIS) : all[i - 1]["chain"];
        all[i].erase("chain");
        all[i]["chain"] = chain_of(all[i]);
      }
      text += canonical(all[i]) + "\n";
    }
    write_text(store_root() / "ledger.jsonl", text);
  }
  int written_ = 0;
};

TEST_F(VerifyPins, EveryPinBeforeARewriteDisagreesAndAnHonestGrowthPasses) {
  write_notes(3);
  pin(store());
  write_notes(2);
  pin(store());
  write_notes(2);  // grows after its pins
  EXPECT_EQ(lines_in(against()), std::vector<std::string>{});

  rewrite(1);
  const Problems found = against();
  ASSERT_FALSE(found.empty());
  // The rewrite passes every row check: only the pins see it.
  EXPECT_EQ(found.size(), 1u) << lines_in(found)[0];
  EXPECT_EQ(found.back().code, PIN_DISAGREES);
  EXPECT_TRUE(found.back().message.starts_with("rewritten after the fact: first disagreeing pin is pin-"))
      << found.back().message;
  EXPECT_TRUE(found.back().message.ends_with(", and 1 later pin disagrees too")) << found.back().message;

  // A store object that builds no tree for a plain verify still builds it to compare pins,
  // and finds the same; its plain verify after that finds nothing wrong with the rows.
  StoreCore once(store_root());
  once.keep_ledger_digest = false;
  once.verify_builds_tree = false;
  EXPECT_EQ(verify(once, VerifyOptions{.against_pins = pins()}), found);
  EXPECT_EQ(verify(once), Problems{});
}

TEST_F(VerifyPins, NoPinsStalePinsAndAMissingStore) {
  write_notes(1);
  fs::create_directories(pins());
  EXPECT_EQ(lines_in(against()), std::vector<std::string>{"NO_PINS: no pins to compare against in " + pins().string()});
  EXPECT_THROW(verify(store(), VerifyOptions{.against_pins = fs::path()}), Refused);

  const PinKept kept = pin(store());
  const std::string name = kept.path.filename().string();
  advance(std::chrono::milliseconds(3600500));
  EXPECT_EQ(lines_in(against(3600)), std::vector<std::string>{});  // whole seconds are compared
  advance(std::chrono::milliseconds(500));
  EXPECT_EQ(lines_in(against(3600)), std::vector<std::string>{"PINS_STALE: pins are stale: the newest pin " + name +
                                                              " is 3601 seconds old, more than the limit of 3600"});

  StoreCore gone(scratch_.path() / "gone", [this] { return now_; });
  EXPECT_EQ(codes_in(verify(gone, VerifyOptions{.against_pins = scratch_.path() / "none"})),
            (std::vector<std::string>{EMPTY_STORE, NO_PINS}));
}

// A pin that did not see a row, which was then written dated before the pin, is misdated; the
// row read again for that comparison may be the cut-off last line, which only the cache holds.
TEST_F(VerifyPins, TheRowAfterAPinIsReadAgainEvenFromACutTail) {
  write_notes(2);
  const PinKept kept = pin(store());
  Row late = rows().back();
  late["seq"] = 2;
  late["ts"] = "2026-10-17T08:59:59.000000Z";
  late["prev"] = late["chain"];
  late.erase("chain");
  late["chain"] = chain_of(late);
  write_text(store_root() / "ledger.jsonl", ledger_text() + canonical(late));  // no line ending
  const Problems found = against();
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.back().line(),
            "PIN_MISDATED: misdated against the pins: row 2 is dated 2026-10-17T08:59:59.000000Z, "
            "before pin " +
                kept.path.filename().string() + " was made (" + kept.record["at"].get<std::string>() +
                "), but the pin did not see it");
  EXPECT_EQ(found.back().index, 2);
}

TEST_F(VerifyPins, ASecondVerifyParsesOnlyTheNewRows) {
  write_notes(5);
  EXPECT_EQ(verify(store()), Problems{});
  EXPECT_EQ(store().verify_stats().rebuilds, 1);
  EXPECT_EQ(store().verify_stats().rows, 5);
  write_notes(3);
  EXPECT_EQ(verify(store()), Problems{});
  EXPECT_EQ(store().verify_stats().rebuilds, 1);
  EXPECT_EQ(store().verify_stats().rows, 8);

  // Another cadence builds the verifier again from the bytes already read; the leaves stay.
  const auto leaf_builds = store().head_stats().rebuilds;
  EXPECT_EQ(verify(store(), VerifyOptions{.cadence = 60}), Problems{});
  EXPECT_EQ(store().verify_stats().rebuilds, 2);
  EXPECT_EQ(store().head_stats().rebuilds, leaf_builds);

  // A byte changed under the cache is noticed: everything is read again and judged anew.
  std::string text = ledger_text();
  text[text.find("n0.md")] = 'm';
  write_text(store_root() / "ledger.jsonl", text);
  const Problems after = verify(store(), VerifyOptions{.cadence = 60});
  EXPECT_EQ(store().verify_stats().rebuilds, 3);
  StoreCore fresh(store_root(), [this] { return now_; });
  EXPECT_EQ(after, verify(fresh, VerifyOptions{.cadence = 60}));
  EXPECT_FALSE(after.empty());
}

// Through the seal program, whose store keeps the real time.
TEST_F(VerifyPins, TheCommandComparesAStoresOwnPinsAndPrintsTheirReachOnlyWhenAsked) {
  const std::string root = store_root().string();
  ASSERT_EQ(seal_run({"--root", root, "write", "a.md", "one"}).code, 0);
  StoreCore real(store_root());
  const PinKept kept = pin(real);
  ASSERT_EQ(seal_run({"--root", root, "write", "b.md", "two"}).code, 0);

  Ran plain = seal_run({"--root", root, "verify"});
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(plain.out, "OK 0 problems\n");

  Ran asked = seal_run({"--root", root, "verify", "--against-pins", "--max-pin-age", "600"});
  EXPECT_EQ(asked.code, 0) << asked.err;
  // The age in whole seconds depends on the real clock; the rest of the line does not.
  const std::string head =
      "pins: newest pin " + kept.path.filename().string() + " made " + kept.record["at"].get<std::string>() + ", ";
  // The pin has no fold yet, so its completion line says it is pending.
  const std::string tail = " ago; pins cover rows 0 to 0, 1 row after that no pin has seen\npin " +
                           kept.path.filename().string() + " pending: no fold yet covers " +
                           kept.record["at"].get<std::string>().substr(0, 10) + "\nOK 0 problems\n";
  EXPECT_TRUE(asked.out.starts_with(head) && asked.out.ends_with(tail)) << asked.out;
  const std::string age = asked.out.substr(head.size(), asked.out.size() - head.size() - tail.size());
  EXPECT_TRUE(age == "0 seconds" || age == "1 second" || age == "2 seconds") << age;

  // The same pins named elsewhere, by --pins and by SEAL_PINS.
  fs::rename(pins(), scratch_.path() / "away");
  EXPECT_EQ(seal_run({"--root", root, "verify", "--against-pins"}).out,
            "NO_PINS: no pins to compare against in " + pins().string() + "\nFAIL 1 problem\n");
  Ran named = seal_run({"--root", root, "verify", "--against-pins", "--pins", (scratch_.path() / "away").string()});
  EXPECT_EQ(named.code, 0) << named.out;
  ::setenv("SEAL_PINS", (scratch_.path() / "away").string().c_str(), 1);
  Ran by_setting = seal_run({"--root", root, "verify", "--against-pins"});
  ::unsetenv("SEAL_PINS");
  EXPECT_EQ(by_setting.code, 0) << by_setting.out;
  fs::rename(scratch_.path() / "away", pins());

  rewrite(0);
  Ran caught = seal_run({"--root", root, "verify"});
  EXPECT_EQ(caught.code, 1);
  EXPECT_NE(caught.out.find("PIN_DISAGREES: rewritten after the fact: first disagreeing pin is " +
                            kept.path.filename().string()),
            std::string::npos)
      << caught.out;
  EXPECT_EQ(caught.out.find("pins: "), std::string::npos);
}

}  // namespace
}  // namespace seal::testing
