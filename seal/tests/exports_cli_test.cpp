// seal export, packet and stamp as a person types them: the lines printed, the refusals and
// the exit codes.
#include <gtest/gtest.h>

#include "seal/tests/scratch_folder.h"
#include "seal/tests/seal_run.h"

namespace seal::testing {
namespace {

class ExportsCliTest : public ::testing::Test {
 protected:
  ScratchFolder scratch_;
  std::string root() const { return (scratch_.path() / "store").string(); }
  std::string at(const std::string& name) const { return (scratch_.path() / name).string(); }
  Ran seal(std::vector<std::string> words) {
    words.insert(words.begin(), {"--root", root()});
    return seal_run(words);
  }
};

TEST_F(ExportsCliTest, ExportPrintsTheCountsAndTheHeadAndNeverWritesOver) {
  ASSERT_EQ(seal({"write", "a.md", "hello"}).code, 0);
  const Ran ran = seal({"export", "--out", at("b.zip")});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out.substr(0, ran.out.find('\n')), "exported 1 row, 1 note, 0 pins to " + at("b.zip"));
  EXPECT_EQ(ran.out.find("\nhead: {\"size\": 1, \"root\": \""), ran.out.find('\n'));
  const Ran again = seal({"export", "--out", at("b.zip")});
  EXPECT_EQ(again.code, 2);
  EXPECT_EQ(again.err, "refused: " + at("b.zip") + " is already there, export never writes over a file\n");
  EXPECT_EQ(seal({"export"}).code, 2);  // --out is required
}

TEST_F(ExportsCliTest, APathThatDoesNotPrintIsEscapedInEveryLine) {
  ASSERT_EQ(seal({"write", "we\u2028ird.md", "hello"}).code, 0);
  const Ran packet = seal({"packet", "we\u2028ird.md", "--out", at("p.zip")});
  EXPECT_EQ(packet.code, 0) << packet.err;
  EXPECT_EQ(packet.out, "packet of we\\u2028ird.md, row 0, proof to the head of 1 row, 0 receipts, to " + at("p.zip") +
                            "\nwitnessed: no receipt holds the row yet, so the packet shows no outside time\n");
  const Ran stamp = seal({"stamp", "we\u2028ird.md"});
  EXPECT_EQ(stamp.code, 0) << stamp.err;
  EXPECT_NE(stamp.out.find("\nWhat:         named by its writer: we\\u2028ird.md\n"), std::string::npos) << stamp.out;
  EXPECT_EQ(stamp.out.find("\u2028"), std::string::npos);
  for (std::size_t from = 0; from < stamp.out.size();) {
    const std::size_t lf = stamp.out.find('\n', from);
    EXPECT_LE(lf - from, 78u);
    from = lf + 1;
  }
}

TEST_F(ExportsCliTest, PacketAndStampRefuseANoteWithNoRowAndAStoreThatFailsVerify) {
  ASSERT_EQ(seal({"write", "a.md", "hello"}).code, 0);
  const Ran none = seal({"stamp", "b.md"});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.err, "refused: b.md: the ledger holds no row for that note\n");
  write_text(scratch_.path() / "store" / "notes" / "a.md", "edited behind the store's back");
  const Ran failing = seal({"packet", "a.md", "--out", at("p.zip")});
  EXPECT_EQ(failing.code, 2);
  EXPECT_EQ(failing.err.rfind("refused: verify found 1 problem, the first ", 0), 0u) << failing.err;
  EXPECT_FALSE(std::filesystem::exists(at("p.zip")));
}

}  // namespace
}  // namespace seal::testing
