// The decision log: chained appends under their own lock, the walk, reading a row back by
// its offset, and the tip sealed in the store and compared with the log.
#include "seal/gate/decision_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "../store_fixture.h"
#include "lock_holder_process.h"
#include "seal/core/sha256.h"

namespace seal::testing {
namespace {

// Gives each test a decisions folder in its scratch space and a short way to append a row. The
// tests then damage the log's file directly and look at what the walk, the look-up or the next
// append makes of it.
class DecisionLog : public StoreTest {
 protected:
  // Made on every call, because the code under test never makes the folder itself.
  std::filesystem::path folder() {
    const auto p = scratch_.path() / "decisions";
    std::filesystem::create_directories(p);
    return p;
  }
  std::filesystem::path log() { return folder() / LOG_FILE; }
  // Only what the caller decides. The append adds seq, prev, the two times, the nonce and the
  // chain.
  Json refusing(const std::string& code = "NO_PINS") {
    return Json{{"action", ""},     {"codes", Json::array({code})}, {"ledger_bytes", 0}, {"ledger_chain", GENESIS},
                {"source", "rule"}, {"verdict", "REFUSE"}};
  }
  Appended add() {
    // The clock is read through the fixture at each append, so advance() moves the time of later
    // rows.
    return append_at(folder(), refusing(), [this] { return now_; });
  }
  std::vector<std::string> codes_of(const Problems& problems) {
    std::vector<std::string> out;
    for (const auto& p : problems) out.push_back(p.code);
    return out;
  }
};

TEST_F(DecisionLog, AppendsChainRowsAndOffsets) {
  const Appended first = add();
  EXPECT_EQ(first.offset, 0);
  EXPECT_EQ(first.row["seq"], 1);
  EXPECT_EQ(first.row["prev"], GENESIS);
  EXPECT_TRUE(std::filesystem::exists(folder() / DECISIONS_LOCK_FILE));
  struct stat st {};
  ASSERT_EQ(::stat(log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  const std::string first_line = read_text(log());
  const Appended second = add();
  // An offset is the byte where a row starts, so the second row's is the length of the first line
  // with its line feed.
  EXPECT_EQ(second.offset, static_cast<std::int64_t>(first_line.size()));
  EXPECT_EQ(second.row["seq"], 2);
  EXPECT_EQ(second.row["prev"], first.row["chain"]);
  // The chain is the ledger's: SHA-256 over prev and the row's text without chain, cut to 32.
  Row without = second.row;
  without.erase("chain");
  EXPECT_EQ(second.row["chain"], sha256_hex(first.row["chain"].get<std::string>() + canonical(without)).substr(0, 32));
  EXPECT_EQ(row_at(log(), second.offset), second.row);
  EXPECT_EQ(row_at(log(), 0), first.row);
  auto [problems, rows] = verify_log(folder());
  // The streamed text is only worked out when the expectation fails, so problems[0] is not touched
  // while the list is empty.
  EXPECT_TRUE(problems.empty()) << problems[0].line();
  EXPECT_EQ(rows, 2);
}

TEST_F(DecisionLog, NoncesComeFreshFromTheSystemForEveryRow) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string nonce = add().row["nonce"];
    EXPECT_EQ(nonce.size(), 32u);
    // find_first_not_of gives npos when no character falls outside the set, so this says the nonce
    // is all lowercase hex.
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(nonce);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST_F(DecisionLog, AClockThatSteppedBackKeepsTheEarlierTime) {
  const Appended first = add();
  // The second row keeps the first one's ts, so times in the log do not run backwards, while
  // claimed_ts records what the clock really said.
  advance(-std::chrono::seconds(30));
  const Appended second = add();
  EXPECT_EQ(second.row["ts"], first.row["ts"]);
  EXPECT_EQ(second.row["claimed_ts"], format_ts(now_));
  EXPECT_TRUE(verify_log(folder()).first.empty());
}

TEST_F(DecisionLog, ALogEndingInPartOfARowTakesNoRow) {
  add();
  {
    std::ofstream out(log(), std::ios::app | std::ios::binary);
    // An unfinished row without a line feed, as a write cut short would leave it. A row appended
    // now would run on in the same line.
    out << "{\"action\":\"\"";
  }
  try {
    add();
    FAIL() << "appended";
  } catch (const NotWritten& e) {
    EXPECT_EQ(std::string(e.what()), "the decision could not be written to " + log().string() +
                                         ": the decision log ends in part of a row, so no row can be chained onto it; "
                                         "run decisions verify");
  }
  auto [problems, rows] = verify_log(folder());
  // The partial row is counted as a row, so the problem can name it as row 2.
  EXPECT_EQ(rows, 2);
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems[0].code, "ROW_FORM");
  EXPECT_EQ(problems[0].message, "decision row 2: not ended by a single line feed, as the log writes every row");
}

TEST_F(DecisionLog, ALinkOrAPipeAtTheLogsNameTakesNoRowAndNeverHangs) {
  // The target does not exist, so an append that followed the link would create it. That no such
  // file appears shows the link was not followed.
  std::filesystem::create_symlink(scratch_.path() / "elsewhere.jsonl", log());
  EXPECT_THROW(add(), NotWritten);
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "elsewhere.jsonl"));
  EXPECT_THROW(read_log(folder()), Refused);
  std::filesystem::remove(log());
  // Opening a pipe that nobody has at the other end can block for good. The log has to see that
  // this is no plain file before it waits on it.
  ASSERT_EQ(::mkfifo(log().c_str(), 0644), 0);
  try {
    add();
    FAIL() << "appended";
  } catch (const NotWritten& e) {
    EXPECT_NE(std::string(e.what()).find("decisions.jsonl is not a plain file, so no row is written to it"),
              std::string::npos);
  }
  // Looking up one row answers with nothing, while asking for the tip throws: an unreadable log
  // must not pass for an empty one.
  EXPECT_FALSE(row_at(log(), 0));
  EXPECT_THROW(tip_of_log(folder()), Refused);
}

TEST_F(DecisionLog, ACopiedRowWithSeqAndChainFixedRepeatsItsNonce) {
  add();
  const Row second = add().row;
  // The copy gets the next seq, the right prev and a chain of its own, so it follows on correctly.
  // The nonce is all that still tells it is a copy.
  Row copy = second;
  copy["seq"] = 3;
  copy["prev"] = second["chain"];
  // The old chain is taken out first, since the chain is worked out over the row without that
  // field.
  copy.erase("chain");
  copy["chain"] = chain_of(copy);
  {
    std::ofstream out(log(), std::ios::app | std::ios::binary);
    out << canonical(copy) << "\n";
  }
  auto [problems, rows] = verify_log(folder());
  EXPECT_EQ(rows, 3);
  ASSERT_EQ(problems.size(), 1u) << problems[0].line();
  EXPECT_EQ(problems[0].code, "NONCE_REPEATED");
  EXPECT_EQ(problems[0].message, "decision row 3: nonce " + second["nonce"].get<std::string>() +
                                     " is the nonce of decision row 2; the gate draws a new one for every row, so one "
                                     "of them was copied");
  // The index counts from 0 and the sentence from 1, so row 3 has index 2.
  EXPECT_EQ(problems[0].index, 2);
}

TEST_F(DecisionLog, TheWalkNamesEachFault) {
  add();
  add();
  add();
  std::string text = read_text(log());
  // Row 2 edited in place: its chain no longer holds; row 3 still follows its recorded prev.
  const auto second = text.find("\"ledger_bytes\":0", text.find('\n'));
  // Sixteen characters replace sixteen, so no later row moves. The search began at the first line
  // feed, which puts the match in row 2.
  text.replace(second, 16, "\"ledger_bytes\":9");
  text += "not a row\n";
  write_text(log(), text);
  auto [problems, rows] = verify_log(folder());
  // The line that is no row is counted too: three rows and the added line make 4.
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(codes_of(problems), (std::vector<std::string>{"CHAIN_VALUE", "ROW_UNREADABLE"}));
  EXPECT_EQ(problems[1].message, "decision row 4: not a row: 'not a row'");
}

TEST_F(DecisionLog, AnEmptyLogIsNoRowAndNoProblem) {
  write_text(log(), "");
  auto [problems, rows] = verify_log(folder());
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(rows, 0);
  // An empty log has the default tip, where a link or a pipe in its place throws.
  EXPECT_EQ(tip_of_log(folder()), DecisionTip{});
}

TEST_F(DecisionLog, RowAtGivesOnlyAWholeUnchangedRow) {
  const Appended first = add();
  const Appended second = add();
  // Offsets that are not the start of a row: inside one, at the end of the file, and below zero.
  EXPECT_FALSE(row_at(log(), second.offset + 3));
  EXPECT_FALSE(row_at(log(), static_cast<std::int64_t>(read_text(log()).size())));
  EXPECT_FALSE(row_at(log(), -1));
  std::string text = read_text(log());
  // Seven characters replace seven, and the search starts at the second row. That row still begins
  // and ends where it did, so its changed contents are the reason it is not given back.
  text.replace(text.find("NO_PINS", second.offset), 7, "NO_ROW\"");
  write_text(log(), text);
  EXPECT_FALSE(row_at(log(), second.offset));
  EXPECT_EQ(row_at(log(), first.offset), first.row);
}

TEST_F(DecisionLog, ActionsAreNormalised) {
  // No action at all is allowed and becomes empty text, whereas an action of nothing but spaces is
  // refused below.
  EXPECT_EQ(normal_action(std::nullopt), "");
  // Letters go to lower case, each run of spaces, tabs or line feeds becomes one space, and the
  // ends are trimmed.
  EXPECT_EQ(normal_action("  Send\t  THE\nMail  "), "send the mail");
  // The limit is inclusive: 1000 characters pass and 1001 do not.
  EXPECT_EQ(normal_action(std::string(1000, 'a')), std::string(1000, 'a'));
  EXPECT_EQ(refusal([] { normal_action(std::string(1001, 'a')); }),
            "the action name is 1001 characters, more than the 1000 a decision row takes; name the action shortly");
  EXPECT_EQ(refusal([] { normal_action("   "); }),
            "the action name is empty once its spaces are taken away; name the action");
}

TEST_F(DecisionLog, TheFolderRule) {
  EXPECT_EQ(refusal([&] { usable_folder(scratch_.path() / "none", std::nullopt, std::nullopt, std::nullopt); }),
            "there is no decisions folder at " + (scratch_.path() / "none").string() +
                "; make it first, the gate never does");
  // The folder exists, so the refusal can only come from where it lies.
  std::filesystem::create_directories(store_root() / "d");
  EXPECT_EQ(refusal([&] { usable_folder(store_root() / "d", store_root(), std::nullopt, std::nullopt); }),
            "the decisions folder " + (store_root() / "d").string() + " is inside the store root " +
                store_root().string() + "; the gate never writes there, so keep the decisions elsewhere");
  EXPECT_EQ(usable_folder(folder(), store_root(), std::nullopt, std::nullopt), folder());
}

TEST_F(DecisionLog, AnotherProcessHoldingTheLogsLockIsWaitedForUpToFiveSeconds) {
  add();
  {
    // Half a second is well inside the wait, so the append goes through once the lock is free. The
    // block ends this holder before the next one takes the same lock.
    HeldByAnotherProcess holder(folder() / DECISIONS_LOCK_FILE, 0.5, scratch_.path());
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(add().row["seq"], 2);
  }
  // Held far longer than the log waits, however slowly the wait starts; let go once it gave up.
  HeldByAnotherProcess holder(folder() / DECISIONS_LOCK_FILE, 120, scratch_.path());
  ASSERT_TRUE(holder.holding());
  try {
    add();
    ADD_FAILURE() << "appended";
  } catch (const NotWritten& e) {
    EXPECT_NE(std::string(e.what()).find("could not lock"), std::string::npos) << e.what();
  }
  holder.let_go();
}

// Adds nothing to the fixture; it puts the tests of the sealed tip in a suite of their own.
class DecisionTips : public DecisionLog {};

TEST_F(DecisionTips, SealingTheTipWritesOneRunnerNoteOnce) {
  store().write("a.md", "a");
  add();
  add();
  // Sealing stores the log's tip as a note in the ledger, so the log can later be compared with
  // something outside its own file. The note is named after the tip's row, padded to twelve
  // digits: row 2 gives tip-000000000002.
  auto [row, line] = seal_tip(store(), folder());
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["path"], "_decisions/tip-000000000002.json");
  EXPECT_EQ((*row)["by"], "runner");
  const auto size = static_cast<std::int64_t>(read_text(log()).size());
  EXPECT_EQ(line, "decisions: tip at row 2, " + std::to_string(size) + " bytes, sealed at chain " +
                      (*row)["chain"].get<std::string>());
  EXPECT_EQ(read_text(store_root() / "notes" / "_decisions" / "tip-000000000002.json"),
            tip_bytes(tip_of_log(folder())));
  // The log has not grown, so the second call finds its note, writes no row and says so.
  auto again = seal_tip(store(), folder());
  EXPECT_FALSE(again.first);
  EXPECT_EQ(again.second, "decisions: tip at row 2 already sealed in _decisions/tip-000000000002.json");
  EXPECT_TRUE(against_ledger(folder(), store()).empty());
}

TEST_F(DecisionTips, ALinkOrAPipeAtTheTipsNoteIsNeverReadThrough) {
  store().write("a.md", "a");
  add();
  const auto note = store_root() / "notes" / "_decisions" / "tip-000000000001.json";
  std::filesystem::create_directories(note.parent_path());
  // A link to a file outside the store holding exactly the tip's bytes: still refused.
  write_text(scratch_.path() / "outside.json", tip_bytes(tip_of_log(folder())));
  // The bytes behind the link are exactly what sealing would write, so a comparison of contents
  // alone would take the tip for already sealed.
  std::filesystem::create_symlink(scratch_.path() / "outside.json", note);
  EXPECT_NE(refusal([&] { seal_tip(store(), folder()); }).find("_decisions/tip-000000000001.json cannot be read ("),
            std::string::npos);
  std::filesystem::remove(note);
  ASSERT_EQ(::mkfifo(note.c_str(), 0644), 0);
  EXPECT_NE(refusal([&] { seal_tip(store(), folder()); }).find("cannot be read ("), std::string::npos);
  // Only the row for a.md is in the ledger: neither refused sealing left one behind.
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(DecisionTips, ALogCutAfterItsTipWasSealedShows) {
  store().write("a.md", "a");
  add();
  const std::string one_row = read_text(log());
  add();
  seal_tip(store(), folder());
  // Put back to its first row, the log ends on a whole row with a sound chain and shows no fault
  // in itself. Only the tip sealed at row 2 tells that a row is gone.
  write_text(log(), one_row);
  const Problems problems = against_ledger(folder(), store());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].code, "DECISIONS_CUT");
  EXPECT_NE(problems[0].message.find("but the log holds 1 row and "), std::string::npos) << problems[0].message;
}

TEST_F(DecisionTips, ALedgerThatSealedNoTipComparesWithNothing) {
  store().write("a.md", "a");
  add();
  const Problems problems = against_ledger(folder(), store());
  // Rows in the log with no sealed tip are reported, so having nothing to compare with does not
  // pass as agreement.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].code, "DECISION_TIP_MISSING");
}

TEST_F(DecisionTips, FiveTipsDisagreeingGiveTheNewestAndTheOldest) {
  store().write("a.md", "a");
  for (int i = 0; i < 5; ++i) {
    add();
    seal_tip(store(), folder());
  }
  // Every row rewritten with another nonce and re-chained: every tip disagrees.
  std::string rewritten;
  std::string prev = GENESIS;
  std::string text = read_text(log());
  std::size_t from = 0;
  // Takes the log apart at its line feeds and chains the rows again from GENESIS, each prev being
  // the new chain of the row before. The result has as many rows as before, so what the tips
  // disagree with is the contents and not the length.
  while (from < text.size()) {
    const std::size_t lf = text.find('\n', from);
    Row row = parse_line_body(std::string_view(text).substr(from, lf - from)).row;
    row["nonce"] = std::string(32, 'f');
    row["prev"] = prev;
    row.erase("chain");
    row["chain"] = chain_of(row);
    prev = row["chain"];
    rewritten += canonical(row) + "\n";
    from = lf + 1;
  }
  write_text(log(), rewritten);
  const Problems problems = against_ledger(folder(), store());
  // Five tips disagree but only two problems come back, the newest tip first and then the oldest.
  // The oldest one's sentence counts the rest: 5 - 2 = 3.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].code, "DECISIONS_REWRITTEN");
  EXPECT_EQ(problems[0].path, "_decisions/tip-000000000005.json");
  EXPECT_EQ(problems[1].path, "_decisions/tip-000000000001.json");
  EXPECT_NE(problems[1].message.find(" (3 other tips between disagree too)"), std::string::npos);
}

}  // namespace
}  // namespace seal::testing
