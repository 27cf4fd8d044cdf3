// pelorin --setup as a whole process, with HOME set to a fresh folder: a wipe's acknowledgement
// taken only from the person typing yes at a pseudo-terminal (script), and a first setup killed
// with SIGKILL at many moments, then run again: it finishes, the folder checks out, no
// temporary file is left and no file is sealed twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "program_run.h"
#include "seal/public/seal.h"

namespace desktop::setup_person_program_test {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Clock = std::chrono::steady_clock;

std::string bytes_at(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> lines_in(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a terminal's line ends
    lines.push_back(line);
  }
  return lines;
}

// Every entry under the folder with its bytes (empty for a folder).
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(entry.path(), folder).generic_string();
    found[rel] = entry.is_regular_file() ? bytes_at(entry.path()) : std::string();
  }
  return found;
}

std::vector<nlohmann::json> ledger_rows(Engine& engine) {
  std::vector<nlohmann::json> rows;
  std::stringstream in(bytes_at(engine.root() / "sealed/ledger.jsonl"));
  for (std::string line; std::getline(in, line);) rows.push_back(nlohmann::json::parse(line));
  return rows;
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

const std::string GREEN = "Green: engine folder complete, every file matches its sealed copy, sealed store verified";
const std::string PROMPT =
    "Start the sealed record again, with your reason sealed in its first row? Type yes to start it again: ";

fs::path engine_in(const TempFolder& home) { return home.path() / ".local/share/pelorin"; }

ChildResult setup_in(const TempFolder& home, const std::vector<std::string>& more = {}) {
  std::vector<std::string> words{"--setup"};
  words.insert(words.end(), more.begin(), more.end());
  return testing::run_program(PELORIN_PROGRAM, words, home.path());
}

// pelorin --setup at a pseudo-terminal, the answer typed in; the program's two streams come
// back together as the terminal showed them.
ChildResult setup_at_terminal(const TempFolder& home, const std::string& words, const std::string& answer) {
  std::string program = "'";
  for (const char c : std::string(PELORIN_PROGRAM)) program += c == '\'' ? std::string("'\\''") : std::string(1, c);
  program += "'";
  return testing::run_program("/usr/bin/script", {"-qec", program + " --setup " + words, "/dev/null"}, home.path(),
                              answer + "\n");
}

TEST(SetupPersonProgram, AWipeIsAcknowledgedOnlyByAYesTypedAtTheTerminal) {
  TempFolder home;
  const fs::path engine_root = engine_in(home);
  Engine engine(engine_root);
  ASSERT_EQ(setup_in(home, {"--person", "Ana", "--agent", "Bo"}).exit_code, 0);
  fs::remove_all(engine_root / "sealed");
  fs::remove(engine_root / "seal_head.json");
  fs::remove(engine_root / "seal_log.txt");
  const std::map<std::string, std::string> before = contents(engine.root());

  // Anything but yes at the terminal refuses with nothing written.
  for (const char* answer : {"no", "y", ""}) {
    const ChildResult refused = setup_at_terminal(home, "--acknowledge-wipe restored", answer);
    EXPECT_EQ(refused.exit_code, 2) << answer << "\n" << refused.out;
    EXPECT_NE(refused.out.find(PROMPT), std::string::npos) << refused.out;
    const std::vector<std::string> lines = lines_in(refused.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with("refused: the record was not started again; nothing was written"))
        << refused.out;
    EXPECT_EQ(contents(engine.root()), before) << answer;
  }

  // Standard input a pipe while standard output is the terminal: still no one at it.
  const ChildResult piped = testing::run_program(
      "/usr/bin/script",
      {"-qec", "echo yes | '" + std::string(PELORIN_PROGRAM) + "' --setup --acknowledge-wipe restored", "/dev/null"},
      home.path());
  EXPECT_EQ(piped.exit_code, 2) << piped.out;
  EXPECT_NE(piped.out.find("refused: acknowledging a wipe is the person's word, and no one is at this terminal to "
                           "give it, so nothing was written; run setup again in a terminal to answer"),
            std::string::npos)
      << piped.out;
  EXPECT_EQ(piped.out.find(PROMPT), std::string::npos) << piped.out;
  EXPECT_EQ(contents(engine.root()), before);

  const ChildResult taken = setup_at_terminal(home, "--acknowledge-wipe restored", "yes");
  EXPECT_EQ(taken.exit_code, 0) << taken.out;
  EXPECT_NE(taken.out.find(PROMPT), std::string::npos) << taken.out;
  const std::vector<nlohmann::json> rows = ledger_rows(engine);
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows[0].contains("after_wipe")) << rows[0].dump();
  EXPECT_EQ(rows[0].value("wipe_ack", ""), "restored") << rows[0].dump();
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_FALSE(rows[i].contains("wipe_ack")) << rows[i].dump();
  const std::vector<std::string> log = lines_in(bytes_at(engine_root / "seal_log.txt"));
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(
      log[0].ends_with(", the first row of the record started again after it was found wiped; acknowledged: restored"))
      << log[0];
  std::string folder_line;
  for (const std::string& line : lines_in(taken.out)) {
    if (line.starts_with("engine folder: Green")) folder_line = line;
  }
  EXPECT_TRUE(folder_line.starts_with("engine folder: " + GREEN + "; the record was started again on ")) << taken.out;
  EXPECT_TRUE(folder_line.ends_with(", after it was found wiped, which you acknowledged")) << folder_line;
  const ChildResult chain =
      testing::run_program("/usr/bin/python3", {"-c", CHAIN_CHECK, engine_root.string()}, home.path());
  EXPECT_EQ(chain.out, "ok " + std::to_string(rows.size()) + "\n") << chain.err;
}

bool temporary_name(const std::string& rel) {
  return rel.ends_with(".tmp") || rel.find(".pelorin-writing") != std::string::npos;
}

// The first setup killed at a random moment of its run, many times over: whatever it had done,
// the next setup finishes the folder green with every file sealed once.
TEST(SetupPersonProgram, AFirstSetupKilledAtAnyMomentIsFinishedByTheNext) {
  // How long a whole first setup takes here, so the kills fall across all of it.
  double whole = 0;
  {
    TempFolder timed;
    const auto began = Clock::now();
    ASSERT_EQ(setup_in(timed, {"--person", "Ana", "--agent", "Bo"}).exit_code, 0);
    whole = std::chrono::duration<double>(Clock::now() - began).count();
  }
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> moment(0.0, whole);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder home;
    const fs::path engine_root = engine_in(home);
    Engine engine(engine_root);
    const pid_t first =
        testing::start_program(PELORIN_PROGRAM, {"--setup", "--person", "Ana", "--agent", "Bo"}, home.path());
    ASSERT_GT(first, 0);
    const auto kill_at = Clock::now() + std::chrono::duration<double>(moment(random));
    int status = 0;
    bool ended = false;
    while (!(ended = ::waitpid(first, &status, WNOHANG) == first) && Clock::now() < kill_at)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    if (!ended) {
      ::kill(first, SIGKILL);
      ASSERT_EQ(::waitpid(first, &status, 0), first);
    }

    const ChildResult again = setup_in(home, {"--person", "Ana", "--agent", "Bo"});
    std::string folder_line;
    for (const std::string& line : lines_in(again.out)) {
      if (line.starts_with("engine folder: ") && !line.starts_with("engine folder: /")) folder_line = line;
    }
    // Green; after a cut before the first seal, with the note that the record was started again.
    const bool green = folder_line.starts_with("engine folder: " + GREEN);
    if (!green) {
      // Stopped after an instruction file's row: the next pass finishes that seal in the
      // watcher's name, claimed for setup, and the rule on instruction files never trusts a
      // finished row as its writer's own, so the person looks at it. Nothing else may be red.
      bool finished_for_setup = false;
      for (const char* spine : {"AGENTS.md", "CLAUDE.md"}) {
        if (folder_line !=
            "engine folder: Red: changed, and you have not approved it: " + std::string(spine) +
                " was last sealed by watcher, outside the sealed path; an edit to it needs your reason") {
          continue;
        }
        std::optional<nlohmann::json> newest;
        for (const nlohmann::json& row : ledger_rows(engine)) {
          if (row.value("path", "") == spine) newest = row;
        }
        finished_for_setup = newest && newest->value("finished", "") == "seal_pending.json" &&
                             newest->value("claimed_by", "") == "setup";
      }
      EXPECT_TRUE(finished_for_setup) << again.out << again.err;
    }
    EXPECT_EQ(again.exit_code, green ? 0 : 1) << again.out;
    EXPECT_FALSE(fs::exists(engine_root / "seal_setup.pending"));
    EXPECT_FALSE(fs::exists(engine_root / "seal_pending.json"));
    for (const auto& [rel, bytes] : contents(home.path())) EXPECT_FALSE(temporary_name(rel)) << rel;
    const ChildResult chain =
        testing::run_program("/usr/bin/python3", {"-c", CHAIN_CHECK, engine_root.string()}, home.path());
    EXPECT_TRUE(chain.out.starts_with("ok ")) << chain.err;
    EXPECT_EQ(store_problem(engine), std::nullopt);
    EXPECT_TRUE(seal::verify(seal::VerifyArgs{.against_pins = false}, engine_root / "sealed").empty());
    // Every file sealed once: one row of its own per path, or the row that finished a cut-off
    // seal of it (alone, or beside the cut seal's own row for the same bytes); each live file is
    // its copy.
    std::map<std::string, std::vector<nlohmann::json>> sealed;
    for (const nlohmann::json& row : ledger_rows(engine)) {
      if (row.contains("sha256")) sealed[row.value("path", "")].push_back(row);
    }
    for (const auto& [path, rows] : sealed) {
      std::size_t own = 0;
      for (const nlohmann::json& row : rows) {
        own += row.contains("finished") ? 0 : 1;
        EXPECT_EQ(row.value("sha256", ""), rows.front().value("sha256", "")) << path;
      }
      EXPECT_LE(own, 1u) << path;
      EXPECT_LE(rows.size() - own, 1u) << path;
      EXPECT_EQ(bytes_at(engine_root / "sealed/notes" / path), bytes_at(engine_root / path)) << path;
    }
    EXPECT_EQ(sealed.size(), 9u);
  }
}

// What a cut-off first setup's writes left under their temporary names is taken away by the
// setup that finishes the folder; a name of that shape for any other file is left alone.
TEST(SetupPersonProgram, TheNextSetupTakesAwayACutOffSetupsTemporaryFiles) {
  TempFolder home;
  const fs::path engine_root = engine_in(home);
  Engine engine(engine_root);
  fs::create_directories(engine_root / "memory");
  const auto put = [&](const std::string& rel, const std::string& bytes) {
    std::ofstream(engine_root / rel, std::ios::binary) << bytes;
  };
  put("seal_setup.pending", "first setup in progress\n");
  const std::vector<std::string> cut_off{"RESUME.md.0123456789abcdef.pelorin-writing",
                                         "memory/INDEX.md.fedcba9876543210.pelorin-writing",
                                         "engine.json.00000000000000aa.pelorin-writing"};
  const std::vector<std::string> others{"notes.md.0123456789abcdef.pelorin-writing",
                                        "RESUME.md.0123456789ABCDEF.pelorin-writing",
                                        "RESUME.md.0123456789abcde.pelorin-writing"};
  for (const std::string& rel : cut_off) put(rel, "# cut");
  for (const std::string& rel : others) put(rel, "mine\n");
  const ChildResult run = setup_in(home, {"--person", "Ana", "--agent", "Bo"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  for (const std::string& rel : cut_off) EXPECT_FALSE(fs::exists(engine_root / rel)) << rel;
  for (const std::string& rel : others) EXPECT_EQ(bytes_at(engine_root / rel), "mine\n") << rel;
  EXPECT_NE(bytes_at(engine_root / "RESUME.md"), "# cut");
}

}  // namespace
}  // namespace desktop::setup_person_program_test
