// Completing fold-less pins once their day is folded, and the complete files kept.
#include "seal/verify/completions.h"

#include <gtest/gtest.h>

#include "seal/store/day_folds.h"
#include "seal/witness/pin_step.h"
#include "seal_run.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

// The tests drive this fixture through files: write_rows grows the ledger, pin_now records its
// head at that moment, and fold_days writes the folds that completions() later matches with the
// pins. The order of those calls decides where the pin stands within its day.
class Completions : public StoreTest {
 protected:
  // Names run on from written_, so write_rows(3) then write_rows(2) writes n0.md to n4.md, five
  // new notes and not edits of old ones. The clock moves a minute after each.
  void write_rows(int count) {
    for (int i = 0; i < count; ++i) {
      store().write("n" + std::to_string(written_++) + ".md", "x");
      advance(std::chrono::seconds(60));
    }
  }
  std::string pin_now() { return pin(store()).path.filename().string(); }
  // folds.jsonl holding the folds of the days given, worked out from the ledger.
  void fold_days(const std::vector<std::string>& days, const std::string& edit_digest_of = "") {
    // Each fold is chained to the one before, starting from GENESIS. The whole file is written
    // anew on each call, so a second call replaces the earlier folds and does not extend them.
    std::string text, prev = GENESIS;
    const auto all = rows();
    for (const auto& day : days) {
      FoldBody body = fold_body(all, day);
      // The digest is swapped before fold_row is called, so the chain value is taken from the row
      // that carries the edit. What is left to catch it is the comparison with the ledger.
      if (day == edit_digest_of) body.digest = std::string(64, 'f');
      const Json fold = fold_row(body, prev);
      prev = fold["chain"].get<std::string>();
      text += fold_line(fold);
    }
    write_text(store_root() / "folds.jsonl", text);
  }
  std::filesystem::path pins() const { return store_root() / "pins"; }
  std::filesystem::path out() const { return scratch_.path() / "out"; }
  int written_ = 0;
};

TEST_F(Completions, APinIsPendingUntilItsDayIsFoldedThenCompleted) {
  write_rows(3);
  const std::string name = pin_now();
  auto found = completions(store(), pins());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].line(), "pin " + name + " pending: no fold yet covers 2026-10-17");
  write_rows(2);  // later rows of the same day: the day's end moves past the pin
  fold_days({"2026-10-17"});
  found = completions(store(), pins());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].line(), "pin " + name + " completed by fold 2026-10-17");
  // doc refers into found, so found must not be assigned again while doc is in use.
  const Json& doc = *found[0].doc;
  EXPECT_EQ(doc["head"]["size"], 5);  // the day's every row, past the pin's 3
  EXPECT_EQ(doc["spec"], "6");
  EXPECT_FALSE(doc["proof"].empty());
  EXPECT_EQ(check_complete(doc, rows()), std::nullopt);
  // A holder's check catches a changed proof and a fold of another day.
  Json bad = doc;
  // One proof entry is replaced by 64 zeros and the rest is kept, so the object still has its full
  // shape and fails on the proof itself.
  bad["proof"][0] = std::string(64, '0');
  EXPECT_EQ(check_complete(bad, rows()), "its proof does not lead from the pin's head to the fold's head");
  bad = doc;
  bad.erase("spec");
  EXPECT_EQ(check_complete(bad, rows()), "it is not a complete file");
  // The last five characters are ".json", so "pin-x.json" gives "pin-x.complete.json".
  EXPECT_EQ(found[0].file_name(), name.substr(0, name.size() - 5) + ".complete.json");
}

TEST_F(Completions, APinAtTheDaysEndHasAnEmptyProofAndAnEditedFoldFails) {
  write_rows(2);
  const std::string name = pin_now();
  // Moving to the next day puts the third row outside 2026-10-17. That day then ends at two rows,
  // just where the pin was made, and there is nothing between the two heads to prove.
  set_time("2026-10-18T09:00:00.000000Z");
  write_rows(1);
  fold_days({"2026-10-17"});
  auto found = completions(store(), pins());
  ASSERT_EQ(found.size(), 1u);
  ASSERT_TRUE(found[0].doc);
  EXPECT_TRUE((*found[0].doc)["proof"].empty());
  EXPECT_EQ(check_complete(*found[0].doc, rows()), std::nullopt);
  fold_days({"2026-10-17"}, "2026-10-17");
  // The folds are read again on each call, so the result has to be fetched anew after the file
  // changes.
  found = completions(store(), pins());
  EXPECT_EQ(found[0].line(), "pin " + name + " failed: the fold of 2026-10-17 does not match the ledger");
}

TEST_F(Completions, CompleteFilesAreWrittenOnceAndNeverReplaced) {
  write_rows(2);
  pin_now();
  fold_days({"2026-10-17"});
  const auto found = completions(store(), pins());
  const std::string file = found[0].file_name();
  Kept k = keep(found, out(), store_root(), pins(), store_root() / "notes");
  EXPECT_EQ(k.lines, std::vector<std::string>{"complete: wrote " + file});
  EXPECT_EQ(read_text(out() / file), complete_bytes(*found[0].doc));
  k = keep(found, out(), store_root(), pins(), store_root() / "notes");
  EXPECT_EQ(k.lines,
            std::vector<std::string>{"complete: " + file + " is already there with the same bytes, left as it is"});
  write_text(out() / file, "changed by hand");
  k = keep(found, out(), store_root(), pins(), store_root() / "notes");
  EXPECT_EQ(k.refusal, file + " is already in " + out().string() +
                           " with other bytes, and is never replaced; move it away to write it again");
  EXPECT_EQ(read_text(out() / file), "changed by hand");
  // A complete file in the pins folder is never read as a pin.
  write_text(pins() / file, complete_bytes(*found[0].doc));
  // The pins folder now holds the pin and its complete file, yet the count stays at one.
  EXPECT_EQ(completions(store(), pins()).size(), 1u);
}

TEST_F(Completions, TheByteFormIsSortedIndentedAscii) {
  // As python3's json.dumps(sort_keys=True, indent=2) writes it, with a line feed.
  EXPECT_EQ(complete_bytes(
                Json{{"b", "\xc3\xa9\xf0\x9f\x98\x80"}, {"a", Json::array({1, Json::object()})}, {"c", Json::array()}}),
            "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": \"\\u00e9\\ud83d\\ude00\",\n  \"c\": []\n}\n");
}

TEST_F(Completions, VerifyPrintsTheLinesAndKeepsFilesOnlyWhenClean) {
  write_rows(2);
  const std::string name = pin_now();
  const std::vector<std::string> complete = {"--root",     store_root().string(), "verify",      "--against-pins",
                                             "--complete", "--complete-to",       out().string()};
  Ran ran = seal_run(complete);
  // A pending pin is not a problem: the exit code stays 0 while the day waits for its fold.
  EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
  EXPECT_NE(ran.out.find("pin " + name + " pending: no fold yet covers 2026-10-17\n"), std::string::npos) << ran.out;
  fold_days({"2026-10-17"});
  ran = seal_run(complete);
  EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
  EXPECT_NE(ran.out.find("complete: wrote pin-"), std::string::npos) << ran.out;
  // A store with a problem makes none.
  std::filesystem::remove_all(out());
  write_text(store_root() / "notes" / "n0.md", "changed");
  ran = seal_run(complete);
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.out.find("complete: verify found 1 problem, so no complete file was made\n"), std::string::npos)
      << ran.out;
  EXPECT_FALSE(std::filesystem::exists(out()));
}

}  // namespace
}  // namespace seal::testing
