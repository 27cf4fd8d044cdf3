// seal gate and seal decisions verify as a person or an agent's tool runs them: the exit
// codes, the gate's own frame, and the program ending at once past its deadline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../seal_run.h"
#include "../witnessed/witness_maker.h"
#include "seal/gate/decision_log.h"
#include "seal/witness/pin_step.h"

namespace seal::testing {
namespace {

// Runs the seal program and checks what its caller sees: the exit code, both output streams and
// the rows left in the decision log. A test builds a store under the scratch folder, then hands
// the arguments from words() to seal_run or, for the deadline tests, to a shell command. For the
// gate, 0 goes with ALLOW, 2 with a REFUSE answer and 3 with a run that gave no answer. The log is
// looked at last, to show whether the run recorded a decision.
class GateCli : public WitnessedStoreTest {
 protected:
  std::filesystem::path pins() const { return scratch_.path() / "pins"; }
  std::filesystem::path decisions() {
    const auto p = scratch_.path() / "decisions";
    std::filesystem::create_directories(p);
    return p;
  }
  // The order counts: rows, then the pin, then a receipt for the row count at that point. Rows
  // written later lie past what the pin and the receipt cover.
  void witnessed_store(int count) {
    write_rows(count);
    std::filesystem::create_directories(pins());
    pin(store(), PinOptions{.pins_folder = pins()});
    receipt(static_cast<std::int64_t>(rows().size()), 1);
  }
  // Extra arguments go at the very end, right after the --decisions pair;
  // TheGatesOwnFrameExitsThree relies on that when it cuts the pair out.
  std::vector<std::string> words(std::vector<std::string> more = {}) {
    std::vector<std::string> w = {"gate",
                                  "--root",
                                  store_root().string(),
                                  "--pins",
                                  pins().string(),
                                  "--receipts",
                                  receipts().string(),
                                  "--statement",
                                  statement().string(),
                                  "--witness-key-id",
                                  witness_.key_id(),
                                  "--decisions",
                                  decisions().string()};
    w.insert(w.end(), more.begin(), more.end());
    return w;
  }
  // A missing log counts as 0, and a last line with no line feed still counts as one.
  std::size_t logged() {
    std::ifstream in(decisions() / LOG_FILE);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
};

TEST_F(GateCli, AllowExitsZeroWithOneAllowRow) {
  witnessed_store(4);
  const Ran ran = seal_run(words());
  EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
  // rfind with position 0 asks whether the text starts with this prefix. The prefix stops at ms=
  // because the time differs from run to run.
  EXPECT_EQ(ran.out.rfind("ALLOW rows=" + std::to_string(rows().size()) + " mode=full ms=", 0), 0u) << ran.out;
  EXPECT_NE(ran.out.find(" windows=0\n"), std::string::npos);
  EXPECT_EQ(logged(), 1u);
  const Ran checked = seal_run({"decisions", "verify", "--decisions", decisions().string()});
  EXPECT_EQ(checked.code, 0);
  EXPECT_EQ(checked.out, "decisions: 1 row\nOK 0 problems\n");
}

TEST_F(GateCli, TheGatesOwnFrameExitsThree) {
  witnessed_store(2);
  ::setenv("SEAL_ROOT", store_root().c_str(), 1);
  // SEAL_ROOT names a usable store here and the run must still be refused, so the variable is no
  // fallback for --root. It is unset straight after, so that the later runs do not see it.
  Ran ran = seal_run({"gate", "--pins", pins().string(), "--decisions", decisions().string()});
  ::unsetenv("SEAL_ROOT");
  EXPECT_EQ(ran.code, 3);
  EXPECT_EQ(ran.err, "refused: the gate needs --root DIR on the command line; it never reads SEAL_ROOT\n");
  ran = seal_run({"gate", "--root", store_root().string()});
  EXPECT_EQ(ran.code, 3);
  EXPECT_EQ(ran.err, "refused: the gate needs --pins DIR on the command line; it never reads SEAL_PINS\n");
  // Help must not exit 0, since a caller that looks only at the code would read that as ALLOW.
  ran = seal_run({"gate", "-h"});
  EXPECT_EQ(ran.code, 3);
  EXPECT_NE(ran.err.find("refused: help was asked for, so no check ran"), std::string::npos);
  ran = seal_run(words({"--deadline", "soon"}));
  EXPECT_EQ(ran.code, 3);
  EXPECT_EQ(ran.err, "refused: argument --deadline: invalid float value: 'soon'\n");
  ran = seal_run(words({"--bogus"}));
  EXPECT_EQ(ran.code, 3);
  std::vector<std::string> no_decisions = words({"--cadence", "4000"});
  // words() gives 13 entries and the cadence pair makes 15. Erasing from end-4 up to end-2 takes
  // out entries 11 and 12, which are --decisions and its folder, and leaves --cadence 4000 in
  // place.
  no_decisions.erase(no_decisions.end() - 4, no_decisions.end() - 2);
  ran = seal_run(no_decisions);
  EXPECT_EQ(ran.code, 3);
  // Two settings are wrong in this call, and the cadence is the one reported.
  EXPECT_EQ(ran.err, "refused: the cadence may only tighten the gate's 3600 seconds, not loosen it to 4000\n");
  // Three of the runs above did name the decisions folder, yet none left a row.
  EXPECT_FALSE(std::filesystem::exists(decisions() / LOG_FILE));
}

TEST_F(GateCli, RefusalsExitTwoAndBrokenLogsExitThree) {
  write_rows(2);
  // An empty pins folder and no receipts still let the gate reach an answer, so this is a REFUSE
  // with exit 2 and not a 3.
  std::filesystem::create_directories(pins());
  Ran ran = seal_run(
      {"gate", "--root", store_root().string(), "--pins", pins().string(), "--decisions", decisions().string()});
  EXPECT_EQ(ran.code, 2);
  EXPECT_EQ(ran.out.rfind("REFUSE NOT_WITNESSED", 0), 0u) << ran.out;
  // The first run left one whole row. Adding a piece with no line feed keeps row 1 intact and
  // makes the piece row 2, the number the verify message below gives.
  write_text(decisions() / LOG_FILE, read_text(decisions() / LOG_FILE) + "{\"half");
  ran = seal_run(
      {"gate", "--root", store_root().string(), "--pins", pins().string(), "--decisions", decisions().string()});
  EXPECT_EQ(ran.code, 3);
  EXPECT_NE(ran.err.find("the decision log ends in part of a row, so no row can be chained onto it; run decisions "
                         "verify; the answer is refuse"),
            std::string::npos)
      << ran.err;
  // The verdict could not be recorded, so none is printed.
  EXPECT_EQ(ran.out, "");
  ran = seal_run({"decisions", "verify", "--decisions", decisions().string()});
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.out.find("ROW_FORM: decision row 2: not ended by a single line feed"), std::string::npos);
  ran = seal_run({"decisions", "verify", "--decisions", decisions().string(), "--against-ledger"});
  // Here decisions verify exits 2 for a call it cannot carry out, keeping 1 for problems found in
  // the log.
  EXPECT_EQ(ran.code, 2);
  EXPECT_EQ(ran.err, "refused: --against-ledger needs --root DIR on the command line; it never reads SEAL_ROOT\n");
}

TEST_F(GateCli, PastItsDeadlineTheProgramEndsAtOnce) {
  // A big enough store that the check cannot finish in a millisecond.
  witnessed_store(400);
  std::string command = std::string(SEAL_PROGRAM);
  // Single quotes keep a path with spaces in one piece through the shell; no argument may itself
  // hold a single quote.
  for (const std::string& w : words({"--deadline", "0.001"})) command += " '" + w + "'";
  command += " > '" + (scratch_.path() / "out.txt").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  // The exit status means something only if the program ended by itself; death by a signal stops
  // the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  const std::string out = read_text(scratch_.path() / "out.txt");
  EXPECT_EQ(out.rfind("REFUSE DEADLINE_PASSED rows=0 mode=none ms=", 0), 0u) << out;
  // The refusal was logged even though the program ended early.
  EXPECT_EQ(logged(), 1u);
}

TEST_F(GateCli, PastItsDeadlineTheJsonObjectIsWrittenWholeBeforeTheProgramEnds) {
  witnessed_store(400);
  // --json belongs to the program, not to the gate, so it goes before the gate word that opens
  // words().
  std::string command = std::string(SEAL_PROGRAM) + " --json";
  for (const std::string& w : words({"--deadline", "0.001"})) command += " '" + w + "'";
  const std::string out_file = (scratch_.path() / "out.txt").string(),
                    err_file = (scratch_.path() / "err.txt").string();
  command += " > '" + out_file + "' 2> '" + err_file + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  const std::string out = read_text(out_file);
  EXPECT_EQ(read_text(err_file), "");
  // This must come before the next check: on empty output find gives npos and size() - 1 wraps
  // round to the same value, so that check would pass.
  ASSERT_FALSE(out.empty());
  // The first line feed is also the last character, so the object is one line and was not cut
  // short.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  const auto result = nlohmann::json::parse(out);
  EXPECT_EQ(result["command"], "gate");
  EXPECT_EQ(result["exit"], 2);
  EXPECT_EQ(result["verdict"], "REFUSE");
  EXPECT_EQ(result["lines"][0].get<std::string>().rfind("REFUSE DEADLINE_PASSED rows=0 mode=none ms=", 0), 0u) << out;
}

TEST_F(GateCli, UnderJsonTheGatesHelpStillExitsThree) {
  const Ran ran = seal_run({"--json", "gate", "-h"});
  EXPECT_EQ(ran.code, 3);
  // Under --json the refusal moves from standard error into the errors array.
  EXPECT_EQ(ran.err, "");
  const auto result = nlohmann::json::parse(ran.out);
  EXPECT_EQ(result["exit"], 3);
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["errors"], nlohmann::json::array({"refused: help was asked for, so no check ran"}));
  EXPECT_EQ(result["lines"][0].get<std::string>().rfind("usage: seal gate [-h]", 0), 0u);
}

}  // namespace
}  // namespace seal::testing
