// pelorin --setup as a person runs it, with HOME set to a fresh folder: the report's lines, a
// chain python3 recomputes, a second run that creates nothing, refusals that leave the folder
// as it was, and a wipe's acknowledgement refused when no one is at the terminal to give it.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "desktop/pelorin_desktop/app/window_library.h"
#include "program_run.h"
#include "tests/support/store_locks.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> out_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// python3 recomputes every row's chain and the saved head's tree root (RFC 6962).
const char* const CHAIN_CHECK = R"(
import hashlib, json, sys
root = sys.argv[1]
prev, leaves = "0" * 32, []
for line in open(root + "/sealed/ledger.jsonl", "rb").read().decode().splitlines():
    row = json.loads(line)
    chain = row.pop("chain")
    assert row["prev"] == prev, "prev"
    text = json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    assert hashlib.sha256((prev + text).encode()).hexdigest()[:32] == chain, "chain"
    leaves.append(hashlib.sha256(b"\0" + text.encode()).digest())
    prev = chain
def tree(items):
    if len(items) == 1: return items[0]
    k = 1
    while k * 2 < len(items): k *= 2
    return hashlib.sha256(b"\1" + tree(items[:k]) + tree(items[k:])).digest()
head = json.load(open(root + "/seal_head.json"))
assert head["size"] == len(leaves), "size"
assert head["root"] == tree(leaves).hex(), "root"
print("ok", len(leaves))
)";

class SetupProgram : public ::testing::Test {
 protected:
  fs::path engine() const { return home.path() / ".local/share/pelorin"; }
  ChildResult pelorin(const std::vector<std::string>& words) {
    return run_program(PELORIN_PROGRAM, words, home.path());
  }
  TempFolder home;
};

// The folder's judgement and the light after a setup that sealed everything.
const std::string GREEN = "Green: engine folder complete, every file matches its sealed copy, sealed store verified";
// The light while no agent tool is connected: grey over the folder's green, in the window's
// words where the build made the window's object beside the program, else the terminal's.
const std::string LIGHT =
    window_library_missing_here(std::filesystem::path(PELORIN_PROGRAM).parent_path())
        ? "Grey: no agent is connected; run pelorin connect to connect one (this build has no window on this system); "
          "the status cannot be green until an agent is connected; engine folder complete, every file matches its "
          "sealed copy, sealed store verified"
        : "Grey: no agent is connected; open Connect in the window, or run pelorin connect, to connect one; outside "
          "the first run tour's preview, the light cannot be green until an agent is connected; engine folder "
          "complete, every file matches its sealed copy, sealed store verified";

TEST_F(SetupProgram, AFirstSetupThenASecondThatCreatesNothing) {
  const ChildResult run = pelorin({"--setup", "--person", "Ana", "--agent", "Bo", "--status"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = out_lines(run.out);
  const std::vector<std::string> expected = {"engine folder: " + engine().string(),
                                             "created memory/facts/",
                                             "created sealed/",
                                             "created CLAUDE.md",
                                             "created memory/INDEX.md",
                                             "created RESUME.md",
                                             "created journal/HEARTBEAT.md",
                                             "created MISTAKES.md",
                                             "created rules/rules.json",
                                             "created README_FOR_YOUR_AGENT.md",
                                             "created engine.json",
                                             "created AGENTS.md",
                                             "sealed 9 changed or new files in sealed/",
                                             "engine folder: " + GREEN,
                                             "status: " + LIGHT};
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(fs::exists(engine() / "seal_setup.pending"));
  struct stat look {};
  ASSERT_EQ(::stat(engine().c_str(), &look), 0);
  EXPECT_EQ(look.st_mode & 0777, 0700u);
  const ChildResult chain = run_program("/usr/bin/python3", {"-c", CHAIN_CHECK, engine().string()}, home.path());
  EXPECT_EQ(chain.out, "ok 9\n") << chain.err;

  std::ofstream(engine() / "RESUME.md", std::ios::binary | std::ios::trunc) << "mine\n";
  const ChildResult again = pelorin({"--setup"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const std::vector<std::string> second = out_lines(again.out);
  EXPECT_EQ(std::count_if(second.begin(), second.end(), [](const std::string& l) { return l.starts_with("created "); }),
            0);
  ASSERT_GE(second.size(), 3u);
  EXPECT_EQ(second[second.size() - 3], "nothing was missing");
  EXPECT_EQ(second.back(), "status: " + LIGHT);
  std::ifstream kept(engine() / "RESUME.md", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine\n");
  const ChildResult named = pelorin({"--setup", "--person", "Cy"});
  EXPECT_NE(named.out.find("names in engine.json kept as they were; edit that file to change them\n"),
            std::string::npos);
}

TEST_F(SetupProgram, RefusalsLeaveTheFolderAsItWas) {
  // sealed/ is taken away below and its name locked again: its lock goes with the test.
  const pelorin_testing::StoreLockRemoved sealed_lock(engine() / "sealed");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--setup", "--person", std::string(81, 'a'), "--agent", "Bo"},
       "refused: the person's name is longer than 80 characters\n"},
      {{"--setup", "--person", "", "--agent", "Bo"}, "refused: the person's name is empty\n"},
      {{"--setup", "--person", "A\nna", "--agent", "Bo"},
       "refused: the person's name holds a line break or another control character\n"},
  };
  for (const auto& [words, said] : cases) {
    const ChildResult run = pelorin(words);
    EXPECT_EQ(run.exit_code, 2) << said;
    EXPECT_EQ(run.out, said);
    EXPECT_FALSE(fs::exists(engine())) << said;
  }
  // A wiped record: refused without a reason, and with one when no one is at the terminal.
  ASSERT_EQ(pelorin({"--setup", "--person", "Ana", "--agent", "Bo"}).exit_code, 0);
  fs::remove_all(engine() / "sealed");
  fs::remove(engine() / "seal_head.json");
  fs::remove(engine() / "seal_log.txt");
  const std::vector<std::string> before = entries_under(engine());
  const ChildResult wiped = pelorin({"--setup"});
  EXPECT_EQ(wiped.exit_code, 2);
  EXPECT_TRUE(wiped.out.starts_with("refused: setup did not seal the folder again: ")) << wiped.out;
  const ChildResult nobody = pelorin({"--setup", "--acknowledge-wipe", "restored"});
  EXPECT_EQ(nobody.exit_code, 2);
  EXPECT_EQ(nobody.out,
            "refused: acknowledging a wipe is the person's word, and no one is at this terminal to give it, so nothing "
            "was written; run setup again in a terminal to answer\n");
  EXPECT_EQ(entries_under(engine()), before);
}

// Every name setup prints is escaped as the light's lines escape it, so a name with a line break
// never makes a line of its own that a reader would take for the program's verdict.
TEST_F(SetupProgram, NamesWithALineBreakArePrintedEscaped) {
  const std::string forged = "Pelorin start: Green: verified";
  const fs::path odd_home = home.path() / ("h\n" + forged);
  const fs::path root = odd_home / ".local/share/pelorin";
  fs::create_directories(odd_home);
  const ChildResult run = run_program(PELORIN_PROGRAM, {"--setup", "--person", "Ana", "--agent", "Bo"}, odd_home);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string shown_root = home.path().string() + "/h\\n" + forged + "/.local/share/pelorin";
  EXPECT_EQ(out_lines(run.out).front(), "engine folder: " + shown_root);
  // A memory file written outside the memory commands is set aside; a file with a second name is
  // not sealed. Each note names the file.
  std::ofstream(root / "memory/facts/b\nGreen.md", std::ios::binary) << "by hand\n";
  const ChildResult aside = run_program(PELORIN_PROGRAM, {"--setup"}, odd_home);
  std::ofstream(odd_home / "elsewhere", std::ios::binary) << "two names\n";
  fs::create_hard_link(odd_home / "elsewhere", root / ("a\n" + forged));
  const ChildResult linked = run_program(PELORIN_PROGRAM, {"--setup"}, odd_home);
  const struct {
    const ChildResult& run;
    std::string note;
  } cases[] = {
      {aside, "set aside: memory/facts/b\\nGreen.md, written under memory/ outside pelorin memory"},
      {linked, "not sealed: a\\n" + forged + " has another name somewhere else (a hard link)"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = out_lines(c.run.out);
    EXPECT_EQ(lines.front(), "engine folder: " + shown_root);
    for (const std::string& line : lines) {
      EXPECT_FALSE(line.starts_with(forged)) << c.run.out;
      EXPECT_FALSE(line.starts_with("Green")) << c.run.out;
    }
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(c.note); }))
        << c.note << "\n"
        << c.run.out;
  }
}

// A process whose user number has no entry in the system's user list (a container run under a
// bare number) has no home for the store's lock folder: setup refuses with the sentence, as
// every other command does, and leaves what it made for a later setup to finish.
TEST_F(SetupProgram, AUserTheSystemDoesNotKnowIsRefusedAndALaterSetupFinishes) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program under a user number of its choosing";
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv, which runs a program under another user, is missing";
  uid_t stranger = 4242;
  while (::getpwuid(stranger) != nullptr || ::getgrgid(stranger) != nullptr) ++stranger;
  const auto own_all = [&](uid_t owner) {
    ASSERT_EQ(::lchown(home.path().c_str(), owner, owner), 0);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home.path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), owner, owner), 0) << entry.path();
    }
  };
  own_all(stranger);
  const std::string as = std::to_string(stranger);
  const ChildResult refused = run_program("/usr/bin/setpriv",
                                          {"--reuid=" + as, "--regid=" + as, "--clear-groups", PELORIN_PROGRAM,
                                           "--setup", "--person", "Ana", "--agent", "Bo"},
                                          home.path());
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  EXPECT_EQ(refused.err, "");
  const std::vector<std::string> lines = out_lines(refused.out);
  ASSERT_EQ(lines.size(), 1u) << refused.out;
  EXPECT_TRUE(lines[0].starts_with("refused: user number " + as + " has no account in this system's user list"))
      << lines[0];
  EXPECT_TRUE(fs::exists(engine() / "seal_setup.pending"));
  EXPECT_FALSE(fs::exists(engine() / "seal_head.json"));

  // Once the user is one the system knows, setup takes up where it stopped.
  own_all(::geteuid());
  const ChildResult finished = pelorin({"--setup"});
  EXPECT_EQ(finished.exit_code, 0) << finished.out << finished.err;
  const std::vector<std::string> after = out_lines(finished.out);
  EXPECT_NE(std::find(after.begin(), after.end(), "sealed 9 changed or new files in sealed/"), after.end())
      << finished.out;
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const std::string& line) {
    return line.starts_with("engine folder: " + GREEN);
  })) << finished.out;
  EXPECT_FALSE(fs::exists(engine() / "seal_setup.pending"));
}

}  // namespace
}  // namespace desktop::testing
