// The reading commands of the seal program: root, prove, consistent and history, their
// lines and exit codes, through the in-process entry and once through the built program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "ledger_vectors.h"
#include "scratch_folder.h"
#include "seal/ledger/text_form.h"
#include "seal/tree/hash_tree.h"
#include "seal_run.h"

namespace seal::testing {
namespace {

using namespace vectors;

// Fixture for the tests below: each one starts with its own scratch folder and a store whose
// ledger.jsonl is written straight to disk, so the reading commands are tested without relying on
// any writing command.
class SealReadCli : public ::testing::Test {
 protected:
  // scratch_ is built before this body runs although it is declared last, so root() is usable
  // here. The ledger holds rows 0 to 2, which makes 3 the first index that prove refuses.
  SealReadCli() {
    std::filesystem::create_directories(root());
    write_text(root() / "ledger.jsonl", lines(3));
  }
  std::filesystem::path root() const { return scratch_.path() / "store"; }
  // Takes the words by value, so the caller's table entry keeps its own copy, and puts --root in
  // front of the command word.
  std::vector<std::string> on_store(std::vector<std::string> words) const {
    words.insert(words.begin(), {"--root", root().string()});
    return words;
  }
  ScratchFolder scratch_;
};

TEST_F(SealReadCli, LinesAndExitCodes) {
  const std::string zeros(64, '0');
  // Kept without a line end because it serves twice: as the whole line that root prints, and as
  // the "new" object nested inside what consistent prints.
  const std::string head3 = std::string(R"({"size": 3, "root": ")") + ROOT_3 + "\"}";
  // Code 0 is an answer or an OK verdict, 1 a FAIL verdict, 2 a refusal or usage error. An empty
  // err beside code 2 means that only the start of the message is checked.
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string out, err;
  };
  // The proofs follow from a tree of three leaves. Row 1 is first joined with row 0, whose leaf
  // hash is also ROOT_1, the root of a one-row tree, and then with LEAF_2, so its proof is ROOT_1,
  // LEAF_2. From an earlier head of 2 rows only LEAF_2 is needed to reach ROOT_3; from 1 row it
  // takes LEAF_1 and LEAF_2; from 3 rows nothing, so the proof is an empty list. An earlier size
  // of 5 exceeds the ledger, and there the proof is null instead.
  const std::vector<Case> cases = {
      {{"root"}, 0, head3 + "\n", ""},
      {{"prove", "1"},
       0,
       std::string(R"({"index": 1, "leaf": ")") + LEAF_1 + R"(", "size": 3, "root": ")" + ROOT_3 + R"(", "proof": [")" +
           ROOT_1 + R"(", ")" + LEAF_2 + "\"]}\nOK row 1 is in the head of 3 rows\n",
       ""},
      {{"prove", "-1"}, 2, "", "refused: there is no row -1, rows count from 0\n"},
      {{"prove", "3"}, 2, "", "refused: there is no row 3, the ledger has 3 rows\n"},
      {{"prove", "one"},
       2,
       "",
       "usage: seal prove [-h] INDEX\nseal prove: error: argument INDEX: invalid int value: 'one'\n"},
      {{"prove", "1.0"},
       2,
       "",
       "usage: seal prove [-h] INDEX\nseal prove: error: argument INDEX: invalid int value: '1.0'\n"},
      {{"consistent", "5", ROOT_3},
       1,
       std::string(R"({"old": {"size": 5, "root": ")") + ROOT_3 + R"("}, "new": )" + head3 +
           ", \"proof\": null}\nFAIL rewritten after the fact: the earlier head has 5 rows, but the ledger has only 3 "
           "rows\n",
       ""},
      {{"consistent", "2", ROOT_2},
       0,
       std::string(R"({"old": {"size": 2, "root": ")") + ROOT_2 + R"("}, "new": )" + head3 + ", \"proof\": [\"" +
           LEAF_2 + "\"]}\nOK the current head of 3 rows is consistent with the earlier head of 2 rows\n",
       ""},
      {{"consistent", "2", ROOT_1},
       1,
       std::string(R"({"old": {"size": 2, "root": ")") + ROOT_1 + R"("}, "new": )" + head3 + ", \"proof\": [\"" +
           LEAF_2 +
           "\"]}\nFAIL rewritten after the fact: the current head of 3 rows cannot be proven consistent with the "
           "earlier head of 2 rows\n",
       ""},
      {{"consistent", "1", ROOT_1},
       0,
       std::string(R"({"old": {"size": 1, "root": ")") + ROOT_1 + R"("}, "new": )" + head3 + ", \"proof\": [\"" +
           LEAF_1 + "\", \"" + LEAF_2 +
           "\"]}\nOK the current head of 3 rows is consistent with the earlier head of 1 row\n",
       ""},
      {{"consistent", "3", ROOT_3},
       0,
       std::string(R"({"old": {"size": 3, "root": ")") + ROOT_3 + R"("}, "new": )" + head3 +
           ", \"proof\": []}\nOK the current head of 3 rows is consistent with the earlier head of 3 rows\n",
       ""},
      {{"consistent", "0", zeros},
       1,
       R"({"old": {"size": 0, "root": ")" + zeros + R"("}, "new": )" + head3 +
           ", \"proof\": []}\nFAIL rewritten after the fact: the current head of 3 rows cannot be proven consistent "
           "with the earlier head of 0 rows\n",
       ""},
      {{"consistent", "-1", ROOT_1}, 2, "", "refused: a head's size is 0 or more\n"},
      {{"consistent", "1", "ABC'"}, 2, "", "refused: a head's root is 64 lowercase hex characters: \"ABC'\"\n"},
      {{"consistent", "1", std::string(ROOT_1).substr(0, 63) + "A"},
       2,
       "",
       "refused: a head's root is 64 lowercase hex characters: '" + std::string(ROOT_1).substr(0, 63) + "A'\n"},
      {{"history", "a.md"},
       0,
       "row 0, 2026-10-17T09:00:00.000000Z: written, 3 bytes, sha256 7692c3ad3540, chain "
       "74205ad2dd2e958af1b1860da62fe8cd\n",
       ""},
      {{"history", "./b/c\u00e9.md"},
       0,
       "row 1, 2026-10-17T09:00:01.000000Z: written, 3 bytes, sha256 3fc4ccfe7458, chain "
       "52849814f9689bdab52820b9b3602b63\n",
       ""},
      {{"history", "none.md"}, 0, "", ""},
      {{"history", "../out.md"}, 2, "", ""},  // refused by the path rule; its sentence is that rule's
  };
  // All cases share one store, so the table also relies on no command changing the three rows for
  // the cases after it.
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& w : c.words) shown += w + " ";
    Ran r = seal_run(on_store(c.words));
    EXPECT_EQ(r.code, c.code) << shown << r.err;
    EXPECT_EQ(r.out, c.out) << shown;
    // Only the "../out.md" case comes this way. rfind with position 0 can match nowhere but at the
    // start, so 0 means the message begins with "refused: ". The "none.md" case also has an empty
    // err, but with code 0, so its error output must really be empty.
    if (c.code == 2 && c.err.empty())
      EXPECT_EQ(r.err.rfind("refused: ", 0), 0u) << shown;
    else
      EXPECT_EQ(r.err, c.err) << shown;
  }
}

TEST_F(SealReadCli, RootOfAFolderThatIsNotThereIsTheEmptyTreeAndMakesNothing) {
  // Two levels are missing, so the checks on "never" catch even a half-made path.
  const auto missing = scratch_.path() / "never" / "made";
  Ran r = seal_run({"--root", missing.string(), "root"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string(R"({"size": 0, "root": ")") + EMPTY_ROOT + "\"}\n");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "never"));
  // In an empty ledger even row 0 is out of range. The folder is looked for again afterwards
  // because prove could create it where root did not.
  Ran p = seal_run({"--root", missing.string(), "prove", "0"});
  EXPECT_EQ(p.err, "refused: there is no row 0, the ledger has 0 rows\n");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "never"));
}

TEST_F(SealReadCli, JsonModeKeepsTheObjectsAndTheVerdict) {
  // --json is given after the command word here and before it in the second run; both places must
  // work.
  Ran r = seal_run(on_store({"prove", "--json", "0"}));
  EXPECT_EQ(r.code, 0);
  Json result = Json::parse(r.out);
  EXPECT_EQ(result["command"], "prove");
  EXPECT_EQ(result["verdict"], "OK");
  // An assertion that stops the test, since the lines below index into the first object.
  ASSERT_EQ(result["objects"].size(), 1u);
  EXPECT_EQ(result["objects"][0]["root"], ROOT_3);
  // Row 0 is joined with LEAF_1 and then with LEAF_2, hence two hashes.
  EXPECT_EQ(result["objects"][0]["proof"].size(), 2u);

  Ran fail = seal_run(on_store({"--json", "consistent", "5", ROOT_3}));
  EXPECT_EQ(fail.code, 1);
  result = Json::parse(fail.out);
  EXPECT_EQ(result["verdict"], "FAIL");
  EXPECT_EQ(result["objects"][0]["proof"], nullptr);
  EXPECT_EQ(result["ok"], false);
}

TEST_F(SealReadCli, TheBuiltProgramAnswersTheSame) {
  // The single quotes keep the path one shell word, and 2>&1 brings error output into the same
  // pipe, so a failure message shows up in the text printed below.
  const std::string command = std::string(SEAL_PROGRAM) + " --root '" + root().string() + "' prove 2 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // pclose waits for the program and returns a wait status, not the exit code, so WIFEXITED has to
  // hold before WEXITSTATUS means anything.
  int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The line ends on both sides require the verdict to stand on a line of its own after the proof
  // object.
  EXPECT_NE(out.find("\nOK row 2 is in the head of 3 rows\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace seal::testing
