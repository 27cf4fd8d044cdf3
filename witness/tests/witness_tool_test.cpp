// pelorin-witness-tool run as its keepers run it: the client_floor command's self-test and
// check, and the program's usage errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "program_child.h"
#include "witness/lib/contract/client_floor.h"
#include "witness/lib/contract/contract.h"
#include "witness/lib/keys/keys.h"

namespace witness::tool {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

// Gives each test its own temporary folder for input files and for the output caught from the
// tool. The random number and process id in its name keep parallel runs apart.
class WitnessTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("witness-tool-" + std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void put(const std::string& name, const std::string& bytes) { std::ofstream(dir_ / name, std::ios::binary) << bytes; }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the tool to its end with stdout and stderr sent to separate files, then reads both.
  // Keeping them apart matters, because refusals are expected on stdout and usage errors on
  // stderr. The files are removed so that the next run in the same test starts without them.
  Ran tool(std::vector<std::string> args) {
    const fs::path out = dir_ / ".out", err = dir_ / ".err";
    const int status = witness::testing::run_child(WITNESS_TOOL_PROGRAM, args, {out, err});
    Ran r{witness::testing::exit_code(status), slurp(out), slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  fs::path dir_;
};

TEST_F(WitnessTool, ClientFloorSelfTestPrintsEveryScenarioAndPass) {
  Ran r = tool({"client_floor", "self-test"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("  ok    a version below the floor is refused naming Client-Version\n")) << r.out;
  EXPECT_NE(r.out.find("  ok    a witness two rotations behind catches up in one read\nPASS\n"), std::string::npos);
  EXPECT_EQ(r.out.find("WRONG"), std::string::npos);
  // Counts newlines, the one after PASS included: 20 other lines plus the verdict make 21. Adding
  // or dropping a line in the self-test means changing this number too.
  std::size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 21u);
}

TEST_F(WitnessTool, ClientFloorCheckSaysWhatTheStatementSets) {
  const PrivateKey k1 = generate(), k2 = generate();
  const std::string k1_hex = to_hex(public_bytes(k1)), k2_hex = to_hex(public_bytes(k2));
  const std::string k1_id = key_id(public_bytes(k1));
  // Order carries meaning: the first key is the one in use and the second is the spare.
  put("keys.json", "{\"keys\": [\"" + k1_hex + "\", \"" + k2_hex + "\"]}\n");
  using client_floor::MakeFloor;
  put("none.json", contract::canonical(client_floor::make_statement(k1, 3, {0, 2, 0})));
  put("past.json", contract::canonical(client_floor::make_statement(
                       k1, 4, {0, 2, 0}, MakeFloor{{0, 1, 7}, "security", "2020-01-01T00:00:00Z"})));
  // The dates lie far in the past and far in the future, so the "not yet" in the expected output
  // does not depend on the day the test runs.
  put("later.json", contract::canonical(client_floor::make_statement(
                        k1, 5, {0, 2, 0}, MakeFloor{{0, 1, 8}, "hot_fix", "2999-01-01T00:00:00Z"})));

  const struct {
    const char* file;
    std::string floor;
  } cases[] = {{"none.json", "none"},
               {"past.json", "0.1.7 for security from 2020-01-01T00:00:00Z"},
               {"later.json", "0.1.8 for hot_fix from 2999-01-01T00:00:00Z, not yet"}};
  // The statements were made with seq 3, 4 and 5, and the expectation below counts along, so the
  // cases must stay in that order.
  int seq = 3;
  for (const auto& c : cases) {
    // The keys option is joined with an equals sign here and given as two words further down, so
    // both spellings are exercised.
    Ran r = tool({"client_floor", "check", "--statement", at(c.file), "--release-keys=" + at("keys.json")});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok: statement seq " + std::to_string(seq++) + ", generation 0, signed by the key in use " +
                         k1_id + ", newest 0.2.0, floor " + c.floor + "\n");
  }

  // A keys file naming the same key twice, and a statement signed by the spare.
  put("twice.json", "{\"keys\": [\"" + k1_hex + "\", \"" + k1_hex + "\"]}");
  Ran twice = tool({"client_floor", "check", "--statement", at("none.json"), "--release-keys", at("twice.json")});
  EXPECT_EQ(twice.code, 2);
  EXPECT_EQ(twice.out, "refused: field release-keys: the spare must be another key than the key in use\n");
  // k2 is listed in the keys file and its signature is genuine; it is refused for its role, since
  // an ordinary statement must come from the key in use.
  put("spare.json", contract::canonical(client_floor::make_statement(k2, 1, {0, 2, 0})));
  Ran spare = tool({"client_floor", "check", "--statement", at("spare.json"), "--release-keys", at("keys.json")});
  EXPECT_EQ(spare.code, 2);
  EXPECT_EQ(spare.out,
            "refused: field key_id: the statement is not signed by the release key in use; the spare only signs a "
            "retirement\n");
}

TEST_F(WitnessTool, UsageErrorsExitTwo) {
  // Covers no command, an unknown one, a missing subcommand, missing options and a surplus word.
  // The file x need not exist, because the absent release keys already make the call a usage
  // error.
  for (const std::vector<std::string>& words : {std::vector<std::string>{},
                                                {"fold-everything"},
                                                {"client_floor"},
                                                {"client_floor", "check"},
                                                {"client_floor", "check", "--statement", "x"},
                                                {"client_floor", "self-test", "extra"}}) {
    Ran r = tool(words);
    EXPECT_EQ(r.code, 2) << r.out;
    // A refused statement also exits with 2, so the empty stdout and the usage text on stderr are
    // what tell the two apart.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: pelorin-witness-tool"), std::string::npos) << r.err;
  }
  // Help that was asked for is a success, and its text goes to stdout.
  Ran help = tool({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("client_floor"), std::string::npos);
}

}  // namespace
}  // namespace witness::tool
