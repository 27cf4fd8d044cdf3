// Sealing one change and finishing an unfinished one, over a small ledger of the test's own
// behind the store interface: every step's files on disk, the refusals before anything is
// written, the seal log's failure answered beside a whole seal, and a stop after each step
// finished as its plan says.
#include "desktop/pelorin_desktop/sealing/one_seal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/words.h"
#include "desktop/pelorin_desktop/sealing/pending_finish.h"
#include "desktop/pelorin_desktop/sealing/saved_head.h"
#include "desktop/pelorin_desktop/sealing/seal_log.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/store/ledger_access.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, which lets the ledger below
// treat "not there yet" as "no rows".
std::string seal_read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Only text ended by a newline counts as a line: "a\nb" gives just "a". A row cut off partway
// through its write is therefore left out.
std::vector<std::string> seal_lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A ledger of JSON lines with a head of (lines, SHA-256 of the bytes): enough to show what the
// seal does around the store, which the seal library's own tests cover.
class TestLedger : public LedgerAccess {
 public:
  explicit TestLedger(fs::path root) : root_(std::move(root)) {}
  fs::path ledger() const { return root_ / "sealed/ledger.jsonl"; }
  // The count covers whole lines only, but the hash covers every byte, so a torn tail changes the
  // hash without changing the size. With no file the head is zero rows and the hash of no bytes.
  seal::Head head() override {
    const std::string bytes = seal_read_all(ledger());
    return seal::Head(static_cast<std::int64_t>(seal_lines_of(bytes).size()), seal::sha256_hex(bytes));
  }
  // Cuts the file back to just after its last newline: "a\nb" has that newline at 1, so two bytes
  // are kept. With no newline at all nothing is kept. The file is rewritten only when something
  // must go, so a missing ledger is not created here.
  void mend_tail() override {
    std::string bytes = seal_read_all(ledger());
    const std::size_t last = bytes.rfind('\n');
    const std::size_t keep = last == std::string::npos ? 0 : last + 1;
    if (keep != bytes.size()) std::ofstream(ledger(), std::ios::binary) << bytes.substr(0, keep);
  }
  std::optional<nlohmann::json> tip() override {
    const std::vector<nlohmann::json> all = rows();
    if (all.empty()) return std::nullopt;
    return all.back();
  }
  // Reads the file afresh on each call. A complete line that is not JSON throws from the parser.
  std::vector<nlohmann::json> rows() override {
    std::vector<nlohmann::json> all;
    for (const std::string& line : seal_lines_of(seal_read_all(ledger()))) all.push_back(nlohmann::json::parse(line));
    return all;
  }
  void put(const std::string& path, std::string_view bytes) override {
    const fs::path note = root_ / "sealed/notes" / path;
    fs::create_directories(note.parent_path());
    std::ofstream(note, std::ios::binary) << bytes;
  }
  // This ledger keeps no old versions, so a later put simply replaces the sealed copy.
  void keep_version_of(const std::string&) override {}
  nlohmann::json note_row(const std::string& path, std::string_view bytes, const nlohmann::json& extra) override {
    nlohmann::json row = {{"ts", now_ts()},
                          {"path", path},
                          {"sha256", seal::sha256_hex(bytes)},
                          {"size", static_cast<std::int64_t>(bytes.size())}};
    // The extra fields go in last, so one named like a standard field, such as size, would replace
    // it.
    for (const auto& [key, value] : extra.items()) row[key] = value;
    return row;
  }
  // The sequence number is the count of rows before this one, so the first row is 0. It must be
  // set before the chain, which is the first 32 hex digits of the hash of the row without its
  // chain field. Other fields changed after that would no longer match it.
  nlohmann::json append(const nlohmann::json& given) override {
    nlohmann::json row = given;
    row["seq"] = head().size();
    row["chain"] = seal::sha256_hex(row.dump()).substr(0, 32);
    fs::create_directories(ledger().parent_path());
    std::ofstream(ledger(), std::ios::binary | std::ios::app) << row.dump() << "\n";
    return row;
  }
  // A fixed time lets the tests compare whole seal log lines, timestamp included.
  std::string now_ts() override { return "2026-10-17T09:00:00.000000Z"; }
  // Nothing is held in memory between calls, so there is nothing to forget.
  void forget_kept() override {}
  // The store's own set-asides, under a hold of its lock.
  std::string set_aside_first_row(const seal::FirstRowCut& cut) override {
    // Set-asides use the real store on the same sealed folder, so the quarantine layout the tests
    // look at is the library's own. The hold has to live until the call returns.
    seal::Store store(root_ / "sealed");
    const seal::Store::Hold hold = store.locked();
    return store.set_aside_first_row(hold, cut);
  }
  void set_aside_leftover(const std::string& path) override {
    seal::Store store(root_ / "sealed");
    const seal::Store::Hold hold = store.locked();
    store.set_aside_leftover(hold, path);
  }

 private:
  fs::path root_;
};

// A stop of the process partway, as the tests make it.
struct Stopped {};

// Each test gets its own temporary folder and an engine whose write scope leads to the test
// ledger. The tests then judge a seal by the files it leaves, and use the scope counter to see
// whether the ledger was ever opened.
class OneSeal : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "sealed");
    use_test_ledger(engine());
  }
  // The engine's seals go through the test's own ledger.
  void use_test_ledger(Engine& on) {
    // A new ledger object is made for each scope, so rows and head pass from one seal to the next
    // only through the files, as they would between two runs of the app. The counter goes up
    // before the work starts, so a scope that ends in a throw is counted too.
    install_write_scope(on, [this](Engine& r, const std::function<void(LedgerAccess&)>& f) {
      ++scopes;
      TestLedger ledger(r.root());
      f(ledger);
    });
  }
  const fs::path& root() const { return folder.path(); }
  // The engine on that folder, made on first use.
  Engine& engine() const {
    // Built once and then reused, so what is installed on the engine in SetUp is still there in
    // the test body. The member is mutable because this accessor is const.
    if (!engine_) engine_.emplace(root());
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  void write_file(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary) << bytes;
  }
  // After a whole seal: the saved head covers every line, no marker, and the newest row's
  // sha256 is the sealed copy's.
  void expect_whole(const std::string& path) {
    // The ledger must hold at least one whole row, since the last line is read below. A missing
    // head ends this helper early, not the calling test.
    const std::vector<std::string> lines = seal_lines_of(seal_read_all(root() / "sealed/ledger.jsonl"));
    const std::optional<seal::Head> head = read_head(engine());
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), static_cast<std::int64_t>(lines.size()));
    EXPECT_FALSE(fs::exists(root() / "seal_pending.json"));
    const nlohmann::json newest = nlohmann::json::parse(lines.back());
    // A removal leaves no sealed copy to compare, so for such a row only the head and the marker
    // are checked.
    if (newest.value("kind", "") != "removed") {
      EXPECT_EQ(newest["sha256"], seal::sha256_hex(seal_read_all(root() / "sealed/notes" / path)));
    }
  }
  std::string ledger_bytes() { return seal_read_all(root() / "sealed/ledger.jsonl"); }

  TempFolder folder;
  int scopes = 0;
};

TEST_F(OneSeal, AFirstSealInAFolderNeverSetUp) {
  const SealAnswer answer = seal_file(engine(), "notes.txt", "hello\n", "watcher");
  EXPECT_EQ(answer.log_failure, std::nullopt);
  EXPECT_EQ(answer.row["by"], "watcher");
  EXPECT_EQ(answer.row["size"], 6);
  // Nothing in this new folder hints at an earlier record, so its first row carries no remark
  // about a wipe.
  EXPECT_FALSE(answer.row.contains("after_wipe"));
  EXPECT_EQ(seal_read_all(root() / "sealed/notes/notes.txt"), "hello\n");
  expect_whole("notes.txt");
  // The log shows the first 16 hex digits of the hash, and the six bytes include the newline.
  EXPECT_EQ(seal_read_all(root() / "seal_log.txt"),
            "2026-10-17T09:00:00.000000Z sealed notes.txt, row 0, 6 bytes, sha256 5891b5b522d5df08, by watcher\n");
  // A second seal goes on from the saved head; the path is cleaned first.
  seal_file(engine(), "./a//b.txt", "x", "agent", {.extra = {{"note", "because"}}});
  expect_whole("a/b.txt");
  // The sealed copy lies under the cleaned path a/b.txt, but the log line keeps the path as the
  // caller gave it. The size reads "1 byte" in the singular, and the note closes the line.
  EXPECT_EQ(seal_lines_of(seal_read_all(root() / "seal_log.txt"))[1],
            "2026-10-17T09:00:00.000000Z sealed ./a//b.txt, row 1, 1 byte, sha256 2d711642b726b044, by agent, because");
}

TEST_F(OneSeal, RefusedBeforeAnythingIsWritten) {
  seal_file(engine(), "notes.txt", "hello\n", "watcher");
  const std::string before = ledger_bytes();
  // Beside any marker, whatever file it names.
  write_file("seal_pending.json", "{}");
  try {
    seal_file(engine(), "other.txt", "x", "watcher");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "seal_pending.json is there: an unfinished seal comes first");
  }
  // Removals stop at the same marker, though notes.txt does have a version that could be removed.
  EXPECT_THROW(seal_removal(engine(), "notes.txt", "tour", "gone"), Error);
  // The marker has to go, or its refusal would hide the one tested next.
  fs::remove(root() / "seal_pending.json");
  // A row another process appended after the caller's check.
  std::ofstream(root() / "sealed/ledger.jsonl", std::ios::app) << R"({"path":"x"})"
                                                               << "\n";
  try {
    seal_file(engine(), "other.txt", "x", "watcher");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "nothing was sealed: sealed/ledger.jsonl has 2 rows, not the head saved in seal_head.json (1 row); it "
                 "changed outside the app");
  }
  // Neither a copy nor a new marker exists, so the head was compared before the first write.
  EXPECT_FALSE(fs::exists(root() / "sealed/notes/other.txt"));
  EXPECT_FALSE(fs::exists(root() / "seal_pending.json"));
  // Under memory/ outside the door: before any lock is taken.
  const int scopes_before = scopes;
  try {
    seal_file(engine(), "memory/x.md", "x", "agent");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "memory/x.md is under memory/, which is written only through its one write path (pelorin memory and "
                 "the app's own memory writes)");
  }
  // The count has not moved, so the path was refused without opening the ledger.
  EXPECT_EQ(scopes, scopes_before);
  // Rows but no saved head.
  fs::remove(root() / "seal_head.json");
  // The ledger still has rows, so a missing head is not taken for a folder that was never sealed
  // in. Going on would save a new head over rows nobody had checked.
  EXPECT_THROW(seal_file(engine(), "other.txt", "x", "watcher"), Error);
}

TEST_F(OneSeal, TheGatesFieldsWinOnAFirstRow) {
  // A config file beside an empty ledger is taken as a sign that a record was there before, so an
  // ordinary seal is refused.
  write_file("engine.json", "{}");
  try {
    seal_file(engine(), "notes.txt", "hello\n", "watcher");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "nothing was sealed: " + std::string(EVIDENCE_CONFIG_NO_MARK) + std::string(GO_ON));
  }
  EXPECT_EQ(ledger_bytes(), "");
  // The setup run carries the acknowledgement "new disk" and stays in force until the test ends,
  // so the same seal is now let through.
  const SetupRun setup(engine(), std::string("new disk"), true, std::nullopt);
  // The caller tries to set both of the gate's fields. Its values are dropped for the gate's own,
  // while the unrelated note is kept.
  const SealAnswer answer = seal_file(engine(), "notes.txt", "hello\n", "setup",
                                      {.extra = {{"after_wipe", "mine"}, {"wipe_ack", "mine"}, {"note", "n"}}});
  EXPECT_EQ(answer.row["after_wipe"], EVIDENCE_CONFIG_NO_MARK);
  EXPECT_EQ(answer.row["wipe_ack"], "new disk");
  EXPECT_EQ(answer.row["note"], "n");
  EXPECT_TRUE(seal_read_all(root() / "seal_log.txt")
                  .ends_with(", by setup, n, the first row of the record started again after it was found wiped; "
                             "acknowledged: new disk\n"));
  expect_whole("notes.txt");
}

TEST_F(OneSeal, Removals) {
  seal_file(engine(), "practice/p.txt", "x", "tour");
  const SealAnswer removed = seal_removal(engine(), "practice/p.txt", "tour", "the tour ended", {{"sample", true}});
  EXPECT_EQ(removed.row["kind"], "removed");
  EXPECT_EQ(removed.row["reason"], "the tour ended");
  EXPECT_EQ(removed.row["sample"], true);
  // The removal points back to the row it takes away by that row's chain value, which is read here
  // from the first ledger line.
  EXPECT_EQ(removed.row["corrects"], nlohmann::json::parse(seal_lines_of(ledger_bytes())[0])["chain"]);
  EXPECT_FALSE(fs::exists(root() / "sealed/notes/practice/p.txt"));
  expect_whole("practice/p.txt");
  EXPECT_EQ(seal_lines_of(seal_read_all(root() / "seal_log.txt"))[1],
            "2026-10-17T09:00:00.000000Z sealed the removal of practice/p.txt, row 1, by tour");
  // A path already removed and a path never sealed get the same answer, so removing twice adds no
  // second row.
  for (const char* path : {"practice/p.txt", "never.txt"}) {
    try {
      seal_removal(engine(), path, "tour", "again");
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), std::string(path) + " has no sealed version to remove");
    }
  }
}

TEST_F(OneSeal, ALogThatCannotBeAppendedNeverFailsAWholeSeal) {
  seal_file(engine(), "notes.txt", "hello\n", "watcher");
  fs::remove(root() / "seal_log.txt");
  // A folder under the log's name makes every append fail, while the ledger, the head and the copy
  // can still be written.
  fs::create_directory(root() / "seal_log.txt");
  const SealAnswer answer = seal_file(engine(), "second.txt", "two", "agent");
  EXPECT_EQ(answer.row["seq"], 1);
  // The failure comes back beside the row instead of being thrown. By then the seal is complete,
  // and an exception would tell the caller that nothing had been sealed.
  EXPECT_EQ(answer.log_failure, std::string(LOG_IN_THE_WAY));
  EXPECT_EQ(read_head(engine())->size(), 2);
  expect_whole("second.txt");
  const SealAnswer removal = seal_removal(engine(), "second.txt", "agent", "gone");
  EXPECT_EQ(removal.row["seq"], 2);
  EXPECT_EQ(removal.log_failure, std::string(LOG_IN_THE_WAY));
  expect_whole("second.txt");
}

TEST_F(OneSeal, AFirstSealWhoseHeadCannotBeSavedIsTakenBack) {
  // A folder in the place of the head's temporary file makes the save fail after the row and the
  // copy are written. As rows without a saved head are refused, leaving them would block every
  // later seal.
  fs::create_directory(root() / "seal_head.json.tmp");
  EXPECT_THROW(seal_file(engine(), "notes.txt", "hello\n", "watcher"), Error);
  EXPECT_EQ(ledger_bytes(), "");
  EXPECT_FALSE(fs::exists(root() / "seal_pending.json"));
  EXPECT_FALSE(fs::exists(root() / "sealed/notes/notes.txt"));
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(root() / "sealed/quarantine")) folders.push_back(entry.path());
  // What is taken back is moved, not deleted: the copy and the cut row end up together in a single
  // quarantine folder.
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(seal_read_all(folders[0] / "notes/notes.txt"), "hello\n");
  EXPECT_EQ(nlohmann::json::parse(seal_read_all(folders[0] / "ledger.jsonl.unheaded-first-row"))["path"], "notes.txt");
}

// A seal stopped after each step, then finished as the next pass would.
TEST_F(OneSeal, StoppedAfterEachStepThenFinished) {
  struct Case {
    const char* step;
    const char* by;
    const char* plan;
    std::size_t rows_after;  // rows in the ledger once finished (one row was there before)
  };
  // After "marker" nothing else was written, so the marker is just cleared. After "copy" the row
  // is missing and gets added. After "row" or "head" the row is there and the head is settled, but
  // when the marker names a person one more row is added, which makes three. After "unmark" the
  // seal was already whole, so there is no plan.
  const Case cases[] = {
      {"marker", "watcher", "clear", 1}, {"copy", "watcher", "row", 2}, {"copy", "person", "row", 2},
      {"row", "watcher", "head", 2},     {"row", "person", "head", 3},  {"head", "watcher", "head", 2},
      {"head", "person", "head", 3},     {"unmark", "person", "", 2},
  };
  for (const Case& c : cases) {
    // Each case has its own folder and engine, so one case's leftovers cannot decide the next
    // one's plan.
    TempFolder own;
    const fs::path r = own.path();
    Engine engine(r);
    use_test_ledger(engine);
    fs::create_directories(r / "sealed");
    // One finished seal comes first, so a saved head exists and the stopped seal is not the first
    // row, which has its own way of being finished.
    seal_file(engine, "first.txt", "1", "watcher");
    SealArgs args;
    args.after_step = [&](std::string_view step) {
      // The throw comes right after the named step, leaving the files as that step left them.
      // Stopped is not an Error, so it cannot be mistaken for a refusal.
      if (step == c.step) throw Stopped{};
    };
    EXPECT_THROW(seal_file(engine, "notes.txt", "hello\n", c.by, args), Stopped) << c.step;
    std::vector<std::string> said;
    const Finished finished = finish_pending(engine, &said);
    EXPECT_EQ(finished.problem, std::nullopt) << c.step << c.by;
    // An empty plan text marks the case where nothing was pending, and then no step may be
    // reported.
    if (*c.plan) {
      ASSERT_EQ(said, std::vector<std::string>{c.plan}) << c.step << c.by;
    } else {
      EXPECT_TRUE(said.empty());
    }
    const std::vector<std::string> lines = seal_lines_of(seal_read_all(r / "sealed/ledger.jsonl"));
    EXPECT_EQ(lines.size(), c.rows_after) << c.step << c.by;
    EXPECT_EQ(read_head(engine)->size(), static_cast<std::int64_t>(lines.size()));
    EXPECT_FALSE(fs::exists(r / "seal_pending.json"));
    const nlohmann::json newest = nlohmann::json::parse(lines.back());
    // Two cases are left out: after "marker" the newest row is still that of first.txt, and after
    // "unmark" it is the person's own finished row.
    if (c.rows_after > 1 && std::string(c.step) != "unmark") {
      EXPECT_EQ(newest["by"], "watcher") << c.step << c.by;
      EXPECT_EQ(newest["sha256"], seal::sha256_hex(seal_read_all(r / "sealed/notes/notes.txt")));
      // These are the cases where finishing wrote a row itself. It names the marker file as its
      // source. The marker's word is not enough to credit a person, so the row is by watcher and
      // the person appears only as claimed_by.
      if (c.rows_after == 3 || std::string(c.step) == "copy") {
        EXPECT_EQ(newest["finished"], "seal_pending.json");
        if (std::string(c.by) == "person") {
          EXPECT_EQ(newest["claimed_by"], "person");
        } else {
          EXPECT_FALSE(newest.contains("claimed_by"));
        }
      }
    }
  }
}

TEST_F(OneSeal, AStoppedRemovalIsFinishedOnlyForTheRegistry) {
  for (const char* by : {"person", "tour"}) {
    TempFolder own;
    const fs::path r = own.path();
    Engine engine(r);
    use_test_ledger(engine);
    fs::create_directories(r / "sealed");
    seal_file(engine, "p.txt", "x", by, {.extra = {{"sample", true}}});
    // The stop comes once the removal's row is in the ledger, with the marker still there for the
    // next pass to find.
    EXPECT_THROW(seal_removal(engine, "p.txt", by, "gone", {{"sample", true}},
                              [](std::string_view step) {
                                if (step == "row") throw Stopped{};
                              }),
                 Stopped);
    // Only the tour is registered as a removal author, and only around the finishing call. The
    // person's case thus meets a registry without its name.
    engine.kept().removal_authors.insert("tour");
    const Finished finished = finish_pending(engine);
    engine.kept().removal_authors.erase("tour");
    if (std::string(by) == "person") {
      EXPECT_EQ(finished.problem,
                "the unfinished seal of p.txt in seal_pending.json names a removed row by person that "
                "the app does not seal itself, so it is not finished from that file");
      // The refused marker stays in place, so the unfinished removal remains visible and keeps
      // blocking new seals.
      EXPECT_TRUE(fs::exists(r / "seal_pending.json"));
    } else {
      EXPECT_EQ(finished.problem, std::nullopt);
      EXPECT_FALSE(fs::exists(r / "seal_pending.json"));
      EXPECT_FALSE(fs::exists(r / "sealed/notes/p.txt"));
      // Two rows, the seal and its removal: finishing a removal by a registered author adds none
      // of its own.
      EXPECT_EQ(read_head(engine)->size(), 2);
    }
  }
}

TEST_F(OneSeal, AFirstRowTheGateWouldNotGiveIsRestartedInSetup) {
  write_file("engine.json", "{}");
  write_file("seal_setup.pending", "");
  {
    // The inner block ends this setup run before the next check, which needs to happen outside any
    // setup.
    const SetupRun first(engine(), std::nullopt, false, std::nullopt);
    EXPECT_THROW(seal_file(engine(), "notes.txt", "hello\n", "setup",
                           {.after_step =
                                [](std::string_view step) {
                                  if (step == "row") throw Stopped{};
                                }}),
                 Stopped);
  }
  // Outside setup the cut-off first setup is refused; the next setup resumes and restarts.
  const Finished outside = finish_pending(engine());
  ASSERT_TRUE(outside.problem);
  // The problem ends by telling the user to finish setup, since only a setup run may settle this
  // row.
  EXPECT_TRUE(outside.problem->ends_with(std::string(FINISH_SETUP)));
  // This run stays alive to the end of the test, so both the restart and the new first seal happen
  // inside setup.
  const SetupRun resumed(engine(), std::nullopt, true, std::nullopt);
  std::vector<std::string> said;
  const Finished restarted = finish_pending(engine(), &said);
  EXPECT_EQ(restarted.problem, std::nullopt);
  EXPECT_EQ(said, std::vector<std::string>{"restart"});
  // Restarting empties the ledger and clears the marker, so the next seal is a first row again.
  // The log keeps a line about it.
  EXPECT_EQ(ledger_bytes(), "");
  EXPECT_FALSE(fs::exists(root() / "seal_pending.json"));
  EXPECT_TRUE(is_restart_line(seal_lines_of(seal_read_all(root() / "seal_log.txt")).back()));
  // Setup's own seal then starts the record, saying it found it empty.
  const SealAnswer again = seal_file(engine(), "notes.txt", "hello\n", "setup");
  // The first row now says that the record was found empty, so the restart leaves a trace in the
  // new ledger as well as in the log.
  EXPECT_EQ(again.row["after_wipe"], FOUND_EMPTY);
}

}  // namespace
}  // namespace desktop::testing
