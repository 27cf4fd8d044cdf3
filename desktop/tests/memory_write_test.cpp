// Memory's one write path over a real engine store: the memory lock within one process and
// across processes, seal_memory's refusals, and the fact operations add, update, retire,
// confirm and drop with their rows, notes and write ids; writer processes at once.
#include "desktop/pelorin_desktop/memory/memory_write.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/locks/engine_lock_file.h"
#include "desktop/pelorin_desktop/memory/fact_ops.h"
#include "desktop/pelorin_desktop/memory/memory_index.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/outside_note.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "let_go_file.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using memory::FactAnswer;
using memory::GivenFields;
using memory::MemoryLock;

// Exercises writes to memory against a real store in a temporary folder, partly in process and
// partly through helper processes when exit codes, printed sentences or contention matter. Each
// test starts from two sealed rows, engine.json and the index, and judges an operation by its
// answer, the rows it added and the files on disk. The gate is shut by writing a note of a session
// that read outside content and opened by writing an empty note. The larger row counts expected
// below build on those two starting rows.
std::string mem_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Splits on line feeds; a last line without one still counts, and empty text gives no lines.
std::vector<std::string> mem_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// python3 recomputes every row's chain and compares the row count with seal_head.json's.
const char* const CHAIN_HOLDS = R"(
import hashlib, json, sys
root = sys.argv[1]
rows = [json.loads(l) for l in open(root + "/sealed/ledger.jsonl", "rb").read().splitlines()]
prev = "0" * 32
for row in rows:
    rest = {k: v for k, v in row.items() if k != "chain"}
    text = json.dumps(rest, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()
    if row["prev"] != prev or hashlib.sha256(prev.encode() + text).hexdigest()[:32] != row["chain"]:
        print("bad chain at", row["seq"]); sys.exit(0)
    prev = row["chain"]
print("ok %d %d" % (len(rows), json.load(open(root + "/seal_head.json"))["size"]))
)";

// The index in its empty state; the first fact added replaces the placeholder line.
const char* const STARTING_INDEX = "# Memory index\n\nByte cap: 8000 bytes.\n\n## Facts\n\n(none yet)\n";

// Holds one store per test and the helpers that write to it, read it back or catch its refusals.
// The helper program's home is a second temporary folder, apart from the engine folder.
class MemoryWriteTest : public ::testing::Test {
 protected:
  // Leaves exactly two rows in the ledger. If the helper's seal fails, the ASSERT stops here and
  // the test body is not run.
  void SetUp() override {
    fs::create_directories(root() / "sealed");
    put("engine.json", R"({"v": 1, "person": "P", "agent": "A", "namespace": "pelorin-0123456789abcdef"})");
    put("seal_setup.pending", "");
    ASSERT_EQ(helper({"seal", root().string(), "engine.json", "--by", "setup", "--setup"}).exit_code, 0);
    fs::remove(root() / "seal_setup.pending");
    // Required by seal_memory, and released when SetUp returns, so tests that start other
    // processes or threads do not find it held.
    const MemoryLock lock(engine());
    memory::seal_memory(engine(), {{"memory/INDEX.md", STARTING_INDEX}}, "setup", {.note = "the engine folder set up"});
  }
  fs::path root() const { return folder.path() / "engine"; }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  // Filled on the first call of engine(), which comes after SetUp has made the folder; mutable
  // because engine() is const.
  mutable std::optional<Engine> engine_;
  // Writes straight to disk and seals nothing, creating the parent folders as needed.
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary) << bytes;
  }
  ChildResult helper(std::vector<std::string> words) { return run_program(DESKTOP_TEST_HELPER, words, home.path()); }
  // Parses the ledger from disk on each call, so rows written by helper processes are seen too.
  std::vector<nlohmann::json> rows() {
    std::vector<nlohmann::json> all;
    for (const std::string& line : mem_lines(mem_read(root() / "sealed/ledger.jsonl")))
      all.push_back(nlohmann::json::parse(line));
    return all;
  }
  std::string index() { return mem_read(root() / "memory/INDEX.md"); }
  // A full set of valid fields. Without a name given, the file name comes from the subject:
  // "editor now" becomes editor-now.md.
  static GivenFields about(const std::string& subject) {
    return {{"type", "person"}, {"rank", "2"}, {"source", "P said so"}, {"subject", subject}, {"date", "2026-01-02"}};
  }
  // The gate shut by a session that read outside content.
  void read_outside() { memory::write_note(engine(), {{"s1", "", {"WebFetch"}, ""}}); }
  // Turns a refusal into its sentence for comparison. Only Error is caught, so another kind of
  // exception fails the test, and a call that goes through yields text that matches no expected
  // sentence.
  template <class F>
  std::string refusal(F&& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.what();
    }
    return "(not refused)";
  }
  TempFolder folder;
  TempFolder home;
};

TEST_F(MemoryWriteTest, TheLockIsReentrantPerThreadAndExclusiveAcrossThreads) {
  // The holder record lies outside the engine folder, which the check on entries under the root
  // confirms further down.
  const fs::path holder_file = engine_lock_holder_file(root() / "memory.lock");
  {
    const MemoryLock outer(engine());
    EXPECT_TRUE(memory::holds_memory_lock(engine()));
    {
      // The same thread: counts deeper, waits for nothing.
      const MemoryLock inner(engine(), 0.0);
      EXPECT_TRUE(memory::holds_memory_lock(engine()));
    }
    // The inner lock has been released by now; the outer one must still count as held, so release
    // has to go by depth.
    EXPECT_TRUE(memory::holds_memory_lock(engine()));
    // The store's first lock made the user's lock folder; the record lies there.
    EXPECT_TRUE(fs::exists(holder_file));
    // Another thread of this process waits like another process would.
    std::string sentence = std::async(std::launch::async, [&] {
                             try {
                               const MemoryLock other(engine(), 0.2);
                               return std::string("had it");
                             } catch (const EngineLockBusy& e) {
                               return std::string(e.what());
                             }
                           }).get();
    EXPECT_TRUE(
        std::regex_match(sentence, std::regex(R"(could not lock memory\.lock: .* held it for more than 0\.2 seconds)")))
        << sentence;
  }
  EXPECT_FALSE(memory::holds_memory_lock(engine()));
  EXPECT_FALSE(fs::exists(holder_file));
  // Nothing of the holder record lies in the engine folder.
  for (const std::string& entry : entries_under(root())) EXPECT_FALSE(entry.ends_with(".holder")) << entry;
  // The same attempt from a new thread now succeeds, which shows that the outer release really
  // freed the lock and did not just lower a count.
  const bool had = std::async(std::launch::async, [&] {
                     const MemoryLock other(engine(), 0.2);
                     return memory::holds_memory_lock(engine());
                   }).get();
  EXPECT_TRUE(had);
}

TEST_F(MemoryWriteTest, AnotherProcessHoldingTheLockIsNamed) {
  const fs::path release = home.path() / "let-go";
  // Started asynchronously because the helper ends only after the release file lets it go;
  // "watcher" is the holder that the refusal has to name.
  std::future<ChildResult> holder = std::async(std::launch::async, [&] {
    return helper({"hold-memory-lock", root().string(), "watcher", "120", release.string()});
  });
  // Declared after the future so that it is destroyed first; the future's destructor blocks until
  // the helper process has ended.
  LetGoFile let_go(release);
  const fs::path holder_file = engine_lock_holder_file(root() / "memory.lock");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The record file shows that the lock is held. Going on sooner could let the add below win the
  // lock and succeed.
  while (!fs::exists(holder_file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(holder_file));
  // With --hook the command gives up after 1.5 seconds; the next test runs it without the flag and
  // waits 30.
  const ChildResult add = helper({"fact", root().string(), "add", "--type", "person", "--rank", "2", "--source",
                                  "P said so", "--subject", "editor", "--text", "Uses vim.", "--hook"});
  EXPECT_EQ(add.exit_code, 1);
  EXPECT_TRUE(std::regex_match(add.out, std::regex("REFUSED: could not lock memory\\.lock: the Pelorin watcher "
                                                   "\\(process [0-9]+\\) held it for more than 1\\.5 seconds\n")))
      << add.out;
  let_go.let_go();
  // Collects the helper's end before checking that the refused add left no fact file behind.
  EXPECT_EQ(holder.get().out, "held\n");
  EXPECT_FALSE(fs::exists(root() / "memory/facts/editor.md"));
}

// A command's whole wait: the sentence names the holder and the 30 seconds.
TEST_F(MemoryWriteTest, ACommandWaitsItsThirtySeconds) {
  const fs::path release = home.path() / "let-go";
  std::future<ChildResult> holder = std::async(std::launch::async, [&] {
    return helper({"hold-memory-lock", root().string(), "watcher", "120", release.string()});
  });
  LetGoFile let_go(release);
  const fs::path holder_file = engine_lock_holder_file(root() / "memory.lock");
  // This limit covers only the helper's start. The command's own wait comes afterwards, so the
  // test takes more than 30 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(holder_file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(holder_file));
  const ChildResult add = helper({"fact", root().string(), "add", "--type", "person", "--rank", "2", "--source",
                                  "P said so", "--subject", "editor", "--text", "Uses vim."});
  EXPECT_EQ(add.exit_code, 1);
  EXPECT_TRUE(std::regex_match(add.out, std::regex("REFUSED: could not lock memory\\.lock: the Pelorin watcher "
                                                   "\\(process [0-9]+\\) held it for more than 30 seconds\n")))
      << add.out;
  let_go.let_go();
  EXPECT_EQ(holder.get().out, "held\n");
}

TEST_F(MemoryWriteTest, TheWritePathsRefusals) {
  // Compared again after all the refusals, to prove that none of them left a row.
  const std::size_t before = rows().size();
  // Has to run before the lock is taken below, since the missing lock is the very thing refused.
  EXPECT_EQ(refusal([&] {
              memory::seal_memory(engine(), {{"memory/a.md", "x"}}, "agent", {.note = "n"});
            }),
            "a write under memory/ is made only while holding the memory lock");
  const MemoryLock lock(engine());
  // One sentence for two cases: the agent giving bytes, and the person naming the file without
  // any. Being the person is not enough to get this file sealed as it stands.
  const std::string declined =
      "only the person declines a fact waiting for them, on the Memory page; memory/declined.jsonl as it stands on "
      "disk is never approved";
  // An item without bytes stands for the file as it is on disk. That is refused for the declined
  // log, and also as part of a write of several files, where each must bring its bytes.
  const struct {
    std::vector<memory::MemoryItem> items;
    std::string by;
    bool log;
    std::string sentence;
  } cases[] = {
      {{{"notes.md", "x"}}, "agent", false, "notes.md is not under memory/"},
      {{{"memory/a.md", "x"}}, "agent", true, "only memory/outside_reads.jsonl is written as the outside reads log"},
      {{{"memory/declined.jsonl", "{}\n"}}, "agent", false, declined},
      {{{"memory/declined.jsonl", std::nullopt}}, "person", false, declined},
      {{{"memory/a.md", "x"}, {"memory/b.md", std::nullopt}},
       "person",
       false,
       "a write of several files names the bytes of each"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { memory::seal_memory(engine(), c.items, c.by, {.note = "n", .log = c.log}); }), c.sentence);
  }
  // An empty list is no error: it answers with no rows and writes nothing.
  EXPECT_TRUE(memory::seal_memory(engine(), {}, "agent", {.note = "n"}).rows.empty());
  // While the gate is shut, the agent writes nothing but a new pending fact; the person may.
  read_outside();
  EXPECT_EQ(refusal([&] {
              memory::seal_memory(engine(), {{"memory/a.md", "x"}}, "agent", {.note = "n"});
            }),
            "this session read outside content (WebFetch), so nothing but a new fact waiting for the person is "
            "written to memory until the next session starts");
  EXPECT_EQ(rows().size(), before);
  EXPECT_FALSE(fs::exists(root() / "memory/a.md"));
  // The same write that the agent was just refused goes through for the person with the gate still
  // shut.
  memory::seal_memory(engine(), {{"memory/a.md", "x"}}, "person", {.note = "n"});
  EXPECT_EQ(rows().size(), before + 1);
  // A plain seal_memory call carries no write id. The fact operations do carry one, even when they
  // write a single row marked "1 of 1".
  EXPECT_FALSE(rows().back().contains("write"));
}

TEST_F(MemoryWriteTest, AddThenTheSameNameAgain) {
  const ChildResult first = helper({"fact", root().string(), "add", "--type", "person", "--rank", "2", "--source",
                                    "P said so", "--subject", "editor", "--text", "Uses vim."});
  EXPECT_EQ(first.out, "OK: added memory/facts/editor.md\n");
  EXPECT_EQ(first.exit_code, 0);
  std::vector<nlohmann::json> all = rows();
  // Two rows from SetUp, then the fact and the index.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2]["path"], "memory/facts/editor.md");
  EXPECT_EQ(all[3]["path"], "memory/INDEX.md");
  // The shared id ties the rows of one operation together, and the part tells the place of each.
  EXPECT_EQ(all[2]["write"], all[3]["write"]);
  EXPECT_TRUE(std::regex_match(all[2]["write"].get<std::string>(), std::regex("[0-9a-f]{12}")));
  EXPECT_EQ(all[2]["part"], "1 of 2");
  EXPECT_EQ(all[3]["part"], "2 of 2");
  EXPECT_EQ(all[3]["by"], "agent");
  EXPECT_EQ(all[3]["note"], "added memory/facts/editor.md");
  EXPECT_NE(index().find("- facts/editor.md"), std::string::npos) << index();
  // The first add took its name from the subject and this one gives the same name outright, so
  // both lead to the same file and the second is refused.
  const ChildResult again = helper({"fact", root().string(), "add", "--type", "person", "--rank", "2", "--source",
                                    "P said so", "--subject", "editor", "--text", "Uses vim.", "--name", "editor"});
  EXPECT_EQ(again.out, "REFUSED: memory/facts/editor.md is already there; use pelorin memory update to change it\n");
  EXPECT_EQ(again.exit_code, 1);
  // Anything standing at the name, a folder or a link, refuses with nothing written.
  fs::create_directories(root() / "memory/facts/folder.md");
  // The target is relative to the link's own folder, so the link leads to the existing editor.md.
  // The refusal is for the name being taken, whatever stands there.
  fs::create_symlink("editor.md", root() / "memory/facts/link.md");
  for (const char* name : {"folder", "link"}) {
    EXPECT_EQ(refusal([&] { memory::add(engine(), about(name), "Text.", std::string(name)); }),
              "memory/facts/" + std::string(name) + ".md is already there; use pelorin memory update to change it");
  }
  EXPECT_EQ(rows().size(), 4u);
  // The saved head must agree with the ledger: four rows, with nothing added by the refusals.
  EXPECT_EQ(read_head(engine())->size(), 4);
}

TEST_F(MemoryWriteTest, ASupersedeIsOneWriteOfThreeFiles) {
  memory::add(engine(), about("editor"), "Uses vim.");
  GivenFields newer = about("editor now");
  // Names the old fact without folder or extension; the answers and refusals spell out the full
  // path.
  newer["supersedes"] = "editor";
  const FactAnswer answer = memory::add(engine(), newer, "Uses helix.");
  EXPECT_EQ(answer.line, "OK: added memory/facts/editor-now.md, retiring memory/facts/editor.md");
  ASSERT_EQ(answer.rows.size(), 3u);
  const std::string write = answer.rows[0]["write"];
  const char* paths[] = {"memory/facts/editor-now.md", "memory/facts/editor.md", "memory/INDEX.md"};
  // The order is the new fact, then the retired one, then the index, with parts running from "1 of
  // 3" to "3 of 3". All three rows carry the same note and write id.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(answer.rows[i]["write"], write);
    EXPECT_EQ(answer.rows[i]["part"], std::to_string(i + 1) + " of 3");
    EXPECT_EQ(answer.rows[i]["path"], paths[i]);
    EXPECT_EQ(answer.rows[i]["note"], "added memory/facts/editor-now.md, retiring memory/facts/editor.md");
  }
  // Retiring rewrites the status line and keeps the file, so the old fact leaves the index but not
  // the disk.
  EXPECT_NE(mem_read(root() / "memory/facts/editor.md").find("\nstatus: retired\n"), std::string::npos);
  EXPECT_EQ(memory::listed_facts(index()), (std::set<std::string, std::less<>>{"memory/facts/editor-now.md"}));
  // Supersedes that cannot be taken.
  GivenFields gone = about("x");
  // Only a fact that is there and live can be superseded; the missing one and the retired one get
  // different sentences.
  gone["supersedes"] = "nothing";
  EXPECT_EQ(refusal([&] { memory::add(engine(), gone, "T."); }),
            "supersedes names memory/facts/nothing.md, which is not there");
  GivenFields old = about("y");
  old["supersedes"] = "editor";
  EXPECT_EQ(refusal([&] { memory::add(engine(), old, "T."); }),
            "supersedes names memory/facts/editor.md, which is retired, not live");
}

TEST_F(MemoryWriteTest, WhileTheGateIsShut) {
  memory::add(engine(), about("editor"), "Uses vim.");
  // Taken before the gate shuts, to show that a pending fact leaves the index byte for byte as it
  // was.
  const std::string index_before = index();
  const std::size_t before = rows().size();
  read_outside();
  GivenFields newer = about("editor now");
  newer["supersedes"] = "editor";
  const FactAnswer pending = memory::add(engine(), newer, "Uses helix.");
  EXPECT_EQ(pending.status, "pending");
  EXPECT_EQ(pending.line,
            "PENDING: memory/facts/editor-now.md waits for the person to confirm it on the Memory page, because this "
            "session read outside content (WebFetch)");
  // One row instead of three: retiring the old fact and rebuilding the index are put off until the
  // person confirms.
  ASSERT_EQ(pending.rows.size(), 1u);
  EXPECT_EQ(pending.rows[0]["part"], "1 of 1");
  EXPECT_EQ(pending.rows[0]["note"], "added memory/facts/editor-now.md, pending: the agent read outside content");
  EXPECT_EQ(rows().size(), before + 1);
  EXPECT_EQ(index(), index_before);
  EXPECT_NE(mem_read(root() / "memory/facts/editor.md").find("\nstatus: live\n"), std::string::npos);
  const std::string wait =
      "this session read outside content (WebFetch), so an update is refused until every session that read it has "
      "ended; add a new fact with supersedes instead, and the person confirms it on the Memory page";
  EXPECT_EQ(refusal([&] { memory::update(engine(), "editor", {{"rank", "1"}}); }), wait);
  std::string retire_wait = wait;
  // "an update" is nine characters long; swapping it leaves the rest of the sentence the same for
  // both operations.
  retire_wait.replace(retire_wait.find("an update"), 9, "a retire");
  EXPECT_EQ(refusal([&] { memory::retire(engine(), "editor"); }), retire_wait);

  // The person: a confirm with another hash, an upper-case one, then the right one.
  const std::string bytes = mem_read(root() / "memory/facts/editor-now.md");
  // The hash of the bytes now on disk stands for what the person was shown; confirm compares it
  // with the file before it acts.
  const std::string sha = seal::sha256_hex(bytes);
  std::string upper = sha;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF. The upper-case hash is then refused, so the comparison is exact.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string changed =
      "memory/facts/editor-now.md changed since the page showed it; look again before you confirm, decline or drop it";
  EXPECT_EQ(refusal([&] { memory::confirm(engine(), "editor-now", seal::sha256_hex(std::string("x"))); }), changed);
  EXPECT_EQ(refusal([&] { memory::confirm(engine(), "editor-now", upper); }), changed);
  // The outside note is still in place here, so the shut gate does not stop the person's confirm.
  // The retire and the index rebuild that were put off happen now, giving three rows.
  const FactAnswer confirmed = memory::confirm(engine(), "editor-now", sha);
  ASSERT_EQ(confirmed.rows.size(), 3u);
  EXPECT_EQ(confirmed.rows[0]["by"], "person");
  EXPECT_EQ(confirmed.rows[0]["note"], "confirmed memory/facts/editor-now.md, retiring memory/facts/editor.md");
  EXPECT_EQ(memory::listed_facts(index()), (std::set<std::string, std::less<>>{"memory/facts/editor-now.md"}));
  // The confirm rewrote the file, so the hash that was right a moment ago no longer matches and a
  // repeat is refused.
  EXPECT_EQ(refusal([&] { memory::confirm(engine(), "editor-now", sha); }), changed);
}

TEST_F(MemoryWriteTest, AConfirmWhoseSupersededFactWasRetiredMeanwhile) {
  memory::add(engine(), about("editor"), "Uses vim.");
  read_outside();
  GivenFields newer = about("editor now");
  newer["supersedes"] = "editor";
  memory::add(engine(), newer, "Uses helix.");
  // Opens the gate again; otherwise the agent's retire on the next line would be refused.
  memory::write_note(engine(), {});
  memory::retire(engine(), "editor");
  const std::string sha = seal::sha256_hex(mem_read(root() / "memory/facts/editor-now.md"));
  // The fact to be replaced has changed state since the pending one was written, so confirm has to
  // look at it again and cannot rely on the check made at the add.
  EXPECT_EQ(refusal([&] { memory::confirm(engine(), "editor-now", sha); }),
            "memory/facts/editor-now.md supersedes memory/facts/editor.md, which is no longer a live fact; drop it, "
            "or correct it first");
  // The same hash still fits because the refused confirm wrote nothing.
  const FactAnswer dropped = memory::drop(engine(), "editor-now", sha);
  EXPECT_EQ(dropped.status, "retired");
  // A pending fact is not listed in the index, so dropping it needs no index row.
  ASSERT_EQ(dropped.rows.size(), 1u);
  EXPECT_EQ(dropped.rows[0]["note"], "dropped memory/facts/editor-now.md, it was waiting for you");
  EXPECT_EQ(dropped.rows[0]["part"], "1 of 1");
  EXPECT_NE(mem_read(root() / "memory/facts/editor-now.md").find("\nstatus: retired\n"), std::string::npos);
}

TEST_F(MemoryWriteTest, UpdateAndRetire) {
  memory::add(engine(), about("editor"), "Uses vim.");
  const std::size_t before = rows().size();
  // The path form names the same fact as the bare "editor". The rank given equals the stored one,
  // so there is no row and no new write.
  const FactAnswer same = memory::update(engine(), "facts/editor.md", {{"rank", "2"}});
  EXPECT_EQ(same.line, "OK: memory/facts/editor.md is already as given; nothing changed");
  EXPECT_TRUE(same.rows.empty());
  EXPECT_EQ(rows().size(), before);
  // Giving the field at all is what is refused, even with no value, as the first of the two cases
  // shows.
  for (const GivenFields& given : {GivenFields{{"status", std::nullopt}}, GivenFields{{"supersedes", "x"}}}) {
    EXPECT_EQ(refusal([&] { memory::update(engine(), "editor", given); }),
              "an update does not change status or supersedes; use retire, or add with supersedes");
  }
  const FactAnswer updated = memory::update(engine(), "editor", {{"rank", "1"}}, std::string("Uses neovim."));
  EXPECT_EQ(updated.line, "OK: updated memory/facts/editor.md");
  // The index is part of the write because its line quotes the first line of the body, which has
  // changed.
  ASSERT_EQ(updated.rows.size(), 2u);
  EXPECT_EQ(updated.rows[1]["path"], "memory/INDEX.md");
  EXPECT_NE(index().find("Uses neovim."), std::string::npos) << index();
  EXPECT_EQ(refusal([&] { memory::update(engine(), "other", {}); }),
            "memory/facts/other.md is not there; use pelorin memory add for a new fact");
  const FactAnswer retired = memory::retire(engine(), "editor");
  EXPECT_EQ(retired.line, "OK: retired memory/facts/editor.md; it stays on disk");
  EXPECT_EQ(memory::listed_facts(index()).size(), 0u);
  EXPECT_EQ(refusal([&] { memory::retire(engine(), "editor"); }), "memory/facts/editor.md is retired, not live");
  // An update with nothing to change is refused as well, so the status is checked before the
  // question of whether anything differs.
  EXPECT_EQ(refusal([&] { memory::update(engine(), "editor", {}); }),
            "memory/facts/editor.md is retired; only a live fact is updated");
}

// Readiness is a fact operation's one check of the store: with a row appended outside the app,
// every operation is refused with its sentence before anything is written.
TEST_F(MemoryWriteTest, EveryFactOperationRefusesAStoreThatDoesNotCheckOut) {
  memory::add(engine(), about("editor"), "Uses vim.");
  // Shuts the gate so that the next add is left pending, which gives confirm and drop something to
  // work on.
  read_outside();
  const FactAnswer waiting = memory::add(engine(), about("shell"), "Uses zsh.");
  // The gate must be open for the checks below, or update and retire would be refused because of
  // the gate and not because of the store.
  memory::write_note(engine(), {});
  const std::string sha = seal::sha256_hex(mem_read(root() / waiting.path));
  // The row continues seq and prev from the tip and carries a correctly computed chain, so it is
  // not refused for a broken link. Only the ledger is written; seal_head.json still has the
  // earlier size.
  const char* const append_row = R"(
import hashlib, json, sys
path = sys.argv[1] + "/sealed/ledger.jsonl"
tip = json.loads(open(path, "rb").read().splitlines()[-1])
row = {"by": "stranger", "path": "x.txt", "prev": tip["chain"], "seq": tip["seq"] + 1,
       "sha256": hashlib.sha256(b"").hexdigest(), "size": 0, "ts": "2030-01-01T00:00:00.000000Z"}
text = json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
row["chain"] = hashlib.sha256((row["prev"] + text).encode()).hexdigest()[:32]
open(path, "ab").write((json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False) + "\n").encode())
)";
  ASSERT_EQ(run_program("/usr/bin/python3", {"-c", append_row, root().string()}, home.path()).exit_code, 0);
  // Maps each regular file's path, relative to the engine folder, to its bytes, so that a file
  // added, removed or changed shows up as a difference.
  const auto files = [&] {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
      if (entry.is_regular_file()) found[fs::relative(entry.path(), root()).generic_string()] = mem_read(entry.path());
    }
    return found;
  };
  // Taken after the row was appended, so it is the operations alone that are measured.
  const std::map<std::string, std::string> before = files();
  const struct {
    const char* what;
    std::function<void()> operation;
  } operations[] = {
      {"add", [&] { memory::add(engine(), about("pager"), "Uses less."); }},
      {"update",
       [&] {
         memory::update(engine(), "editor", {{"rank", "1"}});
       }},
      {"retire", [&] { memory::retire(engine(), "editor"); }},
      {"confirm", [&] { memory::confirm(engine(), waiting.path, sha); }},
      {"drop", [&] { memory::drop(engine(), waiting.path, sha); }},
  };
  for (const auto& [what, operation] : operations) {
    // The failure message calls the operation a second time, but gtest evaluates the streamed part
    // only when the check fails.
    EXPECT_TRUE(refusal(operation).starts_with("nothing was written, the sealed store does not check out: "))
        << what << ": " << refusal(operation);
    // Checked after each operation, so a stray write is blamed on the operation that made it.
    EXPECT_EQ(files(), before) << what;
  }
}

TEST_F(MemoryWriteTest, DroppingABrokenPendingFactChangesOnlyItsStatusLine) {
  // 30 February is no date, so the fact is not well formed. The extra spaces around "pending" test
  // that drop still finds the status line.
  const std::string broken =
      "---\ntype: person\ndate: 2026-02-30\nrank: 2\nsource: s\nsubject: odd\nstatus:  pending \n---\n\nBody.\n";
  {
    const MemoryLock lock(engine());
    // Sealing does not check the form of a fact, which is how a broken one can be put into the
    // store here.
    memory::seal_memory(engine(), {{"memory/facts/odd.md", broken}}, "person", {.note = "n"});
  }
  // A find result of 0 means that the message starts with this text; the detail inside the
  // brackets is left open.
  EXPECT_EQ(refusal([&] {
              memory::confirm(engine(), "odd", seal::sha256_hex(broken));
            }).find("memory/facts/odd.md is not a well formed fact ("),
            0u);
  // Works where confirm refused, so a broken fact can still be taken off the waiting list.
  memory::drop(engine(), "odd", seal::sha256_hex(broken));
  // The two spaces before the value stay and the one after it goes; the impossible date is left as
  // it was.
  EXPECT_EQ(mem_read(root() / "memory/facts/odd.md"),
            "---\ntype: person\ndate: 2026-02-30\nrank: 2\nsource: s\nsubject: odd\nstatus:  retired\n---\n\nBody.\n");
}

TEST(DroppedBytes, OnlyTheStatusLineAndTheBlankLinesAfterIt) {
  // In the second case the indent, the space before the colon and the tab after it stay, while the
  // trailing spaces and the two blank lines go. The line changed is the first whose value is
  // exactly "pending": an earlier "status: live" is passed over, and "pendingly" gives no result.
  const struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"status: pending\nx\n", "status: retired\nx\n"},
      {"a\n  status :\tpending  \n \n\t\nx", "a\n  status :\tretired\nx"},
      {"status: pending\r\n\r\nx\r\n", "status: retired\r\nx\r\n"},
      {"status: pending", "status: retired"},
      {"status: pending\n\n", "status: retired\n"},
      {"status: pendingly\n", std::nullopt},
      {"status: live\nstatus: pending\n", "status: live\nstatus: retired\n"},
      {"no status here\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(memory::dropped_bytes(c.in), c.out) << c.in;
}

TEST_F(MemoryWriteTest, WritersAtOnce) {
  std::vector<std::future<ChildResult>> runs;
  for (int i = 0; i < 20; ++i) {
    // Each run is a process of its own, so the memory lock is contended across processes and not
    // just between threads. All twenty must get their turn within the command's wait.
    runs.push_back(std::async(std::launch::async, [this, i] {
      return helper({"fact", root().string(), "add", "--type", "project", "--rank", "3", "--source", "s", "--subject",
                     "topic " + std::to_string(i), "--text", "Fact " + std::to_string(i) + "."});
    }));
  }
  for (auto& run : runs) {
    const ChildResult result = run.get();
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_TRUE(result.out.starts_with("OK: added memory/facts/topic-")) << result.out;
  }
  // Each add rebuilds the whole index, so a writer working from an old view would lose another's
  // line; twenty entries show that none did.
  EXPECT_EQ(memory::listed_facts(index()).size(), 20u);
  // Two rows from SetUp and two for each of the twenty adds make 42. The second number is the size
  // in seal_head.json, which has to agree.
  EXPECT_EQ(run_program("/usr/bin/python3", {"-c", CHAIN_HOLDS, root().string()}, home.path()).out, "ok 42 42\n");

  // Two writers of one subject: exactly one lands.
  std::vector<std::future<ChildResult>> pair;
  // The names differ, so the files would not collide; it is the shared subject that must stop the
  // second writer.
  for (const char* name : {"one", "two"}) {
    pair.push_back(std::async(std::launch::async, [this, name] {
      return helper({"fact", root().string(), "add", "--type", "project", "--rank", "3", "--source", "s", "--subject",
                     "shared", "--name", name, "--text", "T."});
    }));
  }
  int landed = 0;
  for (auto& run : pair) {
    const ChildResult result = run.get();
    // Either process may win. The loser must fail with the live fact sentence and not, for
    // example, with a busy lock.
    if (result.exit_code == 0) {
      ++landed;
    } else {
      EXPECT_TRUE(std::regex_search(result.out, std::regex("is already a live fact about 'shared'"))) << result.out;
    }
  }
  EXPECT_EQ(landed, 1);
}

}  // namespace
}  // namespace desktop::testing
