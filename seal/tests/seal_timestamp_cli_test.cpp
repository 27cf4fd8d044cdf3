// seal verify-timestamp: its options, lines and exit codes, over the tokens of the test
// authority (data/timestamp, made by timestamp_fixtures.py).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "seal/core/sha256.h"
#include "seal/evidence/timestamp_check.h"
#include "seal/tests/scratch_folder.h"
#include "seal/tests/seal_run.h"

namespace seal::testing {
namespace {

// Builds on the source folder macro, so the tests find their data whatever folder they are started
// from.
std::string at(const std::string& name) { return std::string(SEAL_TEST_SOURCE_DIR) + "/data/timestamp/" + name; }

// The OK line expected.txt gives for a token.
std::string expected_line(const std::string& token) {
  // A line has the form "token | rest", and the result is "OK rest"; the 3 added to the token's
  // length skips the " | ". The separator is part of the match, so a token name that merely begins
  // a longer one does not pick up that line.
  std::ifstream in(at("expected.txt"));
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(token + " | ")) return "OK " + line.substr(token.size() + 3);
  // Reached also when the file cannot be opened, as getline then fails at once. The text lacks the
  // leading "OK ", so the comparison fails and names the token instead of passing by accident.
  return "no expected line for " + token;
}

// Token and roots are names inside the data folder, while the words in more are passed on as they
// are, so paths among them must already be complete.
Ran verify(const std::string& token, std::vector<std::string> more, const std::string& roots = "roots.pem") {
  std::vector<std::string> words = {"verify-timestamp", at(token), "--roots", at(roots)};
  words.insert(words.end(), more.begin(), more.end());
  return seal_run(words);
}

// Built before main runs, which works because at() depends on no other global object of this file.
const std::vector<std::string> OVER_DATA = {"--file", at("data.txt")};

// Checks that a judged token gives exactly one line on standard output, with code 0 for OK and 1
// for FAIL.
TEST(SealVerifyTimestamp, VerdictsAndExitCodes) {
  // out is held without its line end, which the loop adds.
  struct Case {
    std::string token, roots;
    std::vector<std::string> more;
    int code;
    std::string out;
  };
  // Hashed from the same data.txt that --file names, so both ways of giving the data must lead to
  // the same OK line.
  const std::string digest = sha256_hex(read_text(at("data.txt")));
  std::string nonce;
  // getline drops the line end, which would otherwise become part of the --nonce word.
  std::getline(std::ifstream(at("good-rsa-sha256.nonce")), nonce);
  // The first three cases expect one and the same line, so neither the way the data is given nor a
  // matching nonce may alter it. The nonce "-5" shows that a negative number is taken as a value
  // and not as an option: it reaches the check and ends in code 1, not in a usage error. In the
  // last case equal bytes are not enough, because the hash named by the token must also be the
  // kind that was given.
  const std::vector<Case> cases = {
      {"good-rsa-sha256.tsr", "roots.pem", OVER_DATA, 0, expected_line("good-rsa-sha256.tsr")},
      {"good-rsa-sha256.tsr", "roots.pem", {"--sha256", digest}, 0, expected_line("good-rsa-sha256.tsr")},
      {"good-rsa-sha256.tsr",
       "roots.pem",
       {"--sha256", digest, "--nonce", nonce},
       0,
       expected_line("good-rsa-sha256.tsr")},
      {"good-ec-sha384.tsr", "roots.pem", OVER_DATA, 0, expected_line("good-ec-sha384.tsr")},
      {"good-rsa-sha256.tsr",
       "roots.pem",
       {"--sha256", digest, "--nonce", "-5"},
       1,
       "FAIL TIMESTAMP_NONCE: the token's nonce is not the one that was sent"},
      {"status-2.tsr", "roots.pem", OVER_DATA, 1,
       "FAIL TIMESTAMP_STATUS: the authority did not grant this token (status 2)"},
      {"good-rsa-sha256.tsr", "signer-only.pem", OVER_DATA, 1,
       "FAIL TIMESTAMP_ROOTS: the trusted root CN=Pelorin Test TSA RSA,O=Pelorin Test is not marked as an "
       "authority; give the authority's root, not a signer's certificate"},
      {"eku-noncritical.tsr", "roots.pem", OVER_DATA, 1,
       "FAIL TIMESTAMP_CHAIN: the signer's certificate must be for time stamping alone, and say so as a critical "
       "mark"},
      {"good-ec-sha384.tsr",
       "roots.pem",
       {"--sha256", digest},
       1,
       "FAIL TIMESTAMP_IMPRINT: the token is over another sha384 than the data's"},
      // An imprint that names SHA-384 but holds 32 bytes matches the digest byte for byte.
      {"sha384-named-32-bytes.tsr",
       "roots.pem",
       {"--sha256", digest},
       1,
       "FAIL TIMESTAMP_IMPRINT: the token is over a sha384 hash, and --sha256 was given"},
  };
  for (const Case& c : cases) {
    const Ran ran = verify(c.token, c.more, c.roots);
    EXPECT_EQ(ran.code, c.code) << c.token << ran.err;
    EXPECT_EQ(ran.out, c.out + "\n") << c.token;
    // A FAIL is an answer about the token, so nothing goes to standard error even with code 1.
    EXPECT_EQ(ran.err, "") << c.token;
  }
}

// Covers input that is turned away before any verdict: code 2, a message on standard error and
// nothing on standard output.
TEST(SealVerifyTimestamp, Refusals) {
  ScratchFolder folder;
  // One byte over the limit of 1048576, while just.tsr is exactly at it. The big file is used both
  // as token and as roots, since each has its own message.
  write_text(folder / "big.tsr", std::string(1048577, '\0'));
  write_text(folder / "just.tsr", std::string(1048576, '\0'));
  const std::string digest = sha256_hex(read_text(at("data.txt")));
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const std::string token = at("good-rsa-sha256.tsr"), roots = at("roots.pem");
  // Held as strings because the expected messages repeat the path as it was given. missing.tsr is
  // never written.
  const std::string big = (folder / "big.tsr").string(), missing = (folder / "missing.tsr").string();
  // Giving neither --file nor --sha256 is refused with the same sentence as giving both. "ABC" is
  // too short, while 64 times "A" has the right length and fails on its case alone.
  const std::vector<Case> cases = {
      {{"verify-timestamp", token, "--roots", roots}, "refused: give --file or --sha256, one of them\n"},
      {{"verify-timestamp", token, "--roots", roots, "--file", at("data.txt"), "--sha256", digest},
       "refused: give --file or --sha256, one of them\n"},
      {{"verify-timestamp", token, "--roots", roots, "--sha256", "ABC"},
       "refused: --sha256 must be 64 lower case hex characters\n"},
      {{"verify-timestamp", token, "--roots", roots, "--sha256", std::string(64, 'A')},
       "refused: --sha256 must be 64 lower case hex characters\n"},
      {{"verify-timestamp", big, "--roots", roots, "--sha256", digest},
       "refused: " + big + " is too large to be a timestamp token\n"},
      {{"verify-timestamp", token, "--roots", big, "--sha256", digest},
       "refused: " + big + " is too large to be a file of trusted roots\n"},
      {{"verify-timestamp", missing, "--roots", roots, "--sha256", digest},
       "refused: " + missing + " could not be read: No such file or directory\n"},
      {{"verify-timestamp", token, "--roots", roots, "--file", missing},
       "refused: " + missing + " could not be read: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Ran ran = seal_run(c.words);
    EXPECT_EQ(ran.code, 2) << c.err;
    EXPECT_EQ(ran.err, c.err);
    EXPECT_EQ(ran.out, "");
  }
  // A token of exactly the limit is read, and judged by the check.
  const Ran just = seal_run({"verify-timestamp", (folder / "just.tsr").string(), "--roots", roots, "--sha256", digest});
  // Code 1 instead of 2 shows that the size limit let the file through and that the check judged
  // its content.
  EXPECT_EQ(just.code, 1);
  // 26 is the length of the expected prefix; the reason that follows the colon is left open.
  EXPECT_EQ(just.out.substr(0, 26), "FAIL TIMESTAMP_UNREADABLE:");

  // Usage errors: no --roots, a nonce that is not a whole number.
  EXPECT_EQ(seal_run({"verify-timestamp", token, "--sha256", digest}).code, 2);
  const Ran bad_nonce = seal_run({"verify-timestamp", token, "--roots", roots, "--sha256", digest, "--nonce", "1.5"});
  EXPECT_EQ(bad_nonce.code, 2);
  EXPECT_NE(bad_nonce.err.find("argument --nonce: invalid int value: '1.5'"), std::string::npos) << bad_nonce.err;
}

// The command needs no store: --root names a folder that is not there, and the answer is still
// about the token.
TEST(SealVerifyTimestamp, RunsWithNoStoreAndPrintsPlainlyUnderJson) {
  const Ran ran = seal_run({"--json", "--root", "/nonexistent/store", "verify-timestamp", at("status-2.tsr"), "--roots",
                            at("roots.pem"), "--file", at("data.txt")});
  EXPECT_EQ(ran.code, 1);
  const auto result = nlohmann::json::parse(ran.out);
  EXPECT_EQ(result["command"], "verify-timestamp");
  // The verdict stays null although the token failed. Under --json this command's result is found
  // in "lines" and "exit" only.
  EXPECT_TRUE(result["verdict"].is_null());
  EXPECT_TRUE(result["problems"].empty());
  EXPECT_EQ(result["lines"],
            nlohmann::json::array({"FAIL TIMESTAMP_STATUS: the authority did not grant this token (status 2)"}));
  EXPECT_EQ(result["exit"], 1);
}

TEST(SealVerifyTimestamp, SaysHowToInstallTheLibraryWhenItIsMissing) {
  const tsp::CryptoLoader before = tsp::set_crypto_loader([] { return false; });
  const Ran ran = verify("good-rsa-sha256.tsr", OVER_DATA);
  // The loader is shared by the whole process, so it is put back before anything else runs;
  // otherwise later tests would fail for want of the library.
  tsp::set_crypto_loader(before);
  EXPECT_EQ(ran.code, 1);
  EXPECT_EQ(ran.out, "FAIL TIMESTAMP_NO_CRYPTO: " + std::string(tsp::NO_CRYPTO_REASON) + "\n");
}

TEST(SealVerifyTimestamp, TheBuiltProgramAnswersTheSame) {
  // Each path is quoted for the shell, and error output joins the pipe, so the exact comparison at
  // the end also shows that the program printed nothing there.
  const std::string command = std::string(SEAL_PROGRAM) + " verify-timestamp '" + at("good-ec-sha384.tsr") +
                              "' --roots '" + at("roots.pem") + "' --file '" + at("data.txt") + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // Called once the pipe has been read to its end; the value is a wait status that has to be taken
  // apart before it gives an exit code.
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, expected_line("good-ec-sha384.tsr") + "\n");
}

}  // namespace
}  // namespace seal::testing
