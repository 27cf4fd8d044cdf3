// The chain the gate reads from the end of a store's ledger: the last row in the fixed form is
// read in place, any other last line by the general reader, with the same answers.
#include <gtest/gtest.h>

#include <fstream>

#include "../scratch_folder.h"
#include "seal/gate/decision_log.h"

namespace seal::testing {
namespace {

TEST(LedgerTipOfTheStore, TheLastLineGivesItsChainHoweverItWasWritten) {
  struct Case {
    std::string bytes;
    std::string chain;  // what the tip says; its length is always the file's
  };
  const std::string first = R"({"chain":"aa","seq":1})";
  const Case cases[] = {
      {first + "\n" + R"({"chain":"bb","seq":2})" + "\n", "bb"},       // the fixed form
      {first + "\n" + R"({"seq":2, "chain":"bb"})" + "\n", "bb"},      // out of order, spaced
      {first + "\n" + R"({"chain":"b\u0062"})" + "\n", "bb"},          // an escaped chain
      {first + "\n" + R"({"chain":"bb"})" + "\r\n", "bb"},             // a CR before the LF
      {first + "\n" + R"({"chain":"bb"})", "bb"},                      // cut off before its LF
      {first + "\n" + R"({"chain":"aa","chain":"bb"})" + "\n", "bb"},  // a key given twice
      {first + "\n" + R"({"chain":7})" + "\n", "unreadable"},          // a chain that is not text
      {first + "\n" + R"({"seq":2})" + "\n", "unreadable"},            // no chain
      {first + "\nnot a row\n", "unreadable"},
      {first + "\n\n", "unreadable"},  // an empty last line
  };
  ScratchFolder scratch;
  const std::filesystem::path ledger = scratch.path() / "ledger.jsonl";
  for (const Case& c : cases) {
    std::ofstream(ledger, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(ledger_tip(ledger), (LedgerTip{c.chain, static_cast<std::int64_t>(c.bytes.size())})) << c.bytes;
  }
  std::filesystem::remove(ledger);
  EXPECT_EQ(ledger_tip(ledger), (LedgerTip{GENESIS, 0}));
}

}  // namespace
}  // namespace seal::testing
