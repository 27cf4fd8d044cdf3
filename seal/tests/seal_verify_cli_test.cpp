// The seal program's verify and check commands, run in-process as a person would type them.
#include <gtest/gtest.h>

#include "ledger_builder.h"
#include "scratch_folder.h"
#include "seal/store/lock_folders.h"
#include "seal_run.h"

namespace seal::testing {
namespace {

// Fixture with a scratch folder and the locks placed under it. The order of the members matters:
// scratch_ comes first, so its path exists when locks_ is built from it, and locks_ is destroyed
// before the folder is.
class SealVerifyCli : public ::testing::Test {
 protected:
  SealVerifyCli() : locks_(scratch_.path()) {}
  // Only a path: the fixture does not create the store, so each test decides whether there is one.
  std::string root() const { return (scratch_.path() / "store").string(); }
  Ran verify(std::vector<std::string> more = {}) {
    std::vector<std::string> words = {"--root", root(), "verify"};
    words.insert(words.end(), more.begin(), more.end());
    return seal_run(words);
  }
  ScratchFolder scratch_;
  LocksKeptIn locks_;
};

// A cadence of 0 is refused with code 2 when the store exists, as the next test shows. Here the
// missing store is reported first, with code 1, so a bad option cannot hide a removed store.
TEST_F(SealVerifyCli, AMissingStoreFailsEvenWithABadCadence) {
  for (auto more : {std::vector<std::string>{}, std::vector<std::string>{"--cadence", "0"}}) {
    auto r = verify(more);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "EMPTY_STORE: the store folder " + root() +
                         " is not there; a removed store is never a pass\nFAIL 1 problem\n");
    EXPECT_EQ(r.err, "");
  }
  // verify must not create the folder it looks for, or a second run would no longer find the store
  // missing.
  EXPECT_FALSE(std::filesystem::exists(root()));
}

TEST_F(SealVerifyCli, Refusals) {
  // Pausing creates the store with its row 0, so the option checks are reached and not the missing
  // store report.
  ASSERT_EQ(seal_run({"--root", root(), "pause", "p"}).code, 0);
  struct Case {
    std::vector<std::string> more;
    std::string err;
  };
  // 3601 is the first value over the limit; the limit itself, 3600, is accepted below.
  const std::vector<Case> cases = {
      {{"--max-pin-age", "10"}, "refused: --max-pin-age needs --against-pins\n"},
      {{"--cadence", "0"}, "refused: --cadence must be a positive number of seconds\n"},
      {{"--cadence", "3601"},
       "refused: --cadence may only tighten the silence check: it must be at most 3600 seconds, not 3601\n"},
  };
  for (const auto& c : cases) {
    auto r = verify(c.more);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The same store passes once the option is valid: an open window is listed, but with no writes
  // inside it is not a problem, so the code is 0.
  auto ok = verify({"--cadence", "3600"});
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.out,
            "unsealed window: row 0 to still open, 0 writes inside, reason: \"p\"\nOK 0 problems, 1 unsealed window\n");
}

TEST_F(SealVerifyCli, TheReportListsWindowsProblemsThenTheVerdict) {
  // The rows are 0 pause, 1 a.md, 2 resume, 3 pause, 4 b.md. That gives one closed window, 0 to 2,
  // and one still open from 3, each with one write. The backdated row 4 gets a line but is not
  // counted, so the two problems are the two unsealed tips.
  LedgerBuilder l(root());
  l.add({{"kind", "pause"}, {"reason", "one"}});
  l.note("a.md", "a", {{"unsealed", true}});
  l.add({{"kind", "resume"}});
  l.add({{"kind", "pause"}, {"reason", "two"}});
  l.note("b.md", "b", {{"unsealed", true}, {"claimed_ts", "2020-01-01T00:00:00.000000Z"}, {"backdated", true}});
  l.save();
  auto r = verify();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(
      r.out,
      "backdated: 1 row claimed a time earlier than the row before; each keeps that row's time, with the time it "
      "claimed beside it\n"
      "unsealed window: row 0 to row 2, 1 write inside, reason: \"one\"\n"
      "unsealed window: row 3 to still open, 1 write inside, reason: \"two\"\n"
      "UNSEALED_TIP: a.md: last written at row 1 in the unsealed window row 0 to row 2, never corrected after resume\n"
      "UNSEALED_TIP: b.md: last written at row 4 in the unsealed window that opened at row 3 and is still open\n"
      "FAIL 2 problems, 2 unsealed windows\n");

  // check reports on the one path alone, so b.md, the windows and the backdated line are absent
  // and the count falls to 1.
  auto check = seal_run({"--root", root(), "check", "a.md"});
  EXPECT_EQ(check.code, 1);
  EXPECT_EQ(
      check.out,
      "UNSEALED_TIP: a.md: last written at row 1 in the unsealed window row 0 to row 2, never corrected after resume\n"
      "FAIL 1 problem\n");
  auto json = seal_run({"--root", root(), "check", "a.md", "--json"});
  EXPECT_NE(json.out.find("\"problems\": [{\"code\": \"UNSEALED_TIP\", \"sentence\": \"a.md: last written at row 1"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"verdict\": \"FAIL\""), std::string::npos);
}

TEST_F(SealVerifyCli, ACutTailIsANoticeAndAProblem) {
  LedgerBuilder l(root());
  l.note("a.md", "a");
  l.note("b.md", "b");
  auto lines = l.lines();
  // Leaves the first 20 bytes of row 1 and, with last_lf false, no line end, like an append that
  // stopped midway. Row 0 stays whole.
  lines.back().resize(20);
  l.save(lines, /*last_lf=*/false);
  auto r = verify();
  EXPECT_EQ(r.code, 1);
  // The store's notice on the cut line comes before the report.
  auto report_at = r.out.find("ROW_UNREADABLE: row 1: not a readable row\n");
  ASSERT_NE(report_at, std::string::npos) << r.out;
  EXPECT_GT(report_at, 0u) << "the notice on the cut line is printed first";
  // b.md was recorded only in the cut row, so the file now counts as having none. Together with
  // the unreadable row that makes 2 problems.
  EXPECT_NE(r.out.find("NO_ROW: b.md: file has no row in the ledger\nFAIL 2 problems\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace seal::testing
