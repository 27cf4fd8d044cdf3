// The continuity kit's command line run as a person would: the built pelorin with HOME set to
// a folder of the test's own, and `script` for a pseudo-terminal carrying the person's "yes".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/tests/program_run.h"

namespace fs = std::filesystem;

namespace desktop::testing {
namespace {

// Each test drives the built program as a child process and judges it by exit code, printed text
// and the files it leaves under the folder. Plain runs have no terminal, so acts that need a
// person are refused there, and at_terminal repeats them with an answer typed in. The steps inside
// a test build on one another: each wake can move the wake point, and an approval changes what the
// next command finds.
ChildResult pelorin(const std::vector<std::string>& words, const TempFolder& home, const std::string& input = "") {
  return run_program(PELORIN_PROGRAM, words, home.path(), input);
}

// The words run at a pseudo-terminal made by `script`, answering with input.
ChildResult at_terminal(const std::vector<std::string>& words, const TempFolder& home, const std::string& input) {
  std::string command = std::string("'") + PELORIN_PROGRAM + "'";
  for (const std::string& w : words) command += " '" + w + "'";
  // -e makes script return the program's own exit code, which the tests check, and /dev/null
  // discards the session record. At a terminal the program's two output streams arrive as one and
  // line ends may change, so callers look for fragments of the output, not the whole text.
  return run_program("/usr/bin/script", {"-qec", command, "/dev/null"}, home.path(), input);
}

// A file that cannot be opened reads as an empty string, so where existence matters the tests ask
// fs::exists.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file is closed when the statement ends, so a program started next reads all the bytes.
void spit(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct KitFolder : ::testing::Test {
  TempFolder home;
  // Declared after home because its initializer uses it. The last part of the path, "a", is the
  // namespace the expected output names.
  fs::path a = home.path() / "work" / "a";
  void SetUp() override {
    spit(a / "CLAUDE.md", "be kind\n");
    spit(a / "notes" / "a.md", "first note\n");
  }
  ChildResult run(const std::vector<std::string>& words, const std::string& input = "") {
    return pelorin(words, home, input);
  }
  std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }
};

TEST_F(KitFolder, AdoptWakeWriteAndTheRulesApprovedAtATerminal) {
  const ChildResult adopted = run({"adopt", "--for", "claude-code", a.string()});
  ASSERT_EQ(adopted.exit_code, 0) << adopted.out << adopted.err;
  EXPECT_NE(adopted.out.find("adopted notes/a.md\n"), std::string::npos) << adopted.out;
  EXPECT_NE(adopted.out.find("adopted rules CLAUDE.md\n"), std::string::npos);
  EXPECT_NE(adopted.out.find("adopted rules pelorin-kit.json\n"), std::string::npos);
  // Two rules lines are printed above but one rules file is counted: pelorin-kit.json is not part
  // of the count.
  EXPECT_NE(adopted.out.find("OK adopted 1 memory file and 1 rules file under namespace a; now: pelorin wake " +
                             a.string() + "\n"),
            std::string::npos)
      << adopted.out;
  for (const char* store : {"memory", "rules", "wake"}) {
    EXPECT_TRUE(fs::exists(a / ".pelorin" / store / "ledger.jsonl")) << store;
  }
  // Taken before the first wake, so the comparison below covers both wakes that follow.
  const std::string wake_ledger = slurp(a / ".pelorin/wake/ledger.jsonl");

  const ChildResult woke = run({"wake", a.string()});
  EXPECT_EQ(woke.exit_code, 0) << woke.out;
  EXPECT_TRUE(woke.out.starts_with("PELORIN WAKE  GREEN  claude-code  " + a.string() + "  ")) << woke.out;
  EXPECT_NE(woke.out.find("Sealed since the last wake ("), std::string::npos);
  EXPECT_NE(woke.out.find("): 0 rows\n"), std::string::npos) << woke.out;
  EXPECT_EQ(run({"wake", a.string()}).exit_code, 0);
  EXPECT_EQ(slurp(a / ".pelorin/wake/ledger.jsonl"), wake_ledger) << "a wake with nothing new seals no point row";
  EXPECT_TRUE(slurp(a / ".pelorin/WAKE.md").starts_with("# Pelorin wake\n\nPELORIN WAKE  GREEN"));

  EXPECT_EQ(run({"kit", "write", a.string(), "notes/b.md", "hello", "--quiet"}).out, "sealed\n");
  // The same bytes again seal nothing, which is why the two writes show up as a single row in the
  // next wake.
  EXPECT_EQ(run({"kit", "write", a.string(), "notes/b.md", "hello", "--quiet"}).out, "unchanged\n");
  EXPECT_EQ(slurp(a / "notes/b.md"), "hello");
  // This wake lists the write and moves the point past it, so the wake after it must report 0
  // rows.
  const ChildResult listed = run({"wake", a.string()});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_NE(listed.out.find("Sealed since the last wake"), std::string::npos);
  EXPECT_NE(listed.out.find("): 1 row\n  memory door     notes/b.md  written\n"), std::string::npos) << listed.out;
  EXPECT_NE(run({"wake", a.string()}).out.find("): 0 rows\n"), std::string::npos);

  // The door refuses the standing rules, the kit's own files and a way out.
  for (const char* path : {"CLAUDE.md", "sub/claude.md", ".pelorin/kit.json", "../x.md"}) {
    const ChildResult refused = run({"kit", "write", a.string(), path, "x"});
    EXPECT_EQ(refused.exit_code, 2) << path;
    EXPECT_TRUE(refused.out.starts_with("refused: ")) << refused.out;
  }
  EXPECT_EQ(run({"kit", "write", a.string(), "CLAUDE.md", "x", "--quiet"}).out, "refused\n");

  // A changed rules file makes the wake red with exit 2, whereas a memory file changed by hand
  // only makes it amber with exit 1.
  spit(a / "CLAUDE.md", "be cruel\n");
  const ChildResult red = run({"wake", a.string()});
  EXPECT_EQ(red.exit_code, 2);
  EXPECT_NE(red.out.find("RED: CLAUDE.md differs from its sealed copy (sha256 now "), std::string::npos) << red.out;
  EXPECT_EQ(run({"rules", "verify", a.string()}).exit_code, 2);

  // Both failed approvals, the one with no terminal and the one answered "no", are held against
  // this ledger to show that neither added a row.
  const std::string rules_ledger = slurp(a / ".pelorin/rules/ledger.jsonl");
  const ChildResult nobody = run({"rules", "approve", a.string(), "--reason", "x"});
  EXPECT_EQ(nobody.exit_code, 2);
  EXPECT_EQ(nobody.out,
            "refused: approving is the person's act, and no one is at this terminal to say yes, so nothing was "
            "approved\n");
  EXPECT_EQ(slurp(a / ".pelorin/rules/ledger.jsonl"), rules_ledger);

  const ChildResult declined = at_terminal({"rules", "approve", a.string(), "--reason", "x"}, home, "no\n");
  EXPECT_EQ(declined.exit_code, 2);
  EXPECT_NE(declined.out.find("refused: nothing was approved"), std::string::npos) << declined.out;
  EXPECT_EQ(slurp(a / ".pelorin/rules/ledger.jsonl"), rules_ledger);

  const ChildResult approved = at_terminal({"rules", "approve", a.string(), "--reason", "x"}, home, "yes\n");
  EXPECT_EQ(approved.exit_code, 0) << approved.out;
  EXPECT_NE(approved.out.find("Approve 1 change with the reason given? Type yes to approve: "), std::string::npos);
  EXPECT_NE(approved.out.find("approved 1 change with the reason given"), std::string::npos) << approved.out;
  EXPECT_NE(approved.out.find("GREEN the standing rules are as sealed"), std::string::npos);
  // The edited CLAUDE.md was not put back: approval seals the text as it now stands, and that
  // turns verify from 2 to 0.
  EXPECT_EQ(run({"rules", "verify", a.string()}).exit_code, 0);
  EXPECT_NE(slurp(a / ".pelorin/rules/ledger.jsonl").find("\"by\":\"person\""), std::string::npos);

  const ChildResult again = run({"adopt", "--for", "claude-code", a.string()});
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_EQ(again.out, "refused: " + a.string() + " is adopted already (" + (a / ".pelorin/kit.json").string() +
                           "); run pelorin wake\n");
}

TEST_F(KitFolder, MemoryEditedByHandIsAmberUntilThePersonApproves) {
  ASSERT_EQ(run({"adopt", "--for", "claude-code", a.string()}).exit_code, 0);
  spit(a / "notes/a.md", "edited by hand\n");
  // The door will not write over a hand edit, since that would lose text no seal holds.
  const ChildResult door = run({"kit", "write", a.string(), "notes/a.md", "x"});
  EXPECT_EQ(door.exit_code, 2);
  EXPECT_NE(door.out.find("was changed outside the door since it was sealed"), std::string::npos) << door.out;
  const ChildResult amber = run({"wake", a.string(), "--line"});
  EXPECT_EQ(amber.exit_code, 1);
  EXPECT_EQ(amber.out, "AMBER a 0 1 file changed outside the door, not approved\n");

  const ChildResult nobody = run({"wake", a.string(), "--approve", "mine"});
  EXPECT_EQ(nobody.exit_code, 2);
  EXPECT_TRUE(nobody.out.starts_with("refused: approving is the person's act")) << nobody.out;
  // This run has no terminal either, yet the answer is about the reason, so a blank reason is
  // refused before the program looks for a person.
  EXPECT_EQ(run({"wake", a.string(), "--approve", "  "}).out, "refused: a reason is needed to approve\n");

  const ChildResult approved = at_terminal({"wake", a.string(), "--approve", "I edited it"}, home, "yes\n");
  EXPECT_EQ(approved.exit_code, 0) << approved.out;
  EXPECT_NE(approved.out.find("approved 1 change with the reason given"), std::string::npos) << approved.out;
  EXPECT_NE(approved.out.find("notes/a.md  changed by hand, approved, reason: \"I edited it\""), std::string::npos)
      << approved.out;

  // A deletion is approved like an edit, and the file's absence no longer counts against the next
  // wake.
  fs::remove(a / "notes/a.md");
  ASSERT_EQ(at_terminal({"wake", a.string(), "--approve", "gone now"}, home, "yes\n").exit_code, 0);
  const ChildResult after = run({"wake", a.string()});
  EXPECT_EQ(after.exit_code, 0) << after.out;
}

TEST_F(KitFolder, ACopyEditedInsideTheStoreIsARecordProblemTheWakePointWaitsOn) {
  ASSERT_EQ(run({"adopt", "--for", "claude-code", a.string()}).exit_code, 0);
  // The first notes is the store's folder of copies, the second belongs to the file's own path,
  // notes/a.md. The live file stays as adopted, so only the record can be at fault.
  spit(a / ".pelorin/memory/notes/notes/a.md", "rewritten\n");
  const ChildResult red = run({"wake", a.string()});
  EXPECT_EQ(red.exit_code, 2);
  EXPECT_NE(red.out.find("RED: the memory record does not verify: "), std::string::npos) << red.out;
  EXPECT_NE(red.out.find("(the wake point was not moved: a record problem stands;"), std::string::npos);
  // Without a terminal a good reason is not enough to accept the record.
  EXPECT_EQ(run({"wake", a.string(), "--accept-record", "looked"}).exit_code, 2);
  EXPECT_EQ(run({"wake", a.string(), "--accept-record", " "}).out, "refused: --accept-record needs a reason\n");
}

TEST_F(KitFolder, ACutWakeLedgerIsAcceptedOnlyByAPersonAtTheTerminal) {
  ASSERT_EQ(run({"adopt", "--for", "claude-code", a.string()}).exit_code, 0);
  // The write gives the next wake something new to seal a point for. Without it the wake ledger
  // would hold nothing beyond adopt's row and there would be nothing to cut.
  ASSERT_EQ(run({"kit", "write", a.string(), "notes/b.md", "hello"}).exit_code, 0);
  ASSERT_EQ(run({"wake", a.string()}).exit_code, 0);
  // Cut the wake ledger back to adopt's row.
  const fs::path ledger = a / ".pelorin/wake/ledger.jsonl";
  const std::string rows = slurp(ledger);
  // The + 1 keeps the newline, so what is left is one complete row and not a torn line.
  spit(ledger, rows.substr(0, rows.find('\n') + 1));
  const ChildResult red = run({"wake", a.string()});
  EXPECT_EQ(red.exit_code, 2) << red.out;
  const ChildResult nobody = run({"wake", a.string(), "--accept-record", "I looked"});
  EXPECT_EQ(nobody.out,
            "refused: accepting the record is the person's act, and no one is at this terminal to say yes, so the "
            "wake point was not moved\n");
  const ChildResult moved = at_terminal({"wake", a.string(), "--accept-record", "I looked"}, home, "yes\n");
  EXPECT_NE(moved.out.find("Type yes to move it: "), std::string::npos) << moved.out;
  // Accepting moves the point and the wake passes again, but the reason stays on show in the next
  // wake's report.
  const ChildResult next = run({"wake", a.string()});
  EXPECT_NE(next.out.find("The last wake point was moved by a person over a record problem: I looked"),
            std::string::npos)
      << next.out;
  EXPECT_EQ(next.exit_code, 0) << next.out;
}

TEST_F(KitFolder, OpenclawBootstrapGoneIsExpectedAndAnEditedKitJsonIsRedUntilApproved) {
  spit(a / "BOOTSTRAP.md", "hello\n");
  spit(a / "memory/m.md", "m\n");
  // This adapter covers memory/m.md but neither note.md nor notes/a.md, hence the single covered
  // file expected below.
  spit(a / "note.md", "not covered\n");
  ASSERT_EQ(run({"adopt", "--for", "openclaw", a.string()}).exit_code, 0);
  // Removed without any approval: a transient rules file may vanish and the wake stays green.
  fs::remove(a / "BOOTSTRAP.md");
  const ChildResult woke = run({"wake", a.string()});
  EXPECT_EQ(woke.exit_code, 0) << woke.out;
  EXPECT_NE(woke.out.find("gone, transient, expected"), std::string::npos) << woke.out;
  EXPECT_NE(woke.out.find("Memory: 1 file covered"), std::string::npos) << woke.out;

  // One trailing space leaves the JSON's meaning alone, so this shows that the sealed copy is
  // compared byte for byte.
  spit(a / ".pelorin/kit.json", slurp(a / ".pelorin/kit.json") + " ");
  const ChildResult red = run({"rules", "verify", a.string()});
  EXPECT_EQ(red.exit_code, 2);
  EXPECT_NE(red.out.find("RED: .pelorin/kit.json, the kit's own list of rules files, differs from its sealed copy"),
            std::string::npos)
      << red.out;
  // kit.json has no approval command of its own here; approving the rules settles it as well.
  ASSERT_EQ(at_terminal({"rules", "approve", a.string(), "--reason", "tidy"}, home, "yes\n").exit_code, 0);
  EXPECT_EQ(run({"rules", "verify", a.string()}).exit_code, 0);
}

TEST_F(KitFolder, AMemoryApprovalIsRefusedWhileAFileCannotBeCoveredAndTheStoreStaysWhole) {
  ASSERT_EQ(run({"adopt", "--for", "claude-code", a.string()}).exit_code, 0);
  spit(a / "notes/a.md", "changed\n");
  // The link stands among the memory files, so the wake has to report it as unreadable, not pass
  // over it.
  fs::create_symlink(a / "CLAUDE.md", a / "notes" / "link.md");
  const ChildResult amber = run({"wake", a.string()});
  EXPECT_EQ(amber.exit_code, 1) << amber.out;
  EXPECT_NE(amber.out.find("  unreadable notes/link.md (is not a plain file)"), std::string::npos) << amber.out;
  const std::string ledger = slurp(a / ".pelorin/memory/ledger.jsonl");
  // Even with "yes" typed, one file that cannot be covered stops the whole approval, so the valid
  // change to notes/a.md is not sealed either.
  const ChildResult refused = at_terminal({"wake", a.string(), "--approve", "mine"}, home, "yes\n");
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.out.find("refused: notes/link.md is not a plain file; nothing was approved"), std::string::npos)
      << refused.out;
  EXPECT_EQ(slurp(a / ".pelorin/memory/ledger.jsonl"), ledger);
  // The copy is checked along with the ledger, because a new copy without its row would leave the
  // store at odds with itself.
  EXPECT_EQ(slurp(a / ".pelorin/memory/notes/notes/a.md"), "first note\n");
}

TEST_F(KitFolder, CommandLinesThatDoNotParseExitTwoWithTheUsage) {
  // In turn: an unknown adapter, no adapter, no subcommand, no reason, no path and an unknown
  // flag.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"adopt", "--for", "x", a.string()},
                                                {"adopt", a.string()},
                                                {"rules"},
                                                {"rules", "approve", a.string()},
                                                {"kit", "write", a.string()},
                                                {"wake", "--bogus"}}) {
    const ChildResult run_ = run(words);
    EXPECT_EQ(run_.exit_code, 2) << words[0];
    // Usage goes to the error stream and leaves the output empty, unlike a refusal, which is
    // printed as output with the same exit code 2.
    EXPECT_TRUE(run_.err.starts_with("usage: pelorin adopt")) << run_.err;
    EXPECT_EQ(run_.out, "");
  }
  // Two of the lines were adopt commands, so this shows that parsing fails before anything is
  // created.
  EXPECT_FALSE(fs::exists(a / ".pelorin"));
}

TEST_F(KitFolder, ARefusedAdoptLeavesNoKitFolder) {
  // The two names differ only in case, so the test needs a file system that keeps both; elsewhere
  // the second write would replace the first.
  spit(a / "notes/Twin.md", "one\n");
  spit(a / "notes/twin.md", "two\n");
  const ChildResult refused = run({"adopt", "--for", "generic", a.string()});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(refused.out.starts_with("refused: ")) << refused.out;
  EXPECT_FALSE(fs::exists(a / ".pelorin"));
  fs::remove(a / "notes/twin.md");
  // The same folder can be adopted once the twin is gone, which a leftover kit folder from the
  // refused try could prevent.
  EXPECT_EQ(run({"adopt", "--for", "generic", a.string()}).exit_code, 0);
}

}  // namespace
}  // namespace desktop::testing
