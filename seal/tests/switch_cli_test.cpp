// The seal program's head, namespace and witnesses commands, run in process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "scratch_folder.h"
#include "seal/cli/seal_main.h"
#include "seal/tests/seal_run.h"

namespace seal::testing {
namespace {

// Two rows worked out with python3's json (sorted keys, no spaces, UTF-8 kept) and hashlib:
// chain = sha256(prev + row without chain)[:32]; the head's chain is the last row's whole digest.
const std::string TWO_ROWS =
    R"({"chain":"2aa9d42367c1f29e455eaad0cc6201ee","namespace":"store","namespace_by":"folder","path":"a.md","prev":"00000000000000000000000000000000","seq":0,"sha256":"8f434346648f6b96df89dda901c5176b10a6d83961dd3c1ac88b59b2dc327aa4","size":2,"ts":"2026-10-17T09:00:00.000000Z"})"
    "\n"
    R"({"chain":"092afdf94a4fe5592ef46fa42e6c3bc6","kind":"pause","prev":"2aa9d42367c1f29e455eaad0cc6201ee","reason":"café","seq":1,"ts":"2026-10-17T09:00:01.000000Z"})"
    "\n";
// The head counts the rows in n and carries all 64 digits of the last digest, while the row keeps
// only the first 32. There is no line ending, because the program prints none.
const std::string TWO_ROWS_HEAD =
    R"({"chain":"092afdf94a4fe5592ef46fa42e6c3bc6735336f1dc16ba5305e8d10a0552206c","kind":"head","n":2,"v":1})";
// Without rows the count is 0 and the chain is 64 zeros.
const std::string EMPTY_HEAD =
    R"({"chain":"0000000000000000000000000000000000000000000000000000000000000000","kind":"head","n":0,"v":1})";

class SwitchCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program also reads these settings from the environment. A SEAL_RECEIPTS left in the
    // shell would answer the question that the namespace test expects to be refused.
    unsetenv("SEAL_RECEIPTS");
    unsetenv("SEAL_PINS");
    // The folder exists but holds no ledger, which the program treats as an empty store.
    std::filesystem::create_directories(root());
  }
  ScratchFolder scratch_;
  std::filesystem::path root() const { return scratch_.path() / "store"; }
  std::string ledger() const { return read_text(root() / "ledger.jsonl"); }
};

// The output is compared byte for byte: first for a store with no ledger, then for two rows, then
// for a ledger whose last chain is wrong.
TEST_F(SwitchCli, HeadWritesTheCanonicalBytesWithNoLineEnding) {
  auto empty = seal_run({"--root", root().string(), "head"});
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.out, EMPTY_HEAD);
  EXPECT_EQ(empty.err, "");
  write_text(root() / "ledger.jsonl", TWO_ROWS);
  auto two = seal_run({"--root", root().string(), "head"});
  EXPECT_EQ(two.code, 0);
  EXPECT_EQ(two.out, TWO_ROWS_HEAD);
  // A last row whose chain is not the start of its own digest gives no head.
  std::string broken = TWO_ROWS;
  // Those eight digits occur only in the second row's chain. One digit changes and the length
  // stays, so the row still reads as a row and only its chain is wrong.
  broken.replace(broken.rfind("092afdf9"), 8, "192afdf9");
  write_text(root() / "ledger.jsonl", broken);
  auto refused = seal_run({"--root", root().string(), "head"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.out, "");
  // A find from the end limited to position 0 matches only at the start, so the rest of the
  // message is left open. The number in it counts from 0: row 1 is the second row.
  EXPECT_EQ(refused.err.rfind("refused: row.chain: row 1's chain", 0), 0u) << refused.err;
}

TEST_F(SwitchCli, NamespaceNeedsTheReceiptsOfAStoreWithRowsAndNoName) {
  // A row that seals no namespace; only its presence matters here.
  const std::string row =
      R"({"chain":"4a2b1b5f86a2d1d6d4b4e0f7f5b0a5c1","kind":"heartbeat","prev":"00000000000000000000000000000000","seq":0,"ts":"2026-10-17T09:00:00.000000Z"})"
      "\n";
  write_text(root() / "ledger.jsonl", row);
  auto refused = seal_run({"--root", root().string(), "namespace", "ops"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "refused: --receipts: the store has rows and sealed no namespace, so it may have been witnessed; name the "
            "folder that keeps its receipts with --receipts DIR or SEAL_RECEIPTS, so the receipts made under its name "
            "so far are seen\n");
  // A refused command leaves the ledger as it was, byte for byte.
  EXPECT_EQ(ledger(), row);
}

// The commands build on one ledger, so their order matters: seal ops, move to dev, then list two
// witnesses. The refused calls in between are checked against what those left behind.
TEST_F(SwitchCli, NamespaceAndWitnessesPrintWhatTheySealed) {
  auto receipts = scratch_.path() / "receipts";
  std::filesystem::create_directories(receipts);
  auto sealed = seal_run({"--root", root().string(), "namespace", "ops", "--receipts", receipts.string()});
  EXPECT_EQ(sealed.code, 0) << sealed.err;
  ASSERT_EQ(sealed.out.rfind("namespace sealed as ops at chain ", 0), 0u) << sealed.out;
  auto moved = seal_run({"--root", root().string(), "namespace", "dev", "--move"});
  EXPECT_EQ(moved.code, 0) << moved.err;
  EXPECT_EQ(moved.out.rfind("namespace moved from ops to dev at chain ", 0), 0u) << moved.out;
  // Naming the current namespace again is refused, not passed over in silence.
  auto again = seal_run({"--root", root().string(), "namespace", "dev"});
  EXPECT_EQ(again.err, "refused: the store already sealed its namespace as dev\n");
  EXPECT_EQ(again.code, 2);

  const std::string key(64, 'a'), other(64, 'b');
  auto listed = seal_run({"--root", root().string(), "witnesses", "--key", key, "--key", other, "--k", "2"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out.rfind("witnesses sealed: k 2 of 2 at chain ", 0), 0u) << listed.out;
  // The list before sealed k 2, so a later list may not go down to 1, even with a known key.
  auto lower = seal_run({"--root", root().string(), "witnesses", "--key", key, "--k", "1"});
  EXPECT_EQ(lower.code, 2);
  EXPECT_EQ(lower.err, "refused: the sealed k is a floor: row 4 sealed k 2, so a list with k 1 may not follow it\n");
  // This fails while the arguments are read; the message is searched for anywhere because other
  // text may stand around it.
  auto bad_k = seal_run({"--root", root().string(), "witnesses", "--key", key, "--k", "one"});
  EXPECT_EQ(bad_k.code, 2);
  EXPECT_NE(bad_k.err.find("argument --k: invalid int value: 'one'"), std::string::npos);
  auto no_key = seal_run({"--root", root().string(), "witnesses", "--k", "1"});
  EXPECT_EQ(no_key.code, 2);
  // The last line the program printed names the chain the ledger ends with.
  std::string text = ledger();
  std::size_t last = text.rfind("\"chain\":\"");
  // The output ends with 32 chain digits and a line ending, so the chain starts 33 characters from
  // the end. In the ledger, 9 skips the text "chain":" itself. As the ledger still ends with the
  // listed chain, the refused calls after it added no row.
  EXPECT_EQ(listed.out.substr(listed.out.size() - 33, 32), text.substr(last + 9, 32));
}

}  // namespace
}  // namespace seal::testing
