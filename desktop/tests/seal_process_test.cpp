// Sealing as other processes see it: desktop-test-helper's seal, remove and store-problem run
// as real processes over a real engine store, stopped by SIGKILL after each step and at
// writes in between, then finished as the next pass would; several sealers at once.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/sealing/pending_finish.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string rather than an error, so a
// caller that needs the file to be there has to check for it separately.
std::string process_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A newline at the end of the text adds no empty last line, so "a\nb\n" gives two lines and an
// empty text gives none. A last line without its newline still counts as one.
std::vector<std::string> process_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// python3 recomputes every row's chain and the RFC 6962 root over the rows, and compares the
// root with seal_head.json's: "ok <rows>" or what differs.
const char* const CHECK_CHAIN = R"(
import hashlib, json, sys
root = sys.argv[1]
rows = [json.loads(l) for l in open(root + "/sealed/ledger.jsonl", "rb").read().splitlines()]
prev = "0" * 32
leaves = []
for row in rows:
    rest = {k: v for k, v in row.items() if k != "chain"}
    text = json.dumps(rest, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()
    if row["prev"] != prev or hashlib.sha256(prev.encode() + text).hexdigest()[:32] != row["chain"]:
        print("bad chain at", row["seq"]); sys.exit(0)
    prev = row["chain"]
    leaves.append(hashlib.sha256(b"\x00" + text).digest())
def tree(ls):
    if len(ls) == 1: return ls[0]
    k = 1
    while k * 2 < len(ls): k *= 2
    return hashlib.sha256(b"\x01" + tree(ls[:k]) + tree(ls[k:])).digest()
head = open(root + "/seal_head.json").read()
want = '{"v": 1, "size": %d, "root": "%s"}\n' % (len(rows), tree(leaves).hex())
print("ok %d" % len(rows) if head == want else "head differs: " + head)
)";

// python3 appends one row whose chain follows the tip, as an outside writer could.
const char* const APPEND_ROW = R"(
import hashlib, json, sys
path = sys.argv[1] + "/sealed/ledger.jsonl"
tip = json.loads(open(path, "rb").read().splitlines()[-1])
open(sys.argv[1] + "/sealed/notes/x.txt", "wb").close()
row = {"by": "stranger", "path": "x.txt", "prev": tip["chain"], "seq": tip["seq"] + 1,
       "sha256": hashlib.sha256(b"").hexdigest(), "size": 0, "ts": "2030-01-01T00:00:00.000000Z"}
text = json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
row["chain"] = hashlib.sha256((row["prev"] + text).encode()).hexdigest()[:32]
open(path, "ab").write((json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False) + "\n").encode())
)";

// Each test gets its own temporary folder with a small engine store in it. The helper program
// changes that store from a process of its own, and the test then judges the result by the files
// on disk, by what the helper printed, by python3's own arithmetic, or through an engine opened in
// this process.
class SealProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "sealed");
    fs::create_directories(home.path());
    put("engine.json", R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
    put("notes.txt", "hello\n");
  }
  fs::path root() const { return folder.path() / "engine"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    // Made late, so the engine opens the folder only after SetUp has written engine.json. Nothing
    // guards this first use against two threads at once, so call it from the test's own thread;
    // the sealer threads below use only root() and helper().
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  // Replaces the whole file if it is there already, and makes the folders above it first.
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary) << bytes;
  }
  ChildResult helper(std::vector<std::string> words) { return run_program(DESKTOP_TEST_HELPER, words, home.path()); }
  // Hands back standard output alone. A script that fails shows up as a text that does not match,
  // as the exit code and the error output are dropped here.
  std::string python(const char* script) {
    return run_program("/usr/bin/python3", {"-c", script, root().string()}, home.path()).out;
  }
  // The first row of the record, as setup's own first seal writes it.
  void first_seal() {
    // This file stands only around the one seal run with --setup. It is gone again before the test
    // goes on, so every later seal runs without either.
    put("seal_setup.pending", "");
    ASSERT_EQ(helper({"seal", root().string(), "notes.txt", "--by", "watcher", "--setup"}).exit_code, 0);
    fs::remove(root() / "seal_setup.pending");
  }
  // Counts lines of the ledger, one row to a line, without parsing them; no ledger counts as 0.
  std::size_t rows() { return process_lines(process_read(root() / "sealed/ledger.jsonl")).size(); }
  TempFolder folder;
  TempFolder home;
};

TEST_F(SealProcess, WhatASealLeavesOnDisk) {
  first_seal();
  EXPECT_EQ(python(CHECK_CHAIN), "ok 1\n");
  const nlohmann::json row = nlohmann::json::parse(process_lines(process_read(root() / "sealed/ledger.jsonl"))[0]);
  EXPECT_EQ(row["by"], "watcher");
  EXPECT_EQ(row["namespace"], "pelorin-0123456789abcdef");
  // The SHA-256 of the six bytes "hello\n", written out so that the row is held against a fixed
  // value and not against the program's own hashing. The log line below carries its first 16 hex
  // digits.
  EXPECT_EQ(row["sha256"], "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03");
  EXPECT_EQ(process_read(root() / "sealed/notes/notes.txt"), "hello\n");
  EXPECT_FALSE(fs::exists(root() / "seal_pending.json"));
  const std::vector<std::string> log = process_lines(process_read(root() / "seal_log.txt"));
  ASSERT_EQ(log.size(), 1u);
  // Only the end of the line is compared, so whatever the log puts before " sealed" is left
  // unchecked.
  EXPECT_TRUE(log[0].ends_with(" sealed notes.txt, row 0, 6 bytes, sha256 5891b5b522d5df08, by watcher")) << log[0];
  EXPECT_EQ(helper({"store-problem", root().string()}).out, "none\n");
  // Without setup, the same first seal in a set-up folder is refused.
  const std::vector<std::string> entries = entries_under(root());
  ASSERT_EQ(helper({"seal", root().string(), "memory/x.md", "--by", "agent"}).exit_code, 2);
  EXPECT_EQ(entries_under(root()), entries);
}

TEST_F(SealProcess, AStopAfterTheRowLeavesTheMarkerForTheNextPass) {
  first_seal();
  put("b.txt", "two\n");
  // The kill falls between the row and the head: the ledger already has b.txt's row while
  // seal_head.json still counts one row fewer. The marker is what tells this state from a row
  // added by someone else.
  const ChildResult killed = helper({"seal", root().string(), "b.txt", "--by", "watcher", "--kill-at", "row"});
  EXPECT_EQ(killed.signal, SIGKILL);
  ASSERT_TRUE(fs::exists(root() / "seal_pending.json"));
  EXPECT_EQ(helper({"store-problem", root().string()}).out,
            "the unfinished seal of b.txt in seal_pending.json wrote its row and stopped before saving the head; the "
            "app finishes it on its next pass\n");
  const std::string before = process_read(root() / "sealed/ledger.jsonl");
  // The marker holds up every seal, not just one of b.txt: this one is for another file and is
  // refused with exit code 2, and the ledger stays byte for byte as it was.
  const ChildResult refused = helper({"seal", root().string(), "notes.txt", "--by", "watcher"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err, "refused: seal_pending.json is there: an unfinished seal comes first\n");
  EXPECT_EQ(process_read(root() / "sealed/ledger.jsonl"), before);
}

TEST_F(SealProcess, RowsAddedOutsideTheApp) {
  first_seal();
  // The added row has the right seq, prev and chain, so the chain alone would not give it away.
  // What does is the count: the ledger has 2 rows, the saved head stands for 1, and there is no
  // marker to explain the difference.
  python(APPEND_ROW);
  EXPECT_EQ(helper({"store-problem", root().string()}).out,
            "sealed/ledger.jsonl has 1 row after the head saved in seal_head.json, and no unfinished seal of the app "
            "accounts for them: they were added outside the app\n");
  const ChildResult refused = helper({"seal", root().string(), "notes.txt", "--by", "watcher"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err,
            "refused: nothing was sealed: sealed/ledger.jsonl has 2 rows, not the head saved in seal_head.json (1 "
            "row); it changed outside the app\n");
}

TEST_F(SealProcess, ALogInTheWayIsSaidAfterAWholeSeal) {
  first_seal();
  fs::remove(root() / "seal_log.txt");
  // A folder under the log's name makes the append fail, whatever rights the test runs with.
  fs::create_directory(root() / "seal_log.txt");
  put("b.txt", "two\n");
  const ChildResult sealed = helper({"seal", root().string(), "b.txt", "--by", "watcher"});
  EXPECT_EQ(sealed.exit_code, 0);
  EXPECT_EQ(sealed.err,
            "the seal log could not be appended: seal_log.txt is in the way: it is not a plain file; move it aside by "
            "hand\n");
  // Rows count from 0, so the second seal has seq 1 while the head's size is 2. The failed log
  // line costs the seal nothing: exit code 0, the row and head written, the marker gone.
  EXPECT_EQ(nlohmann::json::parse(sealed.out)["seq"], 1);
  EXPECT_EQ(read_head(engine())->size(), 2);
  EXPECT_FALSE(fs::exists(root() / "seal_pending.json"));
  EXPECT_EQ(python(CHECK_CHAIN), "ok 2\n");
}

// Stopped by SIGKILL after each step and at random writes in between, then finished in this
// process as the next pass would: the record checks out and every seal told of is kept.
TEST_F(SealProcess, KilledAnywhereThenFinished) {
  first_seal();
  // All 17 stops, five by step and twelve by write, hit the same store one after another, so each
  // round starts from what the last one left after finishing. SIGKILL gives the process no chance
  // to clean up, but what it had already written stays.
  std::vector<std::vector<std::string>> stops;
  for (const char* step : {"marker", "copy", "row", "head", "unmark"}) stops.push_back({"--kill-at", step});
  // The fixed seed gives the same twelve write numbers, each from 1 to 14, on every run, so a
  // failure can be repeated.
  std::mt19937 random(20261017);
  for (int i = 0; i < 12; ++i) stops.push_back({"--kill-at-write", std::to_string(1 + random() % 14)});
  int n = 0;
  for (const std::vector<std::string>& stop : stops) {
    const std::string name = "f" + std::to_string(n++) + ".txt";
    put(name, name + " bytes\n");
    // n has already gone up by one here, so f0.txt is sealed by person, f1.txt by watcher, and so
    // on in turn.
    std::vector<std::string> words = {"seal", root().string(), name, "--by", n % 2 ? "person" : "watcher"};
    words.insert(words.end(), stop.begin(), stop.end());
    const ChildResult run = helper(words);
    // A write number past the seal's last write never comes up, and the seal then ends normally
    // with exit code 0.
    EXPECT_TRUE(run.signal == SIGKILL || run.exit_code == 0) << stop[1];
    std::vector<std::string> said;
    const Finished finished = finish_pending(engine(), &said);
    EXPECT_EQ(finished.problem, std::nullopt) << stop[1];
    EXPECT_FALSE(fs::exists(root() / "seal_pending.json")) << stop[1];
    EXPECT_EQ(store_problem(engine()), std::nullopt) << stop[1];
    // The expected count is read from the ledger itself, so this proves that the chain and the
    // head agree with the rows there, not that this round added one.
    EXPECT_EQ(python(CHECK_CHAIN), "ok " + std::to_string(rows()) + "\n") << stop[1];
    const nlohmann::json newest =
        nlohmann::json::parse(process_lines(process_read(root() / "sealed/ledger.jsonl")).back());
    // After an early stop the newest row may still be an earlier file's, and then there is no copy
    // of this round's file to compare.
    if (newest["path"] == name) {
      EXPECT_EQ(newest["sha256"], seal::sha256_hex(process_read(root() / "sealed/notes" / name))) << stop[1];
    }
  }
}

TEST_F(SealProcess, SealersOfOneFolderTakeTurns) {
  first_seal();
  std::vector<std::thread> sealers;
  std::vector<ChildResult> results(6);
  // The files are all written before any thread starts, so that only the seals run against each
  // other.
  for (int i = 0; i < 6; ++i) {
    put("s" + std::to_string(i) + ".txt", std::to_string(i));
  }
  for (int i = 0; i < 6; ++i) {
    // i is taken by value because the loop changes it while the threads run. Each thread writes
    // only its own element of results, which has its full size beforehand, so no lock is needed;
    // the results are read after the joins.
    sealers.emplace_back([&, i] {
      results[i] = helper({"seal", root().string(), "s" + std::to_string(i) + ".txt", "--by", "watcher"});
    });
  }
  for (std::thread& t : sealers) t.join();
  for (const ChildResult& r : results) EXPECT_EQ(r.exit_code, 0) << r.err;
  // The first seal and the six here make 7 rows in one unbroken chain, so no sealer was refused
  // and no two built on the same last row.
  EXPECT_EQ(python(CHECK_CHAIN), "ok 7\n");
  EXPECT_EQ(helper({"store-problem", root().string()}).out, "none\n");
}

}  // namespace
}  // namespace desktop::testing
