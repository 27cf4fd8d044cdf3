// Every command of the built seal program as a person or a script types it: its help and
// usage line, --root written after the command, and the one JSON result object --json gives.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "seal/tests/scratch_folder.h"
#include "seal/tests/seal_run.h"

namespace seal::testing {
namespace {

// What one run left behind: its exit code, or -1 when it did not exit normally, and the whole of
// each output stream.
struct Program {
  int code;
  std::string out, err;
};

// Single quotes keep the shell from expanding anything in a word. A quote inside the word closes
// the quoting, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. An empty word
// becomes '' and still reaches the program as an argument, which the empty --root case needs.
std::string shell_quoted(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the built program in folder with the words, standard input empty and the store
// settings of the environment cleared (env names "NAME=value" settings to give instead).
Program run_seal_program(const std::filesystem::path& folder, const std::vector<std::string>& words,
                         const std::vector<std::string>& env = {}) {
  // The two names are the same for each run, so runs in one folder must follow one another and not
  // overlap.
  const std::filesystem::path out = folder / ".out", err = folder / ".err";
  // The cd lets the tests give relative names such as store, which then resolve inside the scratch
  // folder. A setting inherited from the developer's shell would otherwise choose another store or
  // pins folder.
  std::string command = "cd " + shell_quoted(folder.string()) + " && env -u SEAL_ROOT -u SEAL_PINS -u SEAL_RECEIPTS";
  // Settings go after the -u options and before the program: env applies them once the names are
  // cleared, and takes the first word that is not an assignment as the command to run.
  for (const auto& e : env) command += " " + shell_quoted(e);
  command += " " + shell_quoted(SEAL_PROGRAM);
  for (const auto& w : words) command += " " + shell_quoted(w);
  command += " < /dev/null > " + shell_quoted(out.string()) + " 2> " + shell_quoted(err.string());
  // Blocks until the shell has ended, so both output files are complete when they are read below.
  const int status = std::system(command.c_str());
  // std::system gives a wait status, not an exit code, so the code has to be taken out of it. Both
  // files are read here before they are removed.
  Program ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return ran;
}

// Has no newline at its end, so the tests can match it as the start of the help or add the error
// line after it.
const std::string TOP_USAGE = "usage: seal [-h] [--root DIR] [--json] COMMAND";

// The usage line of every command: the command's name, its options and its arguments with
// their metavariables.
const std::vector<std::pair<std::vector<std::string>, std::string>> USAGE_LINES = {
    {{"write"}, "usage: seal write [-h] PATH [TEXT]"},
    {{"correct"}, "usage: seal correct [-h] PATH REASON [TEXT]"},
    {{"witnesses"}, "usage: seal witnesses [-h] --key KEY [--key KEY ...] --k K"},
    {{"pause"}, "usage: seal pause [-h] REASON"},
    {{"resume"}, "usage: seal resume [-h] [REASON]"},
    {{"namespace"}, "usage: seal namespace [-h] [--move] [--pins DIR] [--receipts DIR] [--witness-key-id HEX] NAME"},
    {{"adopt"},
     "usage: seal adopt [-h] --notes FOLDER [--reason R] [--namespace NAME] [--namespace-from-folder] "
     "[--witness-key-id HEX] [--root DIR]"},
    {{"remove"}, "usage: seal remove [-h] --reason R [--root DIR] PATH"},
    {{"sync"}, "usage: seal sync [-h] [--reason R] [--root DIR] [PATH ...]"},
    {{"verify"},
     "usage: seal verify [-h] [--against-pins] [--pins DIR] [--max-pin-age SECONDS] [--cadence SECONDS] [--since "
     "CHECKPOINT] [--receipts DIR] [--statement FILE] [--witness-key-id KEY_ID] [--witness-export DIR] [--namespace "
     "NS] [--complete] [--complete-to DIR]"},
    {{"check"}, "usage: seal check [-h] PATH"},
    {{"history"}, "usage: seal history [-h] PATH"},
    {{"head"}, "usage: seal head [-h]"},
    {{"root"}, "usage: seal root [-h]"},
    {{"prove"}, "usage: seal prove [-h] INDEX"},
    {{"verify-proof"},
     "usage: seal verify-proof [-h] [--hosted FILE [--hosted FILE ...]] [--hosted-key FILE [--hosted-key FILE ...]] "
     "[--hosted-key-id HEX [--hosted-key-id HEX ...]] FILE"},
    {{"verify-timestamp"},
     "usage: seal verify-timestamp [-h] --roots FILE [--file DATA] [--sha256 HEX] [--nonce N] TOKEN"},
    {{"consistent"}, "usage: seal consistent [-h] OLD_SIZE OLD_ROOT"},
    {{"export"},
     "usage: seal export [-h] --out FILE [--pins DIR] [--receipts DIR] [--namespace NAME] [--statement FILE] "
     "[--witness-key-id HEX] [--timestamps DIR]"},
    {{"stamp"}, "usage: seal stamp [-h] [--receipts DIR] [--statement FILE] [--namespace NAME] NOTE"},
    {{"moment"}, "usage: seal moment [-h] --out DIR WORDS"},
    {{"check-moment"},
     "usage: seal check-moment [-h] [--pins DIR] [--receipts DIR] [--statement FILE] [--witness-key-id HEX] "
     "[--witness-export DIR] RECEIPT"},
    {{"packet"},
     "usage: seal packet [-h] --out FILE [--pins DIR] [--receipts DIR] [--statement FILE] [--namespace NAME] "
     "[--witness-key-id HEX] NOTE"},
    {{"verify-bundle"},
     "usage: seal verify-bundle [-h] [--pins DIR] [--max-pin-age SECONDS] [--cadence SECONDS] [--witness-export PATH] "
     "[--namespace NS] [--hosted FILE [--hosted FILE ...]] [--hosted-key FILE [--hosted-key FILE ...]] "
     "[--hosted-key-id HEX [--hosted-key-id HEX ...]] [--witness-key-id HEX] [--tsa-roots FILE] BUNDLE"},
    {{"gate"},
     "usage: seal gate [-h] [--root DIR] [--pins DIR] [--against-pins] [--checkpoint FILE] [--max-pin-age SECONDS] "
     "[--cadence SECONDS] [--allow-empty] [--deadline SECONDS] [--allow-windows] [--receipts DIR] [--statement FILE] "
     "[--witness-key-id HEX] [--namespace NAME] [--decisions DIR] [--action NAME] [--witness-export DIR]"},
    {{"decisions", "verify"}, "usage: seal decisions verify [-h] --decisions DIR [--against-ledger] [--root DIR]"},
};

// Runs the built program as a separate process in the test's scratch folder. Relative names in the
// words are therefore resolved there, while the test process itself stays where it was and reaches
// the same files through at().
class SealCommandsCli : public ::testing::Test {
 protected:
  ScratchFolder scratch_;
  std::filesystem::path at(const std::string& name) const { return scratch_.path() / name; }
  Program seal(const std::vector<std::string>& words, const std::vector<std::string>& env = {}) {
    return run_seal_program(scratch_.path(), words, env);
  }
  // A store of three rows, in the folder "store".
  void three_rows() {
    // ASSERT_EQ returns from the function it stands in, so this helper has to return void. The
    // three writes are rows 0 to 2 of the ledger; later tests count on that number.
    for (const auto& words : std::vector<std::vector<std::string>>{{"--root", "store", "write", "a.md", "hello"},
                                                                   {"--root", "store", "write", "b.md", "two"},
                                                                   {"--root", "store", "write", "c.md", "three"}})
      ASSERT_EQ(seal(words).code, 0);
  }
};

// Asks each command for its help and compares the first line with the table above, then checks
// that the top-level help and the help of the decisions group list the commands.
TEST_F(SealCommandsCli, EveryCommandHasItsHelpAndUsageLine) {
  // A command added to the table changes this count, and the count of commands seen in the JSON
  // test further down has to grow with it.
  ASSERT_EQ(USAGE_LINES.size(), 26u);
  for (const auto& [command, usage] : USAGE_LINES) {
    std::vector<std::string> words = command;
    words.push_back("-h");
    const Program ran = seal(words);
    // The table holds decisions verify as two words, as they are typed; the help shows them joined
    // by a space.
    const std::string name = command.size() == 1 ? command[0] : command[0] + " " + command[1];
    // The text up to the first newline must be the usage line exactly, so a usage line wrapped
    // over two lines would fail here.
    EXPECT_EQ(ran.out.substr(0, ran.out.find('\n')), usage) << name;
    EXPECT_NE(ran.out.find("\n\n"), std::string::npos) << name << ": no description";
    EXPECT_NE(ran.out.find("\n  -h, --help"), std::string::npos) << name;
    // The gate prints the same kind of help on standard output, already checked above; its exit
    // code and standard error are what differ.
    if (name == "gate") {
      // A line holding gate never reads as an allowing gate, not even for its help.
      EXPECT_EQ(ran.code, 3);
      EXPECT_EQ(ran.err, "refused: help was asked for, so no check ran\n");
    } else {
      EXPECT_EQ(ran.code, 0) << name;
      EXPECT_EQ(ran.err, "") << name;
    }
    // The help has a line for every option the usage line names.
    for (std::size_t from = usage.find(" --"); from != std::string::npos; from = usage.find(" --", from + 1)) {
      const std::string option = usage.substr(from + 1, usage.find_first_of(" ]", from + 1) - from - 1);
      EXPECT_NE(ran.out.find("\n  " + option), std::string::npos) << name << " help has no line for " << option;
    }
  }

  const Program top = seal({"-h"});
  EXPECT_EQ(top.code, 0);
  EXPECT_EQ(top.err, "");
  // rfind with position 0 can match at the start alone, so this means the output begins with the
  // usage line.
  EXPECT_EQ(top.out.rfind(TOP_USAGE, 0), 0u) << top.out;
  EXPECT_NE(top.out.find("\nSealed note store.\n"), std::string::npos);
  for (const auto& [command, usage] : USAGE_LINES) {
    const std::string name = command.size() == 1 ? command[0] : command[0] + " " + command[1];
    // The two spaces after the name keep one command from standing in for another: check followed
    // by two spaces is not found in the line of check-moment.
    EXPECT_NE(top.out.find("\n  " + name + "  "), std::string::npos) << name;
  }

  // The word decisions alone is a group, not a command of the table, so its help is checked
  // separately.
  const Program group = seal({"decisions", "-h"});
  EXPECT_EQ(group.code, 0);
  EXPECT_NE(group.out.find("\n  verify  "), std::string::npos) << group.out;
}

// Each case is a line that must fail before it does any work: exit 2 with the usage text for an
// ordinary command, exit 3 with a single refusal for a line that counts as a gate line, and exit 2
// with a refusal for the empty root.
TEST_F(SealCommandsCli, UsageErrorsExitTwoOrThreeOnALineHoldingGateAndAnEmptyRootIsRefused) {
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string err;
  };
  // Ends with a newline, unlike TOP_USAGE, so the error line can be added to it directly.
  const std::string decisions_usage = "usage: seal decisions [-h] ACTION ...\n";
  // The expected text is compared whole, so the list of choices must name the commands in the
  // program's own order. The verify-bundle case takes its usage line by position: counting from 0
  // it is entry 23, and a command put in above it in USAGE_LINES moves that number.
  const std::vector<Case> cases = {
      {{"decisions"}, 2, decisions_usage + "seal decisions: error: the following arguments are required: ACTION\n"},
      {{"decisions", "walk"},
       2,
       decisions_usage + "seal decisions: error: argument ACTION: invalid choice: 'walk' (choose from 'verify')\n"},
      {{"decisions", "verify"},
       2,
       "usage: seal decisions verify [-h] --decisions DIR [--against-ledger] [--root DIR]\n"
       "seal decisions verify: error: the following arguments are required: --decisions\n"},
      {{"decisions verify", "--decisions", "d"},
       2,
       TOP_USAGE + "\nseal: error: argument COMMAND: invalid choice: 'decisions verify' (choose from 'write', "
                   "'correct', 'witnesses', 'pause', 'resume', 'namespace', 'adopt', 'remove', 'sync', 'verify', "
                   "'check', 'history', 'head', 'root', 'prove', 'verify-proof', 'verify-timestamp', 'consistent', "
                   "'export', 'stamp', 'moment', 'check-moment', 'packet', 'verify-bundle', 'gate', "
                   "'decisions')\n"},
      {{"witnesses", "--key", "k", "--k", "two"},
       2,
       "usage: seal witnesses [-h] --key KEY [--key KEY ...] --k K\n"
       "seal witnesses: error: argument --k: invalid int value: 'two'\n"},
      {{"witnesses", "--key"},
       2,
       "usage: seal witnesses [-h] --key KEY [--key KEY ...] --k K\n"
       "seal witnesses: error: argument --key: expected one argument\n"},
      {{"export"},
       2,
       "usage: seal export [-h] --out FILE [--pins DIR] [--receipts DIR] [--namespace NAME] [--statement FILE] "
       "[--witness-key-id HEX] [--timestamps DIR]\n"
       "seal export: error: the following arguments are required: --out\n"},
      {{"verify-bundle", "b.zip", "--max-pin-age", "nan"},
       2,
       std::get<1>(USAGE_LINES[23]) +
           "\nseal verify-bundle: error: argument --max-pin-age: invalid float value: 'nan'\n"},
      // Another command's own usage error stays its own, whatever words the line holds.
      {{"witnesses", "--key", "gate", "--k", "two"},
       2,
       "usage: seal witnesses [-h] --key KEY [--key KEY ...] --k K\n"
       "seal witnesses: error: argument --k: invalid int value: 'two'\n"},
      {{"decisions", "gate"},
       2,
       decisions_usage + "seal decisions: error: argument ACTION: invalid choice: 'gate' (choose from 'verify')\n"},
      // The word gate anywhere: the top-level reader's usage errors, and every one of the
      // gate's own, exit 3 with one refusal line.
      {{"pause", "gate", "extra"}, 3, "refused: unrecognized arguments: extra\n"},
      {{"gate", "--cadence", "1.5"}, 3, "refused: argument --cadence: invalid int value: '1.5'\n"},
      {{"gate", "--deadline", "inf", "--root", "store", "--pins", "pins"},
       3,
       "refused: argument --deadline: invalid float value: 'inf'\n"},
      {{"gate", "--root", "store", "--pins", "pins", "now"}, 3, "refused: unrecognized arguments: now\n"},
      {{"--bogus", "gate"}, 3, "refused: unrecognized arguments: --bogus\n"},
      {{"gate", "--pins"}, 3, "refused: argument --pins: expected one argument\n"},
      // Every command but the gate, decisions verify and the two that need no store makes
      // the store first, so an empty root is refused even where the store is never read.
      {{"--root", "", "verify-bundle", "b.zip"},
       2,
       "refused: the store root is an empty path; give a folder, or \".\" for the current one\n"},
  };
  for (const auto& c : cases) {
    const Program ran = seal(c.words);
    EXPECT_EQ(ran.code, c.code) << c.words[0] << " " << ran.err;
    EXPECT_EQ(ran.err, c.err) << c.words[0];
    // A script that reads standard output must not find part of an answer there when the line was
    // wrong.
    EXPECT_EQ(ran.out, "") << c.words[0];
  }
  // Several gate cases name store as their root, and none of them may have made it.
  EXPECT_FALSE(std::filesystem::exists(at("store")));
}

// Five commands take their own --root: sync, adopt, remove, gate and decisions verify. The test
// gives them up to three different roots at once, before the command, after it and in the
// environment, and checks that the one after it is used. It then checks that four other commands
// refuse the option in that place.
TEST_F(SealCommandsCli, RootAfterTheCommandWinsForTheFiveAndIsRefusedForTheOthers) {
  three_rows();
  std::filesystem::create_directories(at("pins"));
  std::filesystem::create_directories(at("decisions"));
  // Neither elsewhere nor wrong is ever made by the test, so either one existing at the end would
  // show that a command had used it.
  const std::vector<std::string> elsewhere = {"SEAL_ROOT=" + at("elsewhere").string()};

  Program ran = seal({"--root", "wrong", "sync", "--root", "store"}, elsewhere);
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out, "OK nothing changed outside the store\n");

  // Put straight into the notes folder, past the write command, so that adopt has one file the
  // ledger does not know.
  write_text(at("store/notes/new.md"), "made by hand\n");
  ran = seal({"adopt", "--notes", at("store/notes").string(), "--reason", "found", "--root", "store"}, elsewhere);
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out.rfind("adopted new.md chain ", 0), 0u) << ran.out;

  // This run also covers the form with an equals sign, --root=store, and has no SEAL_ROOT set.
  ran = seal({"--root", "wrong", "remove", "a.md", "--reason", "gone", "--root=store"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out.rfind("removed a.md chain ", 0), 0u) << ran.out;
  EXPECT_FALSE(std::filesystem::exists(at("store/notes/a.md")));

  // The gate reads the store written after the command: five rows, never the wrong one.
  ran = seal({"--root", "wrong", "gate", "--pins", "pins", "--decisions", "decisions", "--root", "store"}, elsewhere);
  // The exit code 2 and the REFUSE line are a verdict on a store that was read; a gate line that
  // could not be used at all gives 3, as the usage cases show.
  EXPECT_EQ(ran.code, 2) << ran.err;
  EXPECT_EQ(ran.out.rfind("REFUSE ", 0), 0u) << ran.out;
  ran = seal(
      {"--root", "wrong", "decisions", "verify", "--decisions", "decisions", "--against-ledger", "--root", "store"});
  // Compared with the ledger written after the command, which seals no tip of the log yet.
  EXPECT_EQ(ran.code, 1) << ran.err;
  // The one row in the decisions log was left by the gate run just above, so the two runs must
  // stay in this order.
  EXPECT_EQ(ran.out.rfind("decisions: 1 row\nDECISION_TIP_MISSING: ", 0), 0u) << ran.out;
  // The same line with the roots swapped: the good one before the command does not rescue the bad
  // one after it.
  ran = seal(
      {"--root", "store", "decisions", "verify", "--decisions", "decisions", "--against-ledger", "--root", "wrong"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_EQ(ran.err, "refused: there is no store at wrong\n");
  EXPECT_FALSE(std::filesystem::exists(at("wrong")));
  EXPECT_FALSE(std::filesystem::exists(at("elsewhere")));

  // Any other command: --root after it is a word it does not take.
  const std::string ledger = read_text(at("store/ledger.jsonl"));
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  // What is left over depends on the arguments a command takes. verify takes none, so both words
  // remain. pause takes store as its REASON, which leaves --root and why. write takes store as
  // PATH and d.md as TEXT, which leaves --root and four.
  const std::vector<Case> refused = {
      {{"verify", "--root", "store"}, "unrecognized arguments: --root store"},
      {{"head", "--root=store"}, "unrecognized arguments: --root=store"},
      {{"pause", "--root", "store", "why"}, "unrecognized arguments: --root why"},
      {{"write", "--root", "store", "d.md", "four"}, "unrecognized arguments: --root four"},
  };
  for (const auto& c : refused) {
    ran = seal(c.words);
    EXPECT_EQ(ran.code, 2) << c.err;
    EXPECT_EQ(ran.out, "");
    // Leftover words are reported by the top-level reader, so the usage line is the program's and
    // not the command's.
    EXPECT_EQ(ran.err, TOP_USAGE + "\nseal: error: " + c.err + "\n");
  }
  // The pause and write lines would have added rows had they run with the words they could use.
  EXPECT_EQ(read_text(at("store/ledger.jsonl")), ledger);
}

// What one command's result object must say.
struct Expected {
  // The words without --json, which the test puts in front.
  std::vector<std::string> words;
  // The name the object reports, with a space inside for decisions verify.
  std::string command;
  int exit;
  nlohmann::json verdict;  // null when no verdict line
  // How many entries the objects and errors lists must hold; most rows of the table leave both at
  // 0.
  std::size_t objects = 0;
  std::size_t errors = 0;
};

// The program writes to its descriptors and reads standard input only when a command asks;
// a run in-process writes to streams. Both give the same bytes and exit code.
TEST_F(SealCommandsCli, TheProgramAndARunInProcessGiveTheSameAnswers) {
  three_rows();
  // Written beforehand, so that the later write of empty.md, which reads an empty standard input,
  // finds the same text and changes nothing.
  ASSERT_EQ(seal({"--root", "store", "write", "empty.md", ""}).code, 0);
  // An absolute path, because the run in this process does not start in the scratch folder and
  // would look for a relative store somewhere else.
  const std::string store = at("store").string();
  // Nothing on a line changes the store, so each line gives the same answer twice.
  const std::vector<std::vector<std::string>> lines = {
      {"-h"},
      {"--root", store, "verify"},
      {"--json", "--root", store, "verify"},
      {"--root", store, "head"},
      {"--root", store, "history", "b.md"},
      {"--json", "--root", store, "check", "c.md"},
      {"--root", store, "verify", "--no-such-option"},
      {"--root", store, "gate", "--no-such-option"},
      {"--root", (at("store") / "ledger.jsonl").string(), "head"},
      {"--root", store, "write", "a.md", "hello"},       // unchanged: nothing written
      {"--json", "--root", store, "write", "empty.md"},  // its text from an empty standard input
      {"--root", store, "write", "bad.md", "\xff\xfe"},  // refused: not UTF-8
  };
  for (const auto& words : lines) {
    std::string line;
    for (const auto& w : words) line += w + " ";
    // Names the line in any failure below, as the three checks are the same for all of them.
    SCOPED_TRACE(line);
    const Program program = seal(words);
    const Ran in_process = seal_run(words);
    EXPECT_EQ(program.code, in_process.code);
    EXPECT_EQ(program.out, in_process.out);
    EXPECT_EQ(program.err, in_process.err);
  }
}

// Goes through the commands with --json, each on the store and files the ones before it left, and
// checks the object's keys, values and written form. What later rows need is prepared first: a
// proof, an early root, empty folders and a receipt.
TEST_F(SealCommandsCli, EveryCommandAnswersWithOneJsonObject) {
  three_rows();
  // Only the first line of the prove output is the proof itself, so the rest is cut off before it
  // is saved for verify-proof.
  const std::string proof_line = seal({"--root", "store", "prove", "1"}).out;
  write_text(at("proof.json"), proof_line.substr(0, proof_line.find('\n')));
  // The root while the ledger has exactly three rows. The consistent row of the table gives it
  // back with size 3 after more rows were added, so it must be read before anything else is
  // written.
  const nlohmann::json head = nlohmann::json::parse(seal({"--root", "store", "root"}).out);
  std::filesystem::create_directories(at("pins"));
  std::filesystem::create_directories(at("receipts"));
  std::filesystem::create_directories(at("decisions"));
  // Absolute, since the program runs in the scratch folder and not in the source tree.
  const std::string timestamps = std::string(SEAL_TEST_SOURCE_DIR) + "/data/timestamp/";
  // 64 hexadecimal digits, enough to be accepted as a key by witnesses; nothing is signed with it.
  const std::string key(64, 'a');
  const std::string moment = seal({"--root", "store", "moment", "it happened first", "--out", "moments"}).out;
  const std::size_t receipt_at = moment.find("receipt: ");
  ASSERT_NE(receipt_at, std::string::npos) << moment;
  // The label "receipt: " is 9 characters, so the path starts 9 after it and runs up to the end of
  // that line.
  const std::string receipt = moment.substr(receipt_at + 9, moment.find('\n', receipt_at) - receipt_at - 9);

  // In this order: each may use what one before it made.
  const std::vector<Expected> table = {
      {{"--root", "store", "write", "caf\u00e9.md", "open"}, "write", 0, nullptr},
      {{"--root", "store", "correct", "caf\u00e9.md", "wrong word", "closed"}, "correct", 0, nullptr},
      {{"--root", "store", "pause", "moving"}, "pause", 0, nullptr},
      {{"--root", "store", "resume"}, "resume", 0, nullptr},
      {{"--root", "store", "witnesses", "--key", key, "--k", "1"}, "witnesses", 0, nullptr},
      {{"--root", "store", "namespace", "home", "--move", "--receipts", "receipts"}, "namespace", 0, nullptr},
      {{"adopt", "--notes", at("store/notes").string(), "--reason", "none new", "--root", "store"}, "adopt", 0, "OK"},
      {{"remove", "caf\u00e9.md", "--reason", "done", "--root", "store"}, "remove", 0, nullptr},
      {{"sync", "--root", "store"}, "sync", 0, "OK"},
      {{"--root", "store", "verify"}, "verify", 0, "OK"},
      {{"--root", "store", "check", "a.md"}, "check", 0, "OK"},
      {{"--root", "store", "history", "a.md"}, "history", 0, nullptr},
      {{"--root", "store", "head"}, "head", 0, nullptr, 1},
      {{"--root", "store", "root"}, "root", 0, nullptr, 1},
      {{"--root", "store", "prove", "0"}, "prove", 0, "OK", 1},
      {{"verify-proof", "proof.json"}, "verify-proof", 0, "OK"},
      {{"verify-timestamp", timestamps + "good-rsa-sha256.tsr", "--roots", timestamps + "roots.pem", "--file",
        timestamps + "data.txt"},
       "verify-timestamp",
       0,
       nullptr},
      {{"--root", "store", "consistent", "3", head["root"]}, "consistent", 0, "OK", 1},
      {{"--root", "store", "export", "--out", "bundle.zip", "--pins", "pins"}, "export", 0, nullptr},
      {{"--root", "store", "stamp", "a.md"}, "stamp", 0, nullptr},
      {{"--root", "store", "moment", "it happened", "--out", "moments"}, "moment", 0, nullptr},
      {{"--root", "store", "packet", "a.md", "--out", "packet.zip", "--pins", "pins"}, "packet", 0, nullptr},
      {{"verify-bundle", "bundle.zip"}, "verify-bundle", 0, "OK"},
      {{"gate", "--root", "store", "--pins", "pins", "--decisions", "decisions"}, "gate", 2, "REFUSE"},
      {{"decisions", "verify", "--decisions", "decisions"}, "decisions verify", 0, "OK"},
      {{"--root", "store", "check-moment", receipt}, "check-moment", 3, "AMBER"},
      // A usage error keeps its exit code inside the object, with its two lines.
      {{"--root", "store", "prove", "first"}, "prove", 2, nullptr, 0, 2},
  };
  // The set keeps the keys sorted, and the program writes them in that same order, so one list
  // serves both the check for missing or extra keys and the check of their order.
  const std::set<std::string> keys = {"command", "errors", "exit",     "kind", "lines",
                                      "objects", "ok",     "problems", "v",    "verdict"};
  std::set<std::string> seen;
  for (const auto& c : table) {
    std::vector<std::string> words = {"--json"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    // A new process for each row; what one row hands to the next is on disk, in the store and the
    // files beside it.
    const Program ran = seal(words);
    EXPECT_EQ(ran.code, c.exit) << c.command << ": " << ran.out;
    EXPECT_EQ(ran.err, "") << c.command;
    ASSERT_FALSE(ran.out.empty()) << c.command;
    // The first newline must also be the last byte, so the object is one line with nothing after
    // it.
    EXPECT_EQ(ran.out.find('\n'), ran.out.size() - 1) << c.command << ": not one line";
    // UTF-8 sets the top bit in each byte of a character outside ASCII, so one such byte is enough
    // to fail.
    for (char ch : ran.out) EXPECT_EQ(static_cast<unsigned char>(ch) & 0x80, 0) << c.command << ": not ASCII";
    const nlohmann::json result = nlohmann::json::parse(ran.out);
    std::set<std::string> got;
    for (const auto& [k, v] : result.items()) got.insert(k);
    EXPECT_EQ(got, keys) << c.command;
    EXPECT_EQ(result["command"], c.command);
    EXPECT_EQ(result["exit"], c.exit) << c.command << ": " << ran.out;
    // ok follows the exit code alone: the gate row with 2 and the check-moment row with 3 both
    // report false although they reached a verdict.
    EXPECT_EQ(result["ok"], c.exit == 0) << c.command;
    EXPECT_EQ(result["kind"], "seal_result");
    EXPECT_EQ(result["v"], 1);
    // A row with nullptr requires the key to be there with the value null, which is not the same
    // as leaving it out.
    EXPECT_EQ(result["verdict"], c.verdict) << c.command << ": " << ran.out;
    EXPECT_EQ(result["objects"].size(), c.objects) << c.command;
    EXPECT_EQ(result["errors"].size(), c.errors) << c.command << ": " << ran.out;
    if (c.command == "write") {  // text outside ASCII is written as \u escapes
      EXPECT_NE(ran.out.find("\"sealed caf\\u00e9.md chain "), std::string::npos) << ran.out;
    }
    // The object as written: its keys in order, ", " between items and ": " after keys.
    std::size_t at_key = 0;
    for (const std::string& k : keys) {
      // The first key follows the opening brace and the others a comma and a space, so the
      // searches are for {"command":  and then , "errors":  and so on.
      const std::string written = (k == "command" ? "{\"" : ", \"") + k + "\": ";
      const std::size_t found = ran.out.find(written, at_key);
      EXPECT_NE(found, std::string::npos) << c.command << ": " << k;
      // Each search starts where the last key was found, which is what proves the order. When a
      // key is missing the position stays, so the keys after it are still checked.
      at_key = found == std::string::npos ? at_key : found;
    }
    seen.insert(c.command);
  }
  // The table has 27 rows but prove appears twice, once for its usage error, so 26 different names
  // are left.
  EXPECT_EQ(seen.size(), 26u);

  // --json anywhere, any number of times, gives the same object.
  const Program before = seal({"--json", "--root", "store", "verify"});
  // verify adds no row, so the bytes can be compared whole between runs.
  EXPECT_EQ(seal({"--root", "store", "verify", "--json"}).out, before.out);
  EXPECT_EQ(seal({"--json", "--root", "store", "--json", "verify", "--json"}).out, before.out);
}

}  // namespace
}  // namespace seal::testing
