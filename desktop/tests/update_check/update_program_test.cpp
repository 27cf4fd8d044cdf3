// `pelorin check-update` run whole, in the tests' build of the program: it trusts the tests'
// release key and asks the loopback double, which takes a free port and hands its address over.
// The delivered program, which carries no release key, answers "not set up" instead (the
// program's own tests).
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/pelorin_desktop/platform/child_process.h"
#include "statement_double.h"
#include "statement_signing.h"

namespace desktop::update {
namespace {

namespace fs = std::filesystem;
using testing::statement_of;
using testing::StatementDouble;

// Runs the program as a child with an environment built from nothing, so settings of the machine
// running the tests cannot change the result. The child has its own process and needs the
// authority's certificate and the server's address handed over by name. The words come after
// check-update on its command line.
ChildResult check_update(const std::vector<std::string>& words, const fs::path& home, const StatementDouble& server) {
  ChildRun run;
  run.program = {PELORIN_UPDATE_TEST_PROGRAM, "check-update"};
  run.program.insert(run.program.end(), words.begin(), words.end());
  std::vector<std::string> environment{"HOME=" + home.string(),
                                       "SSL_CERT_FILE=" + testing::test_authority().ca().string(),
                                       "PELORIN_TEST_UPDATE_ADDRESS=" + server.address()};
  // These are passed on when set; getenv gives null for an unset name, which is then left out.
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  run.environment = environment;
  run.folder = home;
  run.time_limit = std::chrono::seconds(60);
  return run_child(run);
}

// Gives each test an empty home folder and a server of its own. The home is also the child's
// working folder, so a file written to either place is found at the end.
class UpdateProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pelorin-update-home-XXXXXX";
    // A fatal failure here skips the test body, but TearDown still runs. home is then still empty,
    // which is why TearDown checks it before removing anything.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home = pattern;
    server = std::make_unique<StatementDouble>();
    ASSERT_TRUE(server->listening()) << "no free port on the loopback";
  }
  void TearDown() override {
    server.reset();
    if (!home.empty()) {
      // The check writes nothing anywhere.
      EXPECT_TRUE(fs::is_empty(home));
      fs::remove_all(home);
    }
  }
  fs::path home;
  std::unique_ptr<StatementDouble> server;
};

// The whole output is compared, with its line end, and the error stream has to stay empty. The
// request count shows that one run of the program asks once.
TEST_F(UpdateProgram, NewerVersionIsToldWithItsDownloadAndExitsZero) {
  server->serve(statement_of("0.2.0", "https://example.org/pelorin-0.2.0").dump());
  const ChildResult run = check_update({}, home, *server);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out,
            "Pelorin 0.2.0 is out (you have 0.1.5). Download it from https://example.org/pelorin-0.2.0 and install it "
            "when you choose. Nothing was installed.\n");
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].user_agent, "Pelorin/0.1.5");
}

TEST_F(UpdateProgram, CurrentExitsZeroAndAnUntrustedStatementExitsOne) {
  server->serve(statement_of("0.1.5").dump());
  const ChildResult current = check_update({}, home, *server);
  EXPECT_EQ(current.exit_code, 0);
  EXPECT_EQ(current.out,
            "No version newer than 0.1.5 was announced (the statement was published 2026-10-31T10:00:00Z).\n");

  // The statement is newer and correctly signed, so its http download address is what makes it
  // untrusted. The explanation still goes to standard output; the exit code of 1 is what a script
  // can test.
  server->serve(statement_of("0.3.0", "http://example.org/pelorin").dump());
  const ChildResult untrusted = check_update({}, home, *server);
  EXPECT_EQ(untrusted.exit_code, 1);
  EXPECT_EQ(untrusted.out,
            "The update check could not be trusted: the statement's download address is not an https address. "
            "Nothing was installed.\n");
}

// A wrong argument has an exit code of its own, 2, apart from the 1 of an untrusted statement. The
// usage goes to the error stream, and the empty request log shows that the arguments are checked
// before the server is asked.
TEST_F(UpdateProgram, AnArgumentItDoesNotKnowGivesTheUsageAndAsksNothing) {
  const ChildResult run = check_update({"--now"}, home, *server);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.err.starts_with("usage: pelorin check-update [-h]\n")) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace desktop::update
