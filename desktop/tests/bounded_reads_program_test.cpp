// Every file a hook or a command reads is read within the bound its format allows: a file of a
// gigabyte at any of them (sparse, so the test writes nothing of it) is refused by its size,
// never read into memory, and the run answers as it does for a file it cannot read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// Runs the program with the input on its standard input and prints its exit code and its peak
// memory in kilobytes on a first line of its own, then its output.
const char* const PEAK = R"(
import resource, subprocess, sys
run = subprocess.run(sys.argv[2:], input=sys.argv[1].encode(), capture_output=True)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
sys.stdout.buffer.write(b"%d %d\n" % (run.returncode, peak) + run.stdout)
sys.stderr.buffer.write(run.stderr)
)";

const std::string BASH_LS = R"({"session_id":"s1","tool_name":"Bash","tool_input":{"command":"ls"}})";
const std::string WEB_FETCH = R"({"session_id":"s1","tool_name":"WebFetch","tool_input":{"url":"https://x.test"}})";

// A run's exit code, peak memory and output.
struct Measured {
  int code = -1;
  long peak_kb = 0;
  std::string out;
  std::string err;
};

class BoundedReads : public ::testing::Test {
 protected:
  fs::path engine() const { return home.path() / ".local/share/pelorin"; }

  Measured measured(const std::vector<std::string>& words, const std::string& input) {
    std::vector<std::string> args{"-c", PEAK, input, PELORIN_PROGRAM};
    args.insert(args.end(), words.begin(), words.end());
    const ChildResult run = run_program("/usr/bin/python3", args, home.path());
    Measured m;
    std::istringstream first(run.out.substr(0, run.out.find('\n')));
    first >> m.code >> m.peak_kb;
    m.out = run.out.substr(run.out.find('\n') + 1);
    m.err = run.err;
    return m;
  }

  TempFolder home;
};

TEST_F(BoundedReads, AGigabyteAtAnyFileARunReadsIsRefusedUnread) {
  ASSERT_EQ(run_program(PELORIN_PROGRAM, {"--setup", "--person", "Ana", "--agent", "Bo"}, home.path()).exit_code, 0);
  // One outside read and its session's end, so the outside-read log and its sealed copy are there
  // and the gate is open again.
  ASSERT_EQ(run_program(PELORIN_PROGRAM, {"outside-read", "--hook"}, home.path(), WEB_FETCH).exit_code, 0);
  const ChildResult end = run_program(PELORIN_PROGRAM, {"lifecycle", "end", "--hook"}, home.path(),
                                      R"({"session_id":"s1","hook_event_name":"SessionEnd","reason":"other"})");
  ASSERT_FALSE(fs::exists(engine() / "outside_read.json")) << end.out << end.err;

  const std::vector<std::string> check_hook = {"check-text", "--hook"};
  const std::vector<std::string> read_hook = {"outside-read", "--hook"};
  const std::vector<std::string> start_hook = {"lifecycle", "start", "--hook"};
  const struct {
    std::string rel;
    std::vector<std::string> words;
    std::string input;
    int code;
    std::string said;       // found in the run's output, standard output and error together
    std::string then = "";  // found in the file after the run, when given
  } cases[] = {
      // First, while the gate is open: a fact the agent adds then rebuilds the index.
      {"memory/INDEX.md",
       {"memory", "add", "--type", "person", "--rank", "2", "--source", "s", "--subject", "y", "--text", "t"},
       "",
       1,
       "REFUSED: memory/INDEX.md is larger than 67108864 bytes\n"},
      {"engine.json", check_hook, BASH_LS, 2, "Pelorin CANNOT CHECK: engine.json is larger than 1048576 bytes\n"},
      {"seal_head.json", check_hook, BASH_LS, 2, "seal_head.json is larger than 1048576 bytes"},
      // A note too large to read counts as one that cannot be read: the gate stays shut, and the
      // note is written again whole.
      {"outside_read.json", read_hook, WEB_FETCH, 0, "", "(the note cannot be read)"},
      {"memory/outside_reads.jsonl", read_hook, WEB_FETCH, 2,
       "Pelorin could not note that you read outside content: memory/outside_reads.jsonl cannot be read."},
      {"engine.json", {"--status"}, "", 1, "status: Red: engine.json is larger than 1048576 bytes\n"},
      {"seal_pending.json", {"--status"}, "", 1, "seal_pending.json is larger than 1048576 bytes"},
      {"MISTAKES.md",
       {"mistake", "add", "--what", "w", "--cause", "c", "--rule", "r", "--enforced-by", "e"},
       "",
       1,
       "REFUSED: MISTAKES.md is larger than 67108864 bytes\n"},
      {"RESUME.md", start_hook, "{}", 0, "RESUME.md is larger than 67108864 bytes"},
      {"jobs/lifecycle.json", start_hook, "{}", 0, ""},
      {"seal_log.txt", {"--status"}, "", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel + " " + ::testing::PrintToString(c.words));
    const fs::path path = engine() / c.rel;
    std::optional<std::string> kept;
    if (fs::exists(path)) {
      std::ifstream in(path, std::ios::binary);
      kept = std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::app).flush();
    fs::resize_file(path, std::uintmax_t{1} << 30);

    const Measured run = measured(c.words, c.input);
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
    // The run's own few tens of megabytes, never the gigabyte.
    EXPECT_LT(run.peak_kb, 300 * 1024);
    if (!c.then.empty()) {
      EXPECT_LT(fs::file_size(path), 4096u);
      std::ifstream in(path, std::ios::binary);
      EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find(c.then), std::string::npos);
    }

    if (kept) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << *kept;
    } else {
      fs::remove(path);
    }
  }
}

}  // namespace
}  // namespace desktop::testing
