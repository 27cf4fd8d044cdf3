/*
 * Tests the checks on folds, the JSON rows that each sum up one day of ledger rows and chain onto
 * the fold before. The tests in memory build sound folds from a small table of days, damage them
 * in one way per case and compare the exact problem lines, order included. The FoldFiles tests go
 * through the disk: read_folds turns each line of a file into a FoldLine, empty when it could not
 * be read, and fold_problems judges those. Separately, fold_odd_lines looks at how the text of the
 * same file is written.
 */
#include "seal/verify/fold_checks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "seal/core/problem_codes.h"

namespace seal {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The genesis value, which the first fold must carry as its prev. A first fold with any other text
// there is a broken chain, as the case with 32 times '1' shows.
const std::string CHAIN_BEFORE_FIRST(32, '0');

// Three days of rows: day 1 (rows 0, 1), day 2 (row 2), day 3 (rows 3, 4), day 4 (row 5).
Days ledger_days() {
  // The days hold two, one, two and one rows, so both the "1 row" and the "2 rows" wording of
  // FOLD_MISSING come up below.
  Days days;
  days.add(0, "2025-01-01", "c0");
  days.add(1, "2025-01-01", "c1");
  days.add(2, "2025-01-02", "c2");
  days.add(3, "2025-01-03", "c3");
  days.add(4, "2025-01-03", "c4");
  days.add(5, "2025-01-04", "c5");
  return days;
}

// Sound folds of the given days, chained from the start.
std::vector<json> folds_of(const Days& days, const std::vector<std::string>& which) {
  std::vector<json> out;
  // Each fold takes the chain of the one pushed before it, so the order of the names is the chain
  // order. Leaving a day out still gives an unbroken chain, which lets a case show FOLD_MISSING
  // alone.
  std::string prev = CHAIN_BEFORE_FIRST;
  for (const auto& day : which) {
    out.push_back(fold_row(days.body(day), prev));
    prev = out.back()["chain"].get<std::string>();
  }
  return out;
}

// Folds that all read, as the reader hands them out.
std::vector<FoldLine> as_lines(const std::vector<json>& folds) { return {folds.begin(), folds.end()}; }

// Besides collecting the texts, this holds every fold problem to having no index and no path: the
// fold's number is given only in the sentence.
std::vector<std::string> lines_of(const Problems& problems) {
  std::vector<std::string> out;
  for (const auto& p : problems) {
    out.push_back(p.line());
    EXPECT_FALSE(p.index.has_value());
    EXPECT_FALSE(p.path.has_value());
  }
  return out;
}

TEST(FoldChecks, SoundFoldsPass) {
  const Days days = ledger_days();
  EXPECT_TRUE(fold_problems(as_lines(folds_of(days, {"2025-01-01", "2025-01-02", "2025-01-03"})), days).empty());
  // With no fold at all there is no newest folded day, so none of the ledger's days is asked for.
  EXPECT_TRUE(fold_problems({}, days).empty());
  // An empty day folds too, and verify accepts it.
  EXPECT_TRUE(fold_problems(as_lines(folds_of(days, {"2024-12-31", "2025-01-01"})), days).empty());
}

// Expected lines are compared in order: what is wrong with single folds comes first, in file
// order, and the missing days come last.
TEST(FoldChecks, EachBrokenRuleIsReported) {
  const Days days = ledger_days();
  const auto sound = folds_of(days, {"2025-01-01", "2025-01-02", "2025-01-03"});

  struct Case {
    std::string name;
    // A function rather than a ready list, so each case damages its own copy. The lambdas hold
    // sound and days by reference, and both outlive the loop that calls them.
    std::function<std::vector<FoldLine>()> folds;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"the same line twice",
       [&] {
         // The second copy still has the genesis value as its prev instead of the chain of fold 0,
         // so a repeated line breaks the chain as well as the one-fold-per-day rule.
         return std::vector<FoldLine>{sound[0], sound[0]};
       },
       {"FOLD_CHAIN_BROKEN: fold 1: fold chain broken, prev does not match fold 0",
        "FOLD_TWICE: fold 1: day 2025-01-01 is folded twice"}},
      {"first fold off the genesis value",
       [&] { return std::vector<FoldLine>{fold_row(days.body("2025-01-01"), std::string(32, '1'))}; },
       {"FOLD_CHAIN_BROKEN: fold 0: fold chain broken, the first fold's prev is not the genesis value"}},
      {"an unreadable line between two folds: the next prev is not checked",
       [&] {
         // The empty line has no chain to compare "whatever" with. The last fold's own chain was
         // worked out over that prev, so its chain value holds too.
         return std::vector<FoldLine>{sound[0], std::nullopt, fold_row(days.body("2025-01-02"), "whatever")};
       },
       {"FOLD_UNREADABLE: fold 1: not a readable fold"}},
      {"an unreadable fold with a chain: the next prev must match it",
       [&] {
         // Without its digest the fold is unreadable, yet its chain "x" is still what the next
         // prev, here "y", is held against. An unreadable fold does not count as folding its day,
         // hence the FOLD_MISSING for day 2. A field that is absent gives the bare sentence, with
         // no reasons after it.
         json bad = sound[1];
         bad.erase("digest");
         bad["chain"] = "x";
         return std::vector<FoldLine>{sound[0], bad, fold_row(days.body("2025-01-03"), "y")};
       },
       {"FOLD_UNREADABLE: fold 1: not a readable fold",
        "FOLD_CHAIN_BROKEN: fold 2: fold chain broken, prev does not match fold 1",
        "FOLD_MISSING: day 2025-01-02 has 1 row but no fold, though 2025-01-03 is folded"}},
      {"count as 1.0 and first as true",
       [&] {
         // The type counts and not the value: 1.0 equals the day's row count and is refused all
         // the same. Day 2 is not reported missing, because the newest readable fold is then day
         // 1.
         json bad = sound[1];
         bad["count"] = 1.0;
         bad["first"] = true;
         return std::vector<FoldLine>{sound[0], bad};
       },
       {"FOLD_UNREADABLE: fold 1: not a readable fold, first is not a whole number 0 or more, or null; count is not "
        "a whole number 0 or more"}},
      {"every field of the wrong type",
       [&] {
         // Near misses: a date in the right form that no calendar has, and a digest of the right
         // length in upper case. The reasons follow the check's own field order, since a json
         // object keeps its keys sorted by name.
         return std::vector<FoldLine>{json{{"day", "2025-02-30"},
                                           {"first", -1},
                                           {"last", "3"},
                                           {"count", -2},
                                           {"digest", std::string(64, 'A')},
                                           {"prev", 0},
                                           {"chain", nullptr}}};
       },
       {"FOLD_UNREADABLE: fold 0: not a readable fold, day is not a real date as YYYY-MM-DD; first is not a whole "
        "number 0 or more, or null; last is not a whole number 0 or more, or null; count is not a whole number 0 or "
        "more; digest is not 64 lowercase hex characters; prev is not text; chain is not text"}},
      {"a changed count with its chain mended",
       [&] {
         // With the chain worked out again over the changed count, the fold agrees with itself.
         // Only the comparison with the ledger, where day 2 has one row, can show the change.
         json bad = sound[1];
         bad["count"] = 2;
         bad["chain"] = fold_chain(bad);
         return std::vector<FoldLine>{sound[0], bad};
       },
       {"FOLD_MISMATCH: fold 1: fold for 2025-01-02 does not match the ledger"}},
      {"a changed digest, chain left alone",
       [&] {
         // Here the old chain stays, so the same kind of edit shows twice: against the fold's own
         // contents and against the ledger.
         json bad = sound[1];
         bad["digest"] = std::string(64, 'a');
         return std::vector<FoldLine>{sound[0], bad};
       },
       {"FOLD_CHAIN_VALUE: fold 1: chain value does not match its contents",
        "FOLD_MISMATCH: fold 1: fold for 2025-01-02 does not match the ledger"}},
      {"an extra field the chain covers",
       [&] {
         // Unknown fields are allowed as long as the chain was worked out with them in place; they
         // are not compared with the ledger.
         json extra = sound[0];
         extra["note"] = "é";
         extra["chain"] = fold_chain(extra);
         return std::vector<FoldLine>{extra};
       },
       {}},
      {"an extra field the chain does not cover",
       [&] {
         json extra = sound[0];
         extra["note"] = "added later";
         return std::vector<FoldLine>{extra};
       },
       {"FOLD_CHAIN_VALUE: fold 0: chain value does not match its contents"}},
      {"days 1 and 3 folded, 2 not; 4 after the newest folded day is not asked for",
       [&] {
         return as_lines(folds_of(days, {"2025-01-01", "2025-01-03"}));
       },
       {"FOLD_MISSING: day 2025-01-02 has 1 row but no fold, though 2025-01-03 is folded"}},
      {"a fold of a day the ledger has no rows for",
       [&] {
         // A body made from a real row and then moved to a day without rows. The chain is sound,
         // so only the ledger comparison fails, and as the newest folded day it makes all four
         // earlier days due.
         FoldBody made_up = body_of("2025-01-02", std::vector<DayRow>{{2, "c2"}});
         made_up.day = "2025-01-05";
         return std::vector<FoldLine>{fold_row(made_up, CHAIN_BEFORE_FIRST)};
       },
       {"FOLD_MISMATCH: fold 0: fold for 2025-01-05 does not match the ledger",
        "FOLD_MISSING: day 2025-01-01 has 2 rows but no fold, though 2025-01-05 is folded",
        "FOLD_MISSING: day 2025-01-02 has 1 row but no fold, though 2025-01-05 is folded",
        "FOLD_MISSING: day 2025-01-03 has 2 rows but no fold, though 2025-01-05 is folded",
        "FOLD_MISSING: day 2025-01-04 has 1 row but no fold, though 2025-01-05 is folded"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(fold_problems(c.folds(), days)), c.expected) << c.name;
}

TEST(FoldChecks, TypeReasonsNeverFail) {
  // A value that is no object must give reasons and not throw. Of the seven fields, an absent
  // first or last counts as null, which leaves five.
  EXPECT_EQ(fold_type_problems(json::array()).size(), 5u);  // null first and last are right
  EXPECT_EQ(
      fold_type_problems(json{{"day", "2025-01-01"}, {"first", nullptr}, {"last", nullptr}}),
      (std::vector<std::string>{"count is not a whole number 0 or more", "digest is not 64 lowercase hex characters",
                                "prev is not text", "chain is not text"}));
  EXPECT_TRUE(fold_type_problems(fold_row(body_of("2025-01-01", {}), CHAIN_BEFORE_FIRST)).empty());
}

class FoldFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name and the process id keep test processes that run side by side out of each
    // other's folder.
    dir_ = fs::temp_directory_path() /
           ("seal-folds-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left; a folder that is not there is
    // no error.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& bytes) {
    const fs::path p = dir_ / "folds.jsonl";
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before its path is returned. A second write replaces the first.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path dir_;
};

TEST_F(FoldFiles, MissingLinkedAwayAndFolderFiles) {
  EXPECT_TRUE(read_folds(dir_ / "folds.jsonl").empty());
  EXPECT_TRUE(fold_odd_lines(dir_ / "folds.jsonl").empty());

  // The link points at nothing, so a plain existence check that follows links would call the file
  // missing. It must give one unread fold instead, or a file linked away would pass as no folds.
  fs::create_symlink(dir_ / "nowhere", dir_ / "folds.jsonl");
  EXPECT_EQ(read_folds(dir_ / "folds.jsonl"), std::vector<FoldLine>(1));
  EXPECT_TRUE(fold_odd_lines(dir_ / "folds.jsonl").empty());
  fs::remove(dir_ / "folds.jsonl");

  fs::create_directory(dir_ / "folds.jsonl");
  const auto records = read_folds(dir_ / "folds.jsonl");
  EXPECT_EQ(records, std::vector<FoldLine>(1));
  // The single empty record is what carries the failure to read through to a reported problem.
  EXPECT_EQ(lines_of(fold_problems(records, ledger_days())),
            std::vector<std::string>{"FOLD_UNREADABLE: fold 0: not a readable fold"});
  EXPECT_TRUE(fold_odd_lines(dir_ / "folds.jsonl").empty());
}

TEST_F(FoldFiles, LinesReadAndFormChecked) {
  const Days days = ledger_days();
  const auto sound = folds_of(days, {"2025-01-01", "2025-01-02"});
  const std::string good0 = fold_line(sound[0]), good1 = fold_line(sound[1]);
  std::string spaced = good0;
  // One space after the opening brace leaves the JSON the same but not the bytes.
  spaced.insert(1, " ");
  std::string dup_key = good0;
  dup_key.insert(1, R"("day":"1999-01-01",)");  // the later value of a key given twice stands

  // A last line without its LF is read and checked, and is FOLD_FORM.
  fs::path p = write(good0 + good1.substr(0, good1.size() - 1));
  auto records = read_folds(p);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(fold_problems(records, days).empty());
  EXPECT_EQ(lines_of(fold_odd_lines(p)),
            std::vector<std::string>{"FOLD_FORM: fold 1: not written in the fixed text form the witness writes"});

  // Well-formed JSON nested 100,000 deep has to end as an unread line, not as a crash.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  p = write(spaced + dup_key.substr(0, dup_key.size() - 1) + "\r\n" + "not json\n" + "[1]\n" + deep + "\n" +
            R"({"x":"\ud800"})" + "\n" + "\n" + R"({"day":"caf\u00e9"})" + "\n");
  records = read_folds(p);
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(records[0], sound[0]);
  EXPECT_EQ(records[1], sound[0]);
  // In turn: no JSON, an array instead of an object, the deep nesting, half of a surrogate pair,
  // and an empty line, which still takes a number.
  for (std::size_t i : {2u, 3u, 4u, 5u, 6u}) EXPECT_FALSE(records[i].has_value()) << i;
  // Unread lines are left to fold_problems and get no FOLD_FORM. Fold 7 is readable JSON, but its
  // é is written as an escape.
  EXPECT_EQ(lines_of(fold_odd_lines(p)),
            (std::vector<std::string>{"FOLD_FORM: fold 0: not written in the fixed text form the witness writes",
                                      "FOLD_FORM: fold 1: not written in the fixed text form the witness writes",
                                      "FOLD_FORM: fold 7: not written in the fixed text form the witness writes"}));
  // The fixed form itself, non-ASCII written as it is, passes.
  p = write(good0 + R"({"day":"café"})" + "\n");
  EXPECT_TRUE(fold_odd_lines(p).empty());
}

}  // namespace
}  // namespace seal
