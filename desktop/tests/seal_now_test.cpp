// The program's own writes of engine files over a real engine store: the checked path, the
// whole live write, seal-now and its family, the instruction-file rule; and, as real
// processes, a seal that refuses or whose lock is not had in time leaving every live file
// byte for byte as it was.
#include "desktop/pelorin_desktop/seal_now/seal_now.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/seal_now/spine.h"
#include "desktop/pelorin_desktop/sealing/memory_door.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/store_check/checked_head.h"
#include "desktop/pelorin_desktop/walk/live_write.h"
#include "let_go_file.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// Gives the file's exact bytes. A file that is missing or cannot be opened gives an empty string,
// so tests that care about absence ask fs::exists as well.
std::string now_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Splits at newlines and drops them. A closing newline adds no empty last entry: "a\nb\n" gives
// two lines, so the size can be used as a count of rows or log lines.
std::vector<std::string> now_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// python3 appends one row whose chain follows the tip, as an outside writer could.
const char* const APPEND_CHAINED_ROW = R"(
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

// True if a temporary file of the live write, known by its name's ending, is left anywhere under
// the folder.
bool writing_left(const fs::path& folder) {
  for (const std::string& entry : entries_under(folder)) {
    if (entry.ends_with(std::string(LIVE_WRITING))) return true;
  }
  return false;
}

// Each test gets its own engine folder with a real store holding one row, setup's seal of
// RESUME.md at seq 0. The row counts and seq numbers expected below all start from that row. Tests
// call the functions directly through engine(), or run the helper program when they need a
// separate process, its exit code or its death.
class SealNow : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "sealed");
    put("engine.json", R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
    put("RESUME.md", "first\n");
    // The pending file stands only around the setup seal. It is removed straight afterwards, so
    // the tests meet an engine whose setup is over.
    put("seal_setup.pending", "");
    // The seal runs as a process of its own. If it fails, the fatal assertion ends SetUp and the
    // test body does not run.
    ASSERT_EQ(helper({"seal", root().string(), "RESUME.md", "--by", "setup", "--setup"}).exit_code, 0);
    fs::remove(root() / "seal_setup.pending");
  }
  fs::path root() const { return folder.path() / "engine"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  // Mutable because the const engine() fills it. It is first filled in the test body, after SetUp
  // has written engine.json, and the same Engine then serves every later call of that test.
  mutable std::optional<Engine> engine_;
  // Writes the live file directly, with no seal, as an edit by hand would. Older content is
  // replaced and missing folders are made.
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary) << bytes;
  }
  // Runs the test helper as a child process with its own home folder. The input carries the bytes
  // that seal-now is to write.
  ChildResult helper(std::vector<std::string> words, const std::string& input = "") {
    return run_program(DESKTOP_TEST_HELPER, words, home.path(), input);
  }
  // Reads the ledger afresh from disk on each call. A line that is not JSON makes the parse throw,
  // which fails the test.
  std::vector<nlohmann::json> rows() {
    std::vector<nlohmann::json> all;
    for (const std::string& line : now_lines(now_read(root() / "sealed/ledger.jsonl")))
      all.push_back(nlohmann::json::parse(line));
    return all;
  }
  // The number of rows in the saved head, or -1 when no head is saved, which can match no row
  // count.
  std::int64_t saved_size() {
    const std::optional<seal::Head> head = read_head(engine());
    return head ? head->size() : -1;
  }
  // The engine is a subfolder of this one, so a file that escaped through "../x" would still show
  // under folder. The home folder is kept apart so that what child processes leave there does not
  // disturb those listings.
  TempFolder folder;
  TempFolder home;
};

TEST_F(SealNow, PathsOutsideTheEngineFilesAreRefusedWithNothingWritten) {
  // Each path with the exact sentence that refuses it. The name a\b is shown with its backslash
  // doubled inside the quotes, so the C++ literal needs four.
  const struct {
    std::string rel;
    std::string sentence;
  } cases[] = {
      {"../x", "'../x' is not a path inside the engine folder"},
      {"a//b", "'a//b' is not a path inside the engine folder"},
      {"a\\b", "'a\\\\b' is not a path inside the engine folder"},
      {"c:x", "'c:x' is not a path inside the engine folder"},
      {"sealed/x", "sealed/x belongs to the app, not to the engine files"},
      {"jobs/x", "jobs/x belongs to the app, not to the engine files"},
      {"memory/x.md",
       "memory/x.md is under memory/, which is written only through its one write path (pelorin memory and the "
       "app's own memory writes)"},
  };
  // Listed from the parent of the engine folder, so that "../x" written beside the engine would be
  // noticed too.
  const std::vector<std::string> before = entries_under(folder.path());
  for (const auto& c : cases) {
    try {
      seal_now(engine(), c.rel, std::string("x\n"), "person");
      ADD_FAILURE() << c.rel << " was sealed";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.sentence);
    }
    // The good path comes first on purpose: one bad path must refuse the whole set before a.md is
    // written, which the listing after the loop confirms.
    std::vector<WriteItem> items = {{"a.md", "a\n"}, {c.rel, "x\n"}};
    EXPECT_THROW(seal_many(engine(), items, "agent", "0123456789ab"), Error) << c.rel;
  }
  // A name the store refuses as a note is refused before the live file is written.
  EXPECT_THROW(seal_now(engine(), "x.sealtmp", std::string("x\n"), "person"), std::exception);
  EXPECT_EQ(entries_under(folder.path()), before);
  // From outside: the same refusals, nothing written.
  for (const char* rel : {"../x", "sealed/x"}) {
    // A refusal in the helper process shows as exit code 2 and a sentence on its error output that
    // starts with "refused: ".
    const ChildResult run = helper({"seal-now", root().string(), rel, "--by", "person"}, "x\n");
    EXPECT_EQ(run.exit_code, 2) << rel;
    EXPECT_TRUE(run.err.starts_with("refused: ")) << run.err;
  }
  EXPECT_EQ(entries_under(folder.path()), before);
}

TEST_F(SealNow, ALinkAtTheTargetIsRefusedAndLeftAlone) {
  // Writing through the link would change RESUME.md, and renaming a new file over it would turn
  // the link into a plain file. The checks after each attempt look for both.
  fs::create_symlink("RESUME.md", root() / "link.md");
  EXPECT_THROW(seal_now(engine(), "link.md", std::string("new\n"), "person"), Error);
  EXPECT_TRUE(fs::is_symlink(root() / "link.md"));
  EXPECT_EQ(now_read(root() / "RESUME.md"), "first\n");
  // The live write on its own refuses the link by its name.
  try {
    // write_live is called without seal_now's path check in front of it, which shows that it has a
    // refusal of its own.
    write_live(root() / "link.md", "new\n");
    ADD_FAILURE() << "written through a link";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "link.md is a link, and a link is not followed");
  }
  EXPECT_TRUE(fs::is_symlink(root() / "link.md"));
  EXPECT_EQ(now_read(root() / "RESUME.md"), "first\n");
  EXPECT_FALSE(writing_left(root()));
}

TEST_F(SealNow, ALiveWriteThatFailsLeavesTheTargetAndNoTemporaryFile) {
  // A folder already stands at the target's name, so the write cannot take that name. It must
  // leave the folder in place and clean up whatever it had begun.
  fs::create_directories(root() / "dir.md");
  EXPECT_THROW(write_live(root() / "dir.md", "x"), Error);
  EXPECT_TRUE(fs::is_directory(root() / "dir.md"));
  EXPECT_FALSE(writing_left(root()));
  // A new file in a new folder: written whole, its folders made.
  write_live(root() / "deep/er/new.md", "new\n");
  EXPECT_EQ(now_read(root() / "deep/er/new.md"), "new\n");
  // Temporary files are often made readable by their owner alone, as mkstemp does. The finished
  // file must not end up with such a mode.
  EXPECT_EQ(fs::status(root() / "deep/er/new.md").permissions() & fs::perms::others_read, fs::perms::others_read);
  EXPECT_FALSE(writing_left(root()));
}

TEST_F(SealNow, WithBytesAndWithout) {
  // With bytes given, one call writes the live file, keeps the same bytes under sealed/notes and
  // returns the new row with the extra fields merged in.
  const SealAnswer given = seal_now(engine(), "RESUME.md", std::string("second\n"), "person", {{"note", "n"}});
  EXPECT_EQ(now_read(root() / "RESUME.md"), "second\n");
  EXPECT_EQ(now_read(root() / "sealed/notes/RESUME.md"), "second\n");
  EXPECT_EQ(given.row["by"], "person");
  EXPECT_EQ(given.row["note"], "n");
  // The write field ties together the rows of a seal of many files, so a single seal has none.
  EXPECT_FALSE(given.row.contains("write"));
  put("RESUME.md", "third\n");
  // Without bytes, what is on disk is sealed as it stands. This is the third row after setup's 0
  // and the seal above at 1, hence seq 2 and a saved head of 3 rows.
  const SealAnswer on_disk = seal_now(engine(), "RESUME.md", std::nullopt, "person");
  EXPECT_EQ(now_read(root() / "sealed/notes/RESUME.md"), "third\n");
  EXPECT_EQ(on_disk.row["seq"], 2);
  EXPECT_EQ(saved_size(), 3);
  try {
    seal_now(engine(), "gone.md", std::nullopt, "person");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "gone.md is not there to seal");
  }
  // Decided under the lock: written and sealed; no bytes decided refuses with nothing written.
  const SealAnswer decided = seal_now_decided(
      engine(), "INSTRUCTIONS.md", [] { return std::optional<std::string>("decided\n"); }, "setup");
  EXPECT_EQ(now_read(root() / "INSTRUCTIONS.md"), "decided\n");
  EXPECT_EQ(decided.row["by"], "setup");
  try {
    seal_now_decided(
        engine(), "AGENTS.md", [] { return std::optional<std::string>(); }, "setup");
    // Reaching this line means the call did not refuse. The empty optional stands for a decision
    // to write nothing, and it must end in an error, not in an empty file.
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "nothing was sealed: no bytes were decided for AGENTS.md");
  }
  EXPECT_FALSE(fs::exists(root() / "AGENTS.md"));
  // A second name for the same file makes it a hard link with two names, and sealing it is refused
  // even though its bytes could be read.
  fs::create_hard_link(root() / "RESUME.md", root() / "twin.md");
  EXPECT_THROW(seal_now(engine(), "twin.md", std::nullopt, "person"), Error);
  // Setup, "second", "third" and "decided" make four rows. The three refused calls added none.
  EXPECT_EQ(rows().size(), 4u);
  EXPECT_FALSE(writing_left(root()));
}

TEST_F(SealNow, SealedMissingAndAStoreThatDoesNotCheckOutRefuseFirst) {
  const std::string before = now_read(root() / "sealed/ledger.jsonl");
  // The added row continues the chain correctly, so the chain alone gives no sign of it. It is
  // found because the ledger is now longer than the saved head.
  run_program("/usr/bin/python3", {"-c", APPEND_CHAINED_ROW, root().string()}, home.path());
  try {
    seal_now(engine(), "RESUME.md", std::string("x\n"), "person");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "nothing was sealed, the sealed store does not check out: sealed/ledger.jsonl has 1 row after the head "
              "saved in seal_head.json, and no unfinished seal of the app accounts for them: they were added "
              "outside the app");
  }
  EXPECT_EQ(now_read(root() / "RESUME.md"), "first\n");
  TempFolder bare;
  // An engine folder without sealed/ in it. The seal must say so and must not create the store or
  // the live file.
  fs::create_directories(bare.path() / "e");
  try {
    Engine bare_engine(bare.path() / "e");
    seal_now(bare_engine, "a.md", std::string("x"), "person");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), SEALED_MISSING);
  }
  EXPECT_FALSE(fs::exists(bare.path() / "e/a.md"));
}

// A one-off check that passed notes the head it verified: a seal moments later is not made to
// verify the store again while that head is still the one saved, and it still refuses, with
// nothing written, a ledger that grew after the check; once the saved head moved (its own seal),
// the next seal checks the store in full again.
TEST_F(SealNow, AHeadCheckedJustNowSparesTheSealAVerifyButNotItsOwnChecks) {
  // Setup's seal ran in another process and nothing has noted a check here, so the head does not
  // count as checked yet.
  EXPECT_FALSE(saved_head_was_checked(engine()));
  // SetUp's seal saved a head, so the optional holds one and may be dereferenced.
  note_checked_head(engine(), *read_head(engine()));
  EXPECT_TRUE(saved_head_was_checked(engine()));
  TempFolder other;
  Engine other_engine(other.path());
  // The note belongs to the engine it was made for: an engine on another folder does not gain from
  // it.
  EXPECT_FALSE(saved_head_was_checked(other_engine));

  run_program("/usr/bin/python3", {"-c", APPEND_CHAINED_ROW, root().string()}, home.path());
  const std::string ledger = now_read(root() / "sealed/ledger.jsonl");
  try {
    seal_now(engine(), "RESUME.md", std::string("x\n"), "person");
    ADD_FAILURE();
  } catch (const Error& e) {
    // This sentence, with its two row counts, comes from the seal's own look at the saved head.
    // The full check would have said that the store does not check out, so the wording shows that
    // the full check was skipped.
    EXPECT_EQ(std::string(e.what()),
              "nothing was sealed: sealed/ledger.jsonl has 2 rows, not the head saved in seal_head.json (1 row); it "
              "changed outside the app");
  }
  EXPECT_EQ(now_read(root() / "RESUME.md"), "first\n");
  EXPECT_EQ(now_read(root() / "sealed/ledger.jsonl"), ledger);
}

TEST_F(SealNow, ANotedHeadStandsOnlyWhileItIsTheSavedOne) {
  note_checked_head(engine(), *read_head(engine()));
  // This seal moves the saved head from 1 row to 2. The noted head is then no longer the saved
  // one, and the note lapses without being cleared by the caller.
  seal_now(engine(), "RESUME.md", std::string("second\n"), "person");
  EXPECT_FALSE(saved_head_was_checked(engine()));
  // The next seal checks in full, and finds the row added outside with its own sentence.
  run_program("/usr/bin/python3", {"-c", APPEND_CHAINED_ROW, root().string()}, home.path());
  try {
    seal_now(engine(), "RESUME.md", std::string("third\n"), "person");
    ADD_FAILURE();
  } catch (const Error& e) {
    // The opening words are those of the full check, unlike in the test above, which shows that
    // the lapsed note spared nothing.
    EXPECT_TRUE(std::string(e.what()).starts_with(STORE_DOES_NOT_CHECK)) << e.what();
  }
  EXPECT_EQ(now_read(root() / "RESUME.md"), "second\n");
}

// The seal's own checks under the store's lock come before the live file is touched: an
// unfinished seal's marker, a row appended after the caller's check, a store lock held past a
// hook's wait. seal_now's and seal_many's given bytes are written only inside the seal.
TEST_F(SealNow, ASealThatRefusesLeavesEveryLiveFileAsItWas) {
  // a.md and b.md are the live files that must not change. new-a and new-b only hold the bytes
  // that seal-many is asked to write into them.
  put("a.md", "a0\n");
  put("b.md", "b0\n");
  put("new-a", "a1\n");
  put("new-b", "b1\n");
  const auto unchanged = [&](const std::string& why) {
    EXPECT_EQ(now_read(root() / "RESUME.md"), "first\n") << why;
    EXPECT_EQ(now_read(root() / "a.md"), "a0\n") << why;
    EXPECT_EQ(now_read(root() / "b.md"), "b0\n") << why;
    EXPECT_FALSE(writing_left(root())) << why;
  };
  // Tries seal-now and seal-many in the same state, each in its own process, then checks the live
  // files. The extra words are added to both commands.
  const auto both_refuse = [&](const std::string& why, const std::vector<std::string>& extra) {
    std::vector<std::string> now = {"seal-now", root().string(), "RESUME.md", "--by", "person"};
    now.insert(now.end(), extra.begin(), extra.end());
    const ChildResult one = helper(now, "x\n");
    EXPECT_EQ(one.exit_code, 2) << why << one.out;
    EXPECT_TRUE(one.err.starts_with("refused: ")) << why << one.err;
    // Each file is named as the live path, an equals sign and the file to take its bytes from.
    std::vector<std::string> many_words = {"seal-many",
                                           root().string(),
                                           "--by",
                                           "agent",
                                           "--note",
                                           "n",
                                           "a.md=" + (root() / "new-a").string(),
                                           "b.md=" + (root() / "new-b").string()};
    many_words.insert(many_words.end(), extra.begin(), extra.end());
    const ChildResult many = helper(many_words);
    EXPECT_EQ(many.exit_code, 2) << why << many.out;
    unchanged(why);
  };

  // The marker of an unfinished seal.
  const ChildResult killed = helper({"seal", root().string(), "RESUME.md", "--by", "watcher", "--kill-at", "marker"});
  ASSERT_EQ(killed.signal, SIGKILL);
  both_refuse("marker", {});
  // The marker is cleared so that the next refusal can only come from the lock.
  fs::remove(root() / "seal_pending.json");

  // The store's lock held past a hook's wait.
  const fs::path lock_file = seal::store_lock_path(root() / "sealed");
  const fs::path release = home.path() / "let-go";
  // helper() returns only when its process ends, and this process ends only after it lets go of
  // the lock. It therefore runs on another thread while the test goes on.
  std::future<ChildResult> holder = std::async(std::launch::async, [&] {
    return helper({"hold-store-lock", root().string(), "watcher", "120", release.string()});
  });
  // Declared after the future and so destroyed before it. The order matters if an assertion below
  // ends the test early, since the destructor of a future from std::async waits for its thread to
  // finish.
  LetGoFile let_go(release);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The child needs time to start and take the lock, so the test polls for a named holder for up
  // to 20 seconds. Going on earlier could let the seals succeed before the lock is held.
  while (!seal::read_holder(lock_file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(seal::read_holder(lock_file)) << "the holder never held the lock";
  // With --hook the commands give up after the hook's wait while the lock is still held.
  both_refuse("lock", {"--hook"});
  let_go.let_go();
  // Waits for the holder to end. Its output confirms that it really had the lock.
  EXPECT_EQ(holder.get().out, "held\n");

  // A chained row appended by another process.
  run_program("/usr/bin/python3", {"-c", APPEND_CHAINED_ROW, root().string()}, home.path());
  // This state comes last because the added row stays in the ledger and would make every later
  // seal refuse.
  both_refuse("appended", {});
}

TEST_F(SealNow, ManyFilesAsOneWrite) {
  put("a", "one\n");
  put("b", "two\n");
  put("c", "three\n");
  // Checks one successful run of three files against the ledger, the live files and the saved
  // head. first_seq is the number of rows before the run, which is also the index of its first new
  // row.
  const auto sealed_three = [&](const ChildResult& run, std::size_t first_seq) {
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> printed = now_lines(run.out);
    ASSERT_EQ(printed.size(), 3u);
    const std::vector<nlohmann::json> all = rows();
    ASSERT_EQ(all.size(), first_seq + 3);
    // The three rows share one write id of 12 hex digits. It is read from the first row and then
    // required of the others, since its value is not known beforehand.
    const std::string write = all[first_seq]["write"];
    EXPECT_TRUE(std::regex_match(write, std::regex("[0-9a-f]{12}"))) << write;
    const char* names[] = {"a.md", "b.md", "c.md"};
    const char* bytes[] = {"one\n", "two\n", "three\n"};
    for (std::size_t i = 0; i < 3; ++i) {
      const nlohmann::json& row = all[first_seq + i];
      EXPECT_EQ(nlohmann::json::parse(printed[i]), row);
      EXPECT_EQ(row["write"], write);
      // Parts count from 1, so the rows say "1 of 3", "2 of 3" and "3 of 3" in the order the files
      // were given.
      EXPECT_EQ(row["part"], std::to_string(i + 1) + " of 3");
      EXPECT_EQ(row["by"], "agent");
      EXPECT_EQ(row["note"], "n");
      EXPECT_EQ(row["path"], names[i]);
      EXPECT_EQ(now_read(root() / names[i]), bytes[i]);
    }
    EXPECT_EQ(saved_size(), static_cast<std::int64_t>(all.size()));
    // The marker of an unfinished seal must be gone once all three rows and the head are written.
    EXPECT_FALSE(fs::exists(root() / "seal_pending.json"));
  };
  const std::vector<std::string> words = {"seal-many",
                                          root().string(),
                                          "--by",
                                          "agent",
                                          "--note",
                                          "n",
                                          "a.md=" + (root() / "a").string(),
                                          "b.md=" + (root() / "b").string(),
                                          "c.md=" + (root() / "c").string()};
  const ChildResult first = helper(words);
  sealed_three(first, 1);
  EXPECT_EQ(first.err, "");
  // One line from setup's seal and one for each of the three files.
  EXPECT_EQ(now_lines(now_read(root() / "seal_log.txt")).size(), 4u);
  // A folder standing at seal_log.txt: every file is sealed all the same, the failure said once.
  fs::remove(root() / "seal_log.txt");
  fs::create_directories(root() / "seal_log.txt");
  put("a", "one more\n");
  put("b", "two more\n");
  put("c", "three more\n");
  const ChildResult blocked = helper(words);
  ASSERT_EQ(blocked.exit_code, 0) << blocked.err;
  // The exact match shows that the failure is said once, not once for each of the three files.
  EXPECT_EQ(blocked.err,
            "the seal log could not be appended: seal_log.txt is in the way: it is not a plain file; move it aside by "
            "hand\n");
  // Setup's row and two runs of three: the blocked log cost no row.
  EXPECT_EQ(rows().size(), 7u);
  EXPECT_EQ(saved_size(), 7);
  EXPECT_EQ(now_read(root() / "c.md"), "three more\n");
  // No items: no rows.
  EXPECT_TRUE(seal_many(engine(), {}, "agent", "0123456789ab").rows.empty());
}

// seal_many with the store checked by its caller (a fact operation's readiness) against seal_many
// checking it itself: the same rows and live files, and the same refusals with nothing written,
// of a path, of a missing sealed/, of an unfinished seal's marker and of a row appended outside
// the app, which the seal's own look at the saved head still finds.
TEST_F(SealNow, SealManyWhoseCallerCheckedTheStoreGivesTheSameAnswers) {
  // Both values go through the same steps, so the two ways can be compared case by case.
  const StoreCheckedBy checks[] = {StoreCheckedBy::seal_many, StoreCheckedBy::caller};
  for (const StoreCheckedBy check : checks) {
    const std::string why = check == StoreCheckedBy::seal_many ? "checked here" : "checked by the caller";
    const std::size_t before = rows().size();
    // The row count goes into the bytes, 1 in the first round and 3 in the second. Each round
    // therefore writes different content, and finding it in a.md proves that this round wrote it.
    const std::string turn = std::to_string(before);
    const SealedRows sealed = seal_many(engine(), {{"a.md", "a " + turn + "\n"}, {"b.md", "b " + turn + "\n"}}, "agent",
                                        "0123456789ab", {{"note", "n"}}, {}, check);
    const std::vector<nlohmann::json> all = rows();
    ASSERT_EQ(all.size(), before + 2) << why;
    ASSERT_EQ(sealed.rows.size(), 2u) << why;
    const char* names[] = {"a.md", "b.md"};
    for (std::size_t i = 0; i < 2; ++i) {
      const nlohmann::json& row = all[before + i];
      EXPECT_EQ(sealed.rows[i], row) << why;
      EXPECT_EQ(row["write"], "0123456789ab") << why;
      EXPECT_EQ(row["part"], std::to_string(i + 1) + " of 2") << why;
      EXPECT_EQ(row["by"], "agent") << why;
      EXPECT_EQ(row["note"], "n") << why;
      EXPECT_EQ(row["path"], names[i]) << why;
    }
    EXPECT_EQ(now_read(root() / "a.md"), "a " + turn + "\n") << why;
    EXPECT_EQ(saved_size(), static_cast<std::int64_t>(all.size())) << why;
  }

  // Gives the sentence of the refusal, or a text no refusal uses. The items replace the existing
  // a.md and would create c.md, so both an overwrite and a new file would be noticed.
  const auto refused = [&](StoreCheckedBy check, Engine& engine) -> std::string {
    try {
      seal_many(engine, {{"a.md", "refused\n"}, {"c.md", "refused\n"}}, "agent", "0123456789ab", {}, {}, check);
    } catch (const Error& e) {
      return e.what();
    }
    return "(not refused)";
  };
  // Taken after the two good rounds, as the state that every refusal below must leave behind.
  const std::string ledger = now_read(root() / "sealed/ledger.jsonl");
  const std::string a_before = now_read(root() / "a.md");
  const auto nothing_written = [&](const std::string& why) {
    EXPECT_EQ(now_read(root() / "sealed/ledger.jsonl"), ledger) << why;
    EXPECT_EQ(now_read(root() / "a.md"), a_before) << why;
    EXPECT_FALSE(fs::exists(root() / "c.md")) << why;
    EXPECT_FALSE(writing_left(root())) << why;
  };
  TempFolder bare;
  fs::create_directories(bare.path() / "e");
  for (const StoreCheckedBy check : checks) {
    // The bad path stands second, so a.md would already be overwritten if paths were checked one
    // at a time while writing.
    EXPECT_THROW(seal_many(engine(), {{"a.md", "x\n"}, {"../x", "x\n"}}, "agent", "0123456789ab", {}, {}, check),
                 Error);
    nothing_written("a path");
    Engine bare_engine(bare.path() / "e");
    EXPECT_EQ(refused(check, bare_engine), SEALED_MISSING);
    EXPECT_FALSE(fs::exists(bare.path() / "e/a.md"));
  }
  const ChildResult killed = helper({"seal", root().string(), "RESUME.md", "--by", "watcher", "--kill-at", "marker"});
  ASSERT_EQ(killed.signal, SIGKILL);
  // The same marker gives two sentences. seal_many's own check finds it first and says that the
  // store does not check out. When the caller has checked, the seal itself meets the marker and
  // answers MARKER_FIRST.
  EXPECT_TRUE(refused(StoreCheckedBy::seal_many, engine()).starts_with(STORE_DOES_NOT_CHECK));
  EXPECT_EQ(refused(StoreCheckedBy::caller, engine()), MARKER_FIRST);
  nothing_written("a marker");
  fs::remove(root() / "seal_pending.json");

  run_program("/usr/bin/python3", {"-c", APPEND_CHAINED_ROW, root().string()}, home.path());
  // Read again because the outside row changed the ledger. The refusals must leave this newer text
  // alone, added row included.
  const std::string appended = now_read(root() / "sealed/ledger.jsonl");
  EXPECT_TRUE(refused(StoreCheckedBy::seal_many, engine()).starts_with(STORE_DOES_NOT_CHECK));
  // The counts are worked out from disk: setup's row, two rounds of two and the added row make 6,
  // against 5 in the saved head.
  EXPECT_EQ(refused(StoreCheckedBy::caller, engine()),
            "nothing was sealed: sealed/ledger.jsonl has " + std::to_string(rows().size()) +
                " rows, not the head saved in seal_head.json (" + std::to_string(saved_size()) +
                " rows); it changed outside the app");
  EXPECT_EQ(now_read(root() / "sealed/ledger.jsonl"), appended);
  EXPECT_EQ(now_read(root() / "a.md"), a_before);
  EXPECT_FALSE(fs::exists(root() / "c.md"));
}

TEST_F(SealNow, AnApprovalCoversOnlyWhatThePersonSaw) {
  put("a.md", "seen\n");
  // These bytes differ from the ones hashed for b.md below, as if the file had been edited between
  // being shown and being approved.
  put("b.md", "changed after it was shown\n");
  put("c.md", "seen too\n");
  fs::remove(root() / "seal_log.txt");
  // A folder at the log's name makes the log fail, to show that an approval still goes through and
  // reports it in log_failure.
  fs::create_directories(root() / "seal_log.txt");
  std::vector<std::string> sealed;
  std::vector<std::string> moved;
  // Each item has a path, the fields to add to its row and the hash of what the person saw. c.md
  // has no hash, so there is nothing to compare and it is sealed as it stands.
  const std::vector<ApprovalItem> items = {
      {"a.md", {{"approved", true}}, seal::sha256_hex(std::string("seen\n"))},
      {"b.md", {{"approved", true}}, seal::sha256_hex(std::string("what was shown\n"))},
      {"c.md", {{"approved", true}, {"note", "I Approve"}}, std::nullopt},
  };
  // The last two arguments are filled by the call: the paths that were sealed, and those whose
  // bytes no longer match the hash. A mismatch skips that file and does not stop the others.
  const SealedRows out = seal_approved(engine(), items, "person", sealed, moved);
  EXPECT_EQ(sealed, (std::vector<std::string>{"a.md", "c.md"}));
  EXPECT_EQ(moved, (std::vector<std::string>{"b.md"}));
  ASSERT_EQ(out.rows.size(), 2u);
  EXPECT_EQ(out.rows[1]["note"], "I Approve");
  EXPECT_EQ(out.rows[0]["approved"], true);
  EXPECT_EQ(out.log_failure, "seal_log.txt is in the way: it is not a plain file; move it aside by hand");
  EXPECT_FALSE(fs::exists(root() / "sealed/notes/b.md"));
  EXPECT_EQ(now_read(root() / "b.md"), "changed after it was shown\n");
  // Setup's row and the two approvals. b.md added no row.
  EXPECT_EQ(saved_size(), 3);
  // A file not there refuses before any is sealed.
  sealed.clear();
  moved.clear();
  try {
    // b.md is there and has no hash to fail, so it could be sealed. The empty list afterwards
    // shows that every file is looked for before the first one is sealed.
    seal_approved(engine(), {{"b.md"}, {"gone.md"}}, "person", sealed, moved);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "gone.md is not there to seal");
  }
  EXPECT_TRUE(sealed.empty());
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(SealNow, TheInstructionFileRule) {
  // None of the instruction files exists yet, and that is no problem.
  EXPECT_EQ(spine_problem(engine()), std::nullopt);
  put("INSTRUCTIONS.md", "by hand\n");
  EXPECT_EQ(spine_problem(engine()), "INSTRUCTIONS.md appeared outside the sealed path");
  // Sealing the bytes already on disk as setup is enough to settle the file: INSTRUCTIONS.md is
  // missing from the problems listed below.
  seal_now(engine(), "INSTRUCTIONS.md", std::nullopt, "setup");
  // AGENTS.md sealed by the agent; CLAUDE.md approved by the person without a reason.
  put("AGENTS.md", "agent's\n");
  ASSERT_EQ(helper({"seal", root().string(), "AGENTS.md", "--by", "agent"}).exit_code, 0);
  // AGENTS.md already has a problem at this point, but it does not stop a seal of another
  // instruction file.
  seal_now(engine(), "CLAUDE.md", std::string("@AGENTS.md\n"), "person", {{"approved", true}});
  const std::string agents =
      "AGENTS.md was last sealed by agent, outside the sealed path; an edit to it needs your reason";
  const std::string claude =
      "CLAUDE.md was approved before an approval of it needed a reason; press I Approve and give the reason to keep "
      "it";
  // One sentence for each file with a problem, AGENTS.md before CLAUDE.md. spine_problem joins the
  // same sentences with a semicolon.
  EXPECT_EQ(spine_outside(engine()), (std::vector<std::string>{agents, claude}));
  EXPECT_EQ(spine_problem(engine()), agents + "; " + claude);
  const ChildResult refused = helper({"seal-now", root().string(), "AGENTS.md", "--by", "person"}, "x\n");
  EXPECT_EQ(refused.exit_code, 2);
  // Only the problem of the file being written is given, not CLAUDE.md's as well.
  EXPECT_EQ(refused.err, "refused: " + agents + "\n");
  EXPECT_EQ(now_read(root() / "AGENTS.md"), "agent's\n");

  // The person's reason: folded, at most 1000 characters after folding.
  const std::string long_reason = " " + std::string(500, 'x') + " \t\n " + std::string(500, 'y') + "  ";
  try {
    spine_edit(engine(), "AGENTS.md", std::string("mine\n"), long_reason);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "the reason is longer than 1000 characters");
  }
  // 1000 characters after folding, more than 1000 bytes.
  std::string accents;
  for (int i = 0; i < 500; ++i) accents += "\u00e9";
  // 499 + 1 + 500 is exactly 1000 characters, but each accented letter takes two bytes in UTF-8,
  // making 1500 bytes. A limit counted in bytes would wrongly refuse it.
  const std::string fits = std::string(499, 'x') + " \n\t " + accents;
  const SealAnswer edited = spine_edit(engine(), "AGENTS.md", std::string("mine\n"), fits);
  // The folded reason is kept in a field of its own and repeated in the note after the file's
  // name.
  EXPECT_EQ(edited.row[SPINE_REASON], std::string(499, 'x') + " " + accents);
  EXPECT_EQ(edited.row["note"], "edited AGENTS.md: " + std::string(499, 'x') + " " + accents);
  EXPECT_EQ(edited.row["by"], "person");
  EXPECT_EQ(now_read(root() / "AGENTS.md"), "mine\n");
  // Without bytes: the person's approval of what is on disk, with a reason.
  spine_edit(engine(), "CLAUDE.md", std::nullopt, "I looked");
  // Both files now have a last row by the person with a reason, so neither is listed any more.
  EXPECT_EQ(spine_problem(engine()), std::nullopt);

  // A reason of whitespace alone folds to nothing, and one that is not UTF-8 is treated the same
  // way: both get the sentence for a missing reason.
  const struct {
    std::string rel, reason, sentence;
  } refusals[] = {
      {"RESUME.md", "why", "RESUME.md is not the agent's instruction file"},
      {"AGENTS.md", " \t\n", "an edit to AGENTS.md needs a reason; nothing was sealed"},
      {"AGENTS.md", "\xff", "an edit to AGENTS.md needs a reason; nothing was sealed"},
  };
  for (const auto& c : refusals) {
    try {
      spine_edit(engine(), c.rel, std::string("z\n"), c.reason);
      ADD_FAILURE() << c.sentence;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.sentence);
    }
  }

  // A removal, then the file back by hand; a trusted row that is not setup's or the person's.
  fs::remove(root() / "INSTRUCTIONS.md");
  // The file is deleted first and its removal sealed after. With no file there and a removal as
  // its last row, the rule is content.
  seal_removal(engine(), "INSTRUCTIONS.md", "person", "not wanted");
  EXPECT_EQ(spine_problem(engine()), std::nullopt);
  put("INSTRUCTIONS.md", "back\n");
  EXPECT_EQ(spine_problem(engine()), "INSTRUCTIONS.md came back outside the sealed path after its removal was sealed");
  // Puts one row through the ledger's own reader, so that the rule sees it in the form it has when
  // read from disk.
  const auto trusted = [](const nlohmann::json& row) { return spine_trusted(ledger_rows(row.dump())->front()); };
  EXPECT_FALSE(trusted({{"by", "watcher"}, {"finished", "seal_pending.json"}}));
  EXPECT_FALSE(trusted({{"by", "person"}, {"approved", true}}));
  // A reason counts only if it is text; a number in its place is as good as none.
  EXPECT_FALSE(trusted({{"by", "person"}, {"reason", 3}}));
  EXPECT_TRUE(trusted({{"by", "person"}, {"reason", "x"}}));
  // Setup's rows need no reason, unlike the person's.
  EXPECT_TRUE(trusted({{"by", "setup"}}));
}

}  // namespace
}  // namespace desktop::testing
