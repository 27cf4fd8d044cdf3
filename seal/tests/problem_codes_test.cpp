/*
 * Holds the table of problem codes to a second list written out by hand, so that a code added,
 * dropped, renamed or moved by accident shows up as a difference. The same table is then checked
 * through its other faces: the named constants, the two groups, the lookups by text and the line a
 * problem prints. A deliberate change to the codes has to be made in the list here as well,
 * together with the count of 91 and, for a move, the number expected by the lookup test.
 */
#include "seal/core/problem_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "seal/core/problem.h"

namespace seal {
namespace {

// The codes in their fixed order, written out independently of the table.
const std::vector<std::string> EXPECTED = {
    "ROW_UNREADABLE",
    "UNKNOWN_KIND",
    "MISSING_FIELDS",
    "CHAIN_BROKEN",
    "CHAIN_VALUE",
    "ROW_FORM",
    "BAD_PATH",
    "BAD_TS",
    "TS_ORDER",
    "TS_ORDER_SWITCH",
    "BAD_SWITCH",
    "SEQ_MISMATCH",
    "HEARTBEAT_FIELDS",
    "SILENT_GAP",
    "PAUSE_TWICE",
    "PAUSE_NO_REASON",
    "RESUME_NOT_PAUSED",
    "HEARTBEAT_IN_PAUSE",
    "UNSEALED_MARK",
    "CORRECTION_NO_REASON",
    "CORRECTION_LINK",
    "PLAIN_RESEAL",
    "ADOPT_AFTER_ROW",
    "ADOPT_WITHOUT_REASON",
    "SYNC_OUTSIDE_PAUSE",
    "SYNC_REASON",
    "FILE_MISSING",
    "FILE_CHANGED",
    "UNSEALED_TIP",
    "FILE_NOT_REMOVED",
    "NO_ROW",
    "NO_NOTE",
    "FOLD_UNREADABLE",
    "FOLD_FORM",
    "FOLD_CHAIN_BROKEN",
    "FOLD_CHAIN_VALUE",
    "FOLD_TWICE",
    "FOLD_MISMATCH",
    "FOLD_MISSING",
    "NO_PINS",
    "PIN_UNREADABLE",
    "PIN_DISAGREES",
    "PINS_OUT_OF_ORDER",
    "PIN_MISDATED",
    "PINS_STALE",
    "CHECKPOINT_MISMATCH",
    "CHECKPOINT_INSIDE_STORE",
    "PIN_VANISHED",
    "EMPTY_STORE",
    "LOCK_MISSING",
    "DEADLINE_PASSED",
    "BUNDLE_UNREADABLE",
    "BUNDLE_SPEC",
    "MEMBER_UNSAFE",
    "MEMBER_UNKNOWN",
    "MEMBER_MISSING",
    "MEMBER_UNLISTED",
    "MEMBER_CHANGED",
    "HEAD_MISMATCH",
    "BUNDLE_INDEX",
    "RECEIPT_UNREADABLE",
    "RECEIPT_DISAGREES",
    "WITNESS_DISAGREES",
    "WITNESS_COULD_NOT_CHECK",
    "WITNESS_KEY_WEAK",
    "PROOF_FAILS",
    "PACKET_TIE_UNVERIFIED",
    "PACKET_TEXT_MISMATCH",
    "NOT_WITNESSED",
    "PIN_POINTER",
    "COSIGNATURE_REFUSED",
    "WITNESSES_LOWERED",
    "WITNESSES_AFTER_PIN",
    "GATE_UNUSABLE",
    "DECISIONS_CUT",
    "DECISIONS_REWRITTEN",
    "DECISION_TIP_MISSING",
    "NONCE_REPEATED",
    "HOSTED_DISAGREES",
    "HOSTED_UNREADABLE",
    "TIMESTAMP_UNREADABLE",
    "TIMESTAMP_STATUS",
    "TIMESTAMP_IMPRINT",
    "TIMESTAMP_NONCE",
    "TIMESTAMP_SIGNATURE",
    "TIMESTAMP_CHAIN",
    "TIMESTAMP_WEAK",
    "TIMESTAMP_ROOTS",
    "TIMESTAMP_NO_CRYPTO",
    "TIMESTAMP_PAST_HEAD",
    "UNNAMED",
};

TEST(ProblemCodes, TableHoldsExactlyTheCodesInOrder) {
  // The sizes are asserted first because the loop below uses one index for all the lists.
  ASSERT_EQ(CODES.size(), 91u);
  ASSERT_EQ(problem_codes().size(), 91u);
  // A set keeps one of each, so a code standing twice in the table would make it smaller than 91.
  std::set<std::string_view> distinct(CODES.begin(), CODES.end());
  EXPECT_EQ(distinct.size(), 91u);
  for (std::size_t i = 0; i < CODES.size(); ++i) {
    EXPECT_EQ(CODES[i], EXPECTED[i]);
    const ProblemCode& row = problem_codes()[i];
    // Numbers start at 1 while indexes start at 0: FOLD_TWICE stands at index 36 and has number
    // 37.
    EXPECT_EQ(row.number, static_cast<int>(i) + 1);
    EXPECT_EQ(row.code, EXPECTED[i]);
    EXPECT_FALSE(row.rule.empty()) << row.code;
    for (char c : row.code) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == '_') << row.code;
  }
  EXPECT_EQ(CODES.back(), "UNNAMED");
  EXPECT_EQ(std::string(codes::CHAIN_BROKEN), "CHAIN_BROKEN");
  EXPECT_EQ(std::string(codes::TIMESTAMP_PAST_HEAD), "TIMESTAMP_PAST_HEAD");
  EXPECT_EQ(std::string(codes::HEARTBEAT_FIELDS), "HEARTBEAT_FIELDS");
}

TEST(ProblemCodes, GroupsAreSublistsInTableOrder) {
  // A code that is not in the table gets the end position, 91, which is why a place below 91 means
  // found.
  auto place = [](std::string_view code) { return std::find(CODES.begin(), CODES.end(), code) - CODES.begin(); };
  // Both groups are copied into vectors so that one loop can take them, whatever their own sizes.
  for (const auto& group : {std::vector<std::string_view>(TIMESTAMP_CODES.begin(), TIMESTAMP_CODES.end()),
                            std::vector<std::string_view>(CONTRACT_CODES.begin(), CONTRACT_CODES.end())}) {
    for (std::size_t i = 0; i < group.size(); ++i) {
      ASSERT_LT(place(group[i]), 91) << group[i];
      if (i > 0) {
        // Strictly rising places rule out a repeat as well as a wrong order, but let a group skip
        // codes of the table.
        EXPECT_LT(place(group[i - 1]), place(group[i]));
      }
    }
  }
  // With the order proved above, the first and last code fence in the rest: the timestamp group
  // lies within numbers 81 to 90, the contract group within 60 to 65.
  EXPECT_EQ(TIMESTAMP_CODES.front(), "TIMESTAMP_UNREADABLE");
  EXPECT_EQ(TIMESTAMP_CODES.back(), "TIMESTAMP_PAST_HEAD");
  EXPECT_EQ(CONTRACT_CODES.front(), "BUNDLE_INDEX");
  EXPECT_EQ(CONTRACT_CODES.back(), "WITNESS_KEY_WEAK");
}

TEST(ProblemCodes, Lookups) {
  const auto row = find_problem_code("FOLD_TWICE");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->number, 37);
  EXPECT_EQ(row->rule, "one day folded twice");
  EXPECT_TRUE(is_problem_code("UNNAMED"));
  // Matching is exact: neither lower case nor a trailing space is forgiven.
  EXPECT_FALSE(is_problem_code("fold_twice"));
  EXPECT_FALSE(is_problem_code(""));
  EXPECT_FALSE(is_problem_code("FOLD_TWICE "));
}

TEST(ProblemCodes, AProblemWithoutACodeIsUnnamed) {
  Problem p;
  p.message = "something";
  EXPECT_EQ(p.line(), "UNNAMED: something");
  // The code is left as a new Problem has it, and it must already be a code of the table, not just
  // print like one.
  EXPECT_TRUE(is_problem_code(p.code));
  p.code = codes::FOLD_TWICE;
  EXPECT_EQ(p.line(), "FOLD_TWICE: something");
}

}  // namespace
}  // namespace seal
