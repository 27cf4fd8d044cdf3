/*
 * Runs seal command lines inside the test process through seal_run and compares exit codes and
 * both output streams with exact text; two further tests call the output helpers directly. Each
 * SealCli test names a store in its own scratch folder without making it, so a test can check that
 * a usage error left it absent. Calls within one test share that store, and the expected refusals
 * depend on whether an earlier call left it paused.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "scratch_folder.h"
#include "seal/cli/output.h"
#include "seal/cli/seal_main.h"
#include "seal/ledger/text_form.h"
#include "seal/tests/seal_run.h"

namespace seal::testing {
namespace {

// Every file under a folder with its bytes, to show a refused run changed nothing.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  // Folders are listed too, so a run that makes an empty one shows as a difference; the map sorts
  // the paths, which the iterator gives in no set order.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    files[e.path().string()] = e.is_regular_file() ? read_text(e.path()) : "(folder)";
  return files;
}

using seal::Json;
class SealCli : public ::testing::Test {
 protected:
  ScratchFolder scratch_;
  std::string root() const { return (scratch_.path() / "store").string(); }
};

TEST_F(SealCli, PauseAndResumePrintTheirChains) {
  auto paused = seal_run({"--root", root(), "pause", "moving house"});
  EXPECT_EQ(paused.code, 0);
  EXPECT_EQ(paused.err, "");
  ASSERT_EQ(paused.out.rfind("paused at chain ", 0), 0u);
  // The prefix is 16 characters, the chain 32 and the newline 1: 49 in all.
  EXPECT_EQ(paused.out.size(), std::string("paused at chain ").size() + 32 + 1);
  auto resumed = seal_run({"resume", "--root", root()});
  EXPECT_EQ(resumed.code, 2);  // --root after pause/resume is not theirs
  resumed = seal_run({"--root", root(), "resume"});
  EXPECT_EQ(resumed.code, 0);
  EXPECT_EQ(resumed.out.rfind("resumed at chain ", 0), 0u);
}

TEST_F(SealCli, RefusalsGoToStandardErrorWithExitTwoAndChangeNothing) {
  ASSERT_EQ(seal_run({"--root", root(), "pause", "first"}).code, 0);
  ASSERT_EQ(seal_run({"--root", root(), "resume"}).code, 0);
  // Taken after the resume, so the store exists and is not paused, which makes the first case a
  // refusal.
  const auto before = snapshot(root());
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--root", root(), "resume"}, "refused: not paused\n"},
      {{"--root", root(), "pause", " \t "}, "refused: a pause needs a reason\n"},
      {{"--root", "", "pause", "x"},
       "refused: the store root is an empty path; give a folder, or \".\" for the current one\n"},
  };
  for (const auto& c : cases) {
    auto r = seal_run(c.words);
    EXPECT_EQ(r.code, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(root()), before) << c.err;
  }
  // The store was left resumed, so it has to be paused again before a second pause can be refused.
  ASSERT_EQ(seal_run({"--root", root(), "pause", "again"}).code, 0);
  auto again = seal_run({"--root", root(), "pause", "twice"});
  EXPECT_EQ(again.err, "refused: already paused\n");
  EXPECT_EQ(again.code, 2);
}

TEST_F(SealCli, UsageErrorsAndHelp) {
  auto missing = seal_run({"pause"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err,
            "usage: seal pause [-h] REASON\nseal pause: error: the following arguments are required: REASON\n");
  auto extra = seal_run({"--root", root(), "pause", "a", "b"});
  EXPECT_EQ(extra.code, 2);
  EXPECT_NE(extra.err.find("seal: error: unrecognized arguments: b\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root()));
  EXPECT_EQ(seal_run({"-h"}).code, 0);
  EXPECT_EQ(seal_run({"pause", "--help"}).code, 0);
  // A line holding the word gate never exits as an allowing gate would.
  auto gate_help = seal_run({"gate", "-h"});
  EXPECT_EQ(gate_help.code, 3);
  EXPECT_NE(gate_help.err.find("refused: "), std::string::npos);
  EXPECT_EQ(seal_run({"-h", "gate"}).err, "refused: help was asked for, so no check ran\n");
}

TEST_F(SealCli, JsonResultObject) {
  auto r = seal_run({"--json", "--root", root(), "pause", "r\u00e9ason", "--json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  auto obj = Json::parse(r.out);
  EXPECT_EQ(obj["command"], "pause");
  EXPECT_EQ(obj["exit"], 0);
  EXPECT_EQ(obj["ok"], true);
  EXPECT_EQ(obj["kind"], "seal_result");
  EXPECT_EQ(obj["v"], 1);
  EXPECT_EQ(obj["verdict"], nullptr);
  ASSERT_EQ(obj["lines"].size(), 1u);
  EXPECT_EQ(r.out.back(), '\n');
  // Compared as bytes, because parsing would hide the key order and the spacing.
  EXPECT_EQ(
      r.out.rfind("{\"command\": \"pause\", \"errors\": [], \"exit\": 0, \"kind\": \"seal_result\", \"lines\": [", 0),
      0u);

  auto none = seal_run({"--json"});
  auto bare = Json::parse(none.out);
  EXPECT_EQ(bare["command"], nullptr);
  EXPECT_EQ(bare["exit"], 2);
  EXPECT_EQ(bare["ok"], false);
  EXPECT_EQ(bare["errors"].size(), 2u);
  EXPECT_EQ(none.err, "");

  // The pause at the top of this test still holds, so this one is refused.
  auto refused = seal_run({"--root", root(), "pause", "again", "--json"});
  auto obj2 = Json::parse(refused.out);
  EXPECT_EQ(obj2["errors"], Json::array({"refused: already paused"}));
  EXPECT_EQ(obj2["exit"], 2);
  // Position 1 is just after the opening brace; what matters is that both words are named, not how
  // the verify ends.
  EXPECT_EQ(seal_run({"--json", "--root", "x", "decisions", "verify"}).out.find("\"command\": \"decisions verify\""),
            1u);
}

TEST(SealCliOutput, AsciiJsonEscapesLikeAPortableWriter) {
  EXPECT_EQ(cli::ascii_json(Json{{"b", Json::array({1, "\u00e9\U0001F600\x7f\x01\n"})}, {"a", nullptr}}),
            "{\"a\": null, \"b\": [1, \"\\u00e9\\ud83d\\ude00\x7f\\u0001\\n\"]}");
}

TEST(SealCliOutput, NothingPrintedCanCarryATerminalEscape) {
  // C1 controls are legal in note paths; on a terminal they are shown escaped, while the
  // JSON result keeps the text exactly.
  const std::string path = "a\u009b31m\x1b.md";
  // A path that needs escaping is also put in quotes; the plain one below is returned unchanged.
  EXPECT_EQ(cli::shown_path(path), "'a\\x9b31m\\x1b.md'");
  EXPECT_EQ(cli::shown_path("plain/caf\u00e9.md"), "plain/caf\u00e9.md");
  std::ostringstream out, err;
  cli::Output plain(out, err, false);
  plain.refused(path + ": something");
  plain.line("sealed " + path);
  EXPECT_EQ(err.str(), "refused: a\\x9b31m\\x1b.md: something\n");
  EXPECT_EQ(out.str(), "sealed a\\x9b31m\\x1b.md\n");
  std::ostringstream jout, jerr;
  // In JSON mode the line is read back from the object finish_json writes, and parsing it must
  // restore the raw control characters.
  cli::Output json(jout, jerr, true);
  json.line("sealed " + path);
  json.finish_json("write", 0);
  EXPECT_EQ(Json::parse(jout.str())["lines"][0], "sealed " + path);
}

}  // namespace
}  // namespace seal::testing
