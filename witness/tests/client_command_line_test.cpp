// The command line: every command and option parsed, help, usage errors, and the commands
// not built yet answering plainly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "witness/client/command_line.h"
#include "witness/client/runner.h"

namespace witness::client {
namespace {

// The exit code starts at -1, a value that no test here expects, so a run that never sets it
// cannot pass for success (0) or for a usage error (2).
struct Outcome {
  int code = -1;
  std::vector<std::string> out;
  std::vector<std::string> err;
  // Joins the result lines with a newline after each, so a help text spread over several callbacks
  // can be searched as one string.
  std::string all_out() const {
    std::string s;
    for (const auto& l : out) s += l + "\n";
    return s;
  }
};

// Runs the client inside the test process. Both callbacks append to the vectors of the local
// result by reference, so they are valid only until this function returns. Each callback call
// becomes one element, which is why tests can count lines by vector size.
Outcome run(const std::vector<std::string>& words) {
  Outcome r;
  RunIo io;
  io.results = [&](const std::string& l) { r.out.push_back(l); };
  io.errors = [&](const std::string& l) { r.err.push_back(l); };
  r.code = run_client(words, PROGRAM_NAME, io);
  return r;
}

ParseResult parse(const std::vector<std::string>& words) { return parse_command_line(words, PROGRAM_NAME); }

TEST(CommandLine, ValuesAsNextWordOrAfterEqualsAndUnambiguousBeginnings) {
  // The words mix both spellings of a value, "--head=h.json" and "--namespace ns", with shortened
  // names: "--rec" must be found as "receipts" and "--client-v" as "client-version". Values are
  // looked up afterwards under the full name, whatever was typed.
  ParseResult p = parse({"pin", "--head=h.json", "--namespace", "ns", "--key", "k", "--to=http://x", "--rec", "r",
                         "--root", "ab", "--root-n=7", "--client-v", "app/1.2.3"});
  // An assertion that stops the test, since the arguments mean nothing unless parsing succeeded;
  // the parser's text is shown to explain a failure.
  ASSERT_EQ(p.outcome, ParseResult::Outcome::run) << p.text;
  EXPECT_EQ(p.args.command, "pin");
  EXPECT_EQ(p.args.text("head"), "h.json");
  EXPECT_EQ(p.args.text("receipts"), "r");
  // "--root" is a whole name, though "--root-n" begins with it.
  EXPECT_EQ(p.args.text("root"), "ab");
  EXPECT_EQ(p.args.whole("root-n"), 7);
  EXPECT_EQ(p.args.text("client-version"), "app/1.2.3");
  EXPECT_FALSE(p.args.has("witness-key-id"));
}

TEST(CommandLine, DefaultsAndSwitches) {
  ParseResult v = parse({"verify", "--head", "h", "--namespace", "n", "--from", "f", "--json"});
  ASSERT_EQ(v.outcome, ParseResult::Outcome::run) << v.text;
  // Not among the words above, so the 3600 comes from the option's default. An option without a
  // default, such as "witnesses" below, stays absent and "has" answers false.
  EXPECT_EQ(v.args.whole("stale-after"), 3600);
  EXPECT_TRUE(v.args.flag("json"));
  EXPECT_FALSE(v.args.has("witnesses"));

  ParseResult pins = parse({"pins", "--key", "k", "--to", "t"});
  ASSERT_EQ(pins.outcome, ParseResult::Outcome::run);
  EXPECT_EQ(pins.args.whole("page"), 100);
  EXPECT_FALSE(pins.args.flag("json"));

  ParseResult first = parse({"first-run", "--key", "/k/k", "--witness-key-id", "x", "--engine", "/e"});
  ASSERT_EQ(first.outcome, ParseResult::Outcome::run);
  // "first-run" was given no "--to", so the address is the built-in one, which must be https.
  EXPECT_EQ(first.args.text("to"), DEFAULT_WITNESS_URL);
  EXPECT_TRUE(std::string(DEFAULT_WITNESS_URL).starts_with("https://"));

  // A negative whole number is a value, and range checks are the command's, not the parser's.
  ParseResult page0 = parse({"pins", "--key", "k", "--to", "t", "--page", "0"});
  ASSERT_EQ(page0.outcome, ParseResult::Outcome::run);
  EXPECT_EQ(page0.args.whole("page"), 0);
  ParseResult negative = parse({"pins", "--key", "k", "--to", "t", "--page", "-3"});
  ASSERT_EQ(negative.outcome, ParseResult::Outcome::run) << negative.text;
  EXPECT_EQ(negative.args.whole("page"), -3);
}

TEST(CommandLine, EveryCommandAndOptionIsKnown) {
  std::vector<std::string> names;
  for (const auto& c : command_table()) names.push_back(c.name);
  // Vectors compare element by element, so this fixes the order of the table as well as its names.
  // A new command has to be added here at the same position.
  EXPECT_EQ(names, (std::vector<std::string>{"keygen", "first-run", "key-id", "pin", "check-receipt", "check-statement",
                                             "verify", "receipts", "usage", "pins"}));
  // Each command takes all of its own options, written out in full.
  for (const auto& c : command_table()) {
    // Builds a command line from the table itself, so a new option is covered without editing this
    // test. A flag gets no value, because a switch refuses one; a whole-number option gets "5",
    // because "v" would be a usage error; anything else gets "v".
    std::vector<std::string> words = {c.name};
    for (const auto& o : c.options) {
      words.push_back("--" + o.name);
      if (o.kind != OptionKind::flag) words.push_back(o.kind == OptionKind::whole ? "5" : "v");
    }
    ParseResult p = parse(words);
    EXPECT_EQ(p.outcome, ParseResult::Outcome::run) << c.name << ": " << p.text;
  }
}

TEST(CommandLine, UsageErrorsExitTwoOnStandardErrorAndPrintNothingElse) {
  // Each case breaks one rule and is otherwise acceptable, so the failure can only come from that
  // rule. For "--w" to be ambiguous, "verify" must keep at least two options beginning with "w";
  // renaming one could turn the case into a different error.
  std::vector<std::vector<std::string>> cases = {
      {},                                                                        // no command word
      {"bogus"},                                                                 // unknown command
      {"keygen"},                                                                // missing required option
      {"keygen", "--key", "k", "--nope", "x"},                                   // unknown option
      {"keygen", "--key"},                                                       // option without its value
      {"pins", "--key", "k", "--to", "t", "--page", "x"},                        // not a whole number
      {"verify", "--head", "h", "--namespace", "n", "--from", "f", "--w", "x"},  // ambiguous beginning
      {"keygen", "k"},                                                           // stray word
      {"key-id", "--key", "k", "--json=yes"},                                    // a switch takes no value
  };
  for (const auto& words : cases) {
    Outcome r = run(words);
    // The words are joined only to label a failure, since all cases share the same expectations.
    std::string shown;
    for (const auto& w : words) shown += w + " ";
    EXPECT_EQ(r.code, 2) << shown;
    EXPECT_TRUE(r.out.empty()) << shown;
    // Stops the test unless there are exactly two lines, which also makes reading the first
    // element below valid.
    ASSERT_EQ(r.err.size(), 2u) << shown;
    EXPECT_TRUE(r.err[0].starts_with("usage: pelorin-witness")) << shown;
  }
}

TEST(CommandLine, HelpAfterProgramOrCommandExitsZero) {
  Outcome top = run({"--help"});
  EXPECT_EQ(top.code, 0);
  EXPECT_NE(top.all_out().find("Pin a head to a witness, and check receipts and heads."), std::string::npos);
  EXPECT_NE(top.all_out().find("look for a head among every pin the witness holds"), std::string::npos);

  Outcome pin = run({"pin", "-h"});
  EXPECT_EQ(pin.code, 0);
  EXPECT_NE(pin.all_out().find("--client-version"), std::string::npos);
  EXPECT_TRUE(pin.err.empty());

  Outcome key_id = run({"key-id", "--help"});
  EXPECT_NE(key_id.all_out().find("print {\"did\", \"key_id\"} as JSON"), std::string::npos);

  // Help wins over missing required options: "first-run" is given none of its own here and still
  // exits 0. The help switch can be shortened like the others, so "--he" is enough.
  Outcome first = run({"first-run", "--he"});
  EXPECT_EQ(first.code, 0);
  EXPECT_NE(first.all_out().find(std::string("the witness base URL; default ") + DEFAULT_WITNESS_URL),
            std::string::npos);
}

TEST(CommandLine, ChecksOfFilesThatAreNotThereCouldNotCheck) {
  // The paths are relative, so these cases rely on no files named "r", "h" or "m" in the working
  // directory. With both files of "check-receipt" missing, the head is the one named.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"check-receipt", "--receipt", "r", "--head", "h"}, "COULD NOT CHECK at field head"},
      {{"check-statement", "--monthly", "m"}, "COULD NOT CHECK at field monthly"},
  };
  for (const auto& [words, first] : cases) {
    Outcome r = run(words);
    EXPECT_EQ(r.code, 2) << words[0];
    // The exit code is 2, as for a usage error, but the answer goes to the results and not to the
    // errors: two lines, the first naming the field.
    ASSERT_EQ(r.out.size(), 2u) << words[0];
    EXPECT_EQ(r.out[0], first);
  }
}

// The built program, as the desktop program runs it.
int run_program(const std::string& args, std::string& out) {
  // WITNESS_PROGRAM must be a string supplied by the build. The shell splits the arguments, so a
  // word with spaces would need quoting, and standard error is dropped so that only standard
  // output is collected.
  std::string cmd = std::string(WITNESS_PROGRAM) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  out.clear();
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  // pclose gives a wait status, not the exit code itself, so it has to be unpacked. A program
  // ended by a signal has no exit code and yields -1, the same as a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, HelpAndUsageErrorExitCodes) {
  std::string out;
  EXPECT_EQ(run_program("pin --help", out), 0);
  EXPECT_NE(out.find("--client-version"), std::string::npos);
  EXPECT_EQ(run_program("pins --key k --to t --page x", out), 2);
  // Standard error was discarded, so an empty string here shows that the usage error wrote nothing
  // to standard output.
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(run_program("", out), 2);
}

}  // namespace
}  // namespace witness::client
