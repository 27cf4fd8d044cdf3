// The job runs on a set-up engine folder of the test's own: the heartbeat entry with its list of
// changes, the newest entry of a journal, the nightly verify with the running program's shared
// record and its settle wait on an injected clock, run_job's lines and status files, the
// scheduler's side of the verdict, and the health section's sources as the program has them.
#include "desktop/pelorin_desktop/job_runs/job_runs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "desktop/pelorin_desktop/auto_pin/allowance.h"
#include "desktop/pelorin_desktop/backup/drill_log.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/trace_lock.h"
#include "desktop/pelorin_desktop/instance/app_lock.h"
#include "desktop/pelorin_desktop/instance/held_note.h"
#include "desktop/pelorin_desktop/job_runs/health_sources.h"
#include "desktop/pelorin_desktop/jobs/job_status.h"
#include "desktop/pelorin_desktop/lifecycle/health.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/verdict/schedule_problem.h"
#include "let_go_file.h"
#include "program_run.h"

namespace desktop::runs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const TimePoint NOW = *parse_utc_seconds("2026-05-06T12:00:00Z");

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_whole(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- the heartbeat's ledger lines, over rows made by hand ----

nlohmann::json note_row(const std::string& path, const std::string& by, bool removed = false) {
  nlohmann::json row = {{"ts", "2026-05-06T10:00:00.000000Z"}, {"path", path}, {"by", by}};
  if (removed) row["kind"] = "removed";
  return row;
}
nlohmann::json beat() { return note_row(std::string(HEARTBEAT_JOURNAL), "heartbeat"); }

// The lines of a ledger holding these rows, one JSON text a line.
LedgerLines heartbeat_lines(const std::vector<nlohmann::json>& rows,
                            const std::function<std::string(TimePoint)>& local = nullptr) {
  std::string bytes;
  for (const nlohmann::json& row : rows) bytes += row.dump() + "\n";
  return ledger_lines(*ledger_rows(bytes), local);
}

std::string utc_shown(TimePoint at) { return utc_seconds_text(at); }

TEST(HeartbeatLines, TheListSinceTheHeartbeatsOwnLastRow) {
  EXPECT_EQ(heartbeat_lines({}).last_change, "nothing sealed yet");
  EXPECT_EQ(heartbeat_lines({}).changes, FIRST_HEARTBEAT);

  std::vector<nlohmann::json> rows = {note_row("RESUME.md", "setup"), note_row("MISTAKES.md", "setup"),
                                      note_row("old.md", "setup"), note_row("old.md", "person", true), beat()};
  EXPECT_EQ(heartbeat_lines(rows, utc_shown).changes, "nothing");
  // Only the heartbeat's own rows since: still nothing, and the last change is not its own.
  rows.push_back(beat());
  EXPECT_EQ(heartbeat_lines(rows, utc_shown).last_change, "2026-05-06T10:00:00Z, old.md");
  rows.push_back(note_row("tmp.md", "watcher"));  // added and removed again: not listed
  rows.push_back(note_row("tmp.md", "watcher", true));
  rows.push_back(note_row("RESUME.md", "watcher", true));  // removed and written again: changed
  rows.push_back(note_row("RESUME.md", "watcher"));
  rows.push_back(note_row("MISTAKES.md", "watcher", true));  // removed
  rows.push_back(note_row("new\tone.md", "agent"));          // added, its tab shown as "?"
  rows.push_back(note_row("new\tone.md", "agent"));
  rows.push_back({{"_unreadable", "garbage"}});
  rows.push_back({{"ts", "2026-05-06T11:00:00Z"}, {"kind", "namespace"}});
  // A row of the journal by another writer is a change like any other.
  rows.push_back(note_row(std::string(HEARTBEAT_JOURNAL), "lifecycle"));
  rows.back()["ts"] =
      "not\x01"
      "a time";
  const LedgerLines lines = heartbeat_lines(rows, utc_shown);
  EXPECT_EQ(lines.changes,
            "MISTAKES.md (removed), RESUME.md (changed), journal/HEARTBEAT.md (changed), new?one.md (added)");
  EXPECT_EQ(lines.last_change, "not?a time, journal/HEARTBEAT.md");
}

TEST(HeartbeatLines, TwentyFilesNamedThenHowManyMore) {
  std::vector<nlohmann::json> rows = {beat()};
  for (int i = 0; i < 25; ++i)
    rows.push_back(note_row("f" + std::string(i < 10 ? "0" : "") + std::to_string(i), "agent"));
  const std::string list = heartbeat_lines(rows).changes;
  EXPECT_TRUE(list.starts_with("f00 (added), f01 (added), ")) << list;
  EXPECT_TRUE(list.ends_with("f19 (added), and 5 more")) << list;
  EXPECT_EQ(list.find("f20"), std::string::npos);
}

TEST(HeartbeatNewest, TheLastHeadingThatReadsAndItsLines) {
  EXPECT_EQ(newest_in(""), std::nullopt);
  EXPECT_EQ(newest_in("# Heartbeat\n\n## Heartbeat yesterday\n"), std::nullopt);
  const std::string journal =
      "# Heartbeat\n\n## Heartbeat 2026-05-06 10:00:00 +0000\n\n- status: Green\n"
      "\n## Heartbeat 2026-05-06 11:30:00 +0200   \n\n- status: Amber: x\n- last change: y\n\n"
      "## Notes\nnot part of it\n## Heartbeat 2026-13-06 11:30:00 +0200\n";
  const auto newest = newest_in(journal);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->at, *parse_utc_seconds("2026-05-06T09:30:00Z"));
  EXPECT_EQ(newest->text, "## Heartbeat 2026-05-06 11:30:00 +0200   \n\n- status: Amber: x\n- last change: y");
  // Cut to 2,000 characters, counted as characters; undecodable bytes replaced.
  const std::string long_entry = "## Heartbeat 2026-05-06 10:00:00 +0000\n" + std::string(3000, 'x') + "\xff";
  const auto cut = newest_in(long_entry);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->text.size(), 2000u);
  EXPECT_EQ(newest_in("## Heartbeat 2026-05-06 10:00:00 +0000\n\xff\n")->text,
            "## Heartbeat 2026-05-06 10:00:00 +0000\n\xef\xbf\xbd");
}

// ---- a set-up engine folder ----

class JobRunTest : public ::testing::Test {
 protected:
  void SetUp() override { setup(engine(), {.person = "Ana", .agent = "Bo"}); }

  std::string read(const std::string& rel) const { return read_whole(root / rel); }
  void edit(const std::string& rel, const std::string& bytes) const { write_whole(root / rel, bytes); }
  std::string ledger() const { return read("sealed/ledger.jsonl"); }
  std::size_t rows() const { return lines_of(ledger()).size(); }
  nlohmann::json last_row() const { return nlohmann::json::parse(lines_of(ledger()).back()); }

  HeartbeatArgs no_trace() const {
    HeartbeatArgs args;
    args.trace = false;
    return args;
  }

  testing::TempFolder home;
  fs::path root = home.path() / "engine";
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root);
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
};

const std::regex HEADING(R"(## Heartbeat \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4})");

TEST_F(JobRunTest, TheFirstHeartbeatThenOneThatListsTheChanges) {
  const std::string before = read("journal/HEARTBEAT.md");
  const JobAnswer first = heartbeat(engine(), NOW, no_trace());
  EXPECT_EQ(first, (JobAnswer{0, "ok",
                              "heartbeat written; status Green: engine folder complete, every file matches its sealed "
                              "copy, sealed store verified"}));
  const std::string after = read("journal/HEARTBEAT.md");
  ASSERT_TRUE(after.starts_with(before));
  const std::vector<std::string> entry = lines_of(after.substr(before.size()));
  ASSERT_EQ(entry.size(), 6u) << after;
  EXPECT_EQ(entry[0], "");
  EXPECT_TRUE(std::regex_match(entry[1], HEADING)) << entry[1];
  EXPECT_EQ(*parse_local(entry[1].substr(13)), NOW);
  EXPECT_EQ(entry[2], "");
  EXPECT_EQ(entry[3],
            "- status: Green: engine folder complete, every file matches its sealed copy, sealed store verified");
  EXPECT_TRUE(entry[4].starts_with("- last change: ")) << entry[4];
  EXPECT_EQ(entry[5], "- changed since the last entry: first heartbeat, nothing to compare with");
  const nlohmann::json row = last_row();
  EXPECT_EQ(row["path"], "journal/HEARTBEAT.md");
  EXPECT_EQ(row["by"], "heartbeat");
  EXPECT_EQ(row["note"], "heartbeat entry");
  EXPECT_EQ(read("sealed/notes/journal/HEARTBEAT.md"), after);
  const auto newest = newest_heartbeat(engine());
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->at, NOW);

  seal_now(engine(), "RESUME.md", read("RESUME.md") + "more\n", "agent");
  seal_now(engine(), "notes.md", "new\n", "agent");
  ASSERT_EQ(heartbeat(engine(), NOW + 30min, no_trace()).code, 0);
  const std::vector<std::string> second = lines_of(read("journal/HEARTBEAT.md"));
  EXPECT_EQ(second.back(), "- changed since the last entry: RESUME.md (changed), notes.md (added)");
  EXPECT_TRUE(second[second.size() - 2].ends_with(", notes.md")) << second[second.size() - 2];
}

TEST_F(JobRunTest, AHandEditedJournalOrABusyStoreWritesNothing) {
  edit("journal/HEARTBEAT.md", read("journal/HEARTBEAT.md") + "my own line\n");
  const std::string ledger_before = ledger();
  EXPECT_EQ(heartbeat(engine(), NOW, no_trace()),
            (JobAnswer{2, "failed",
                       "journal/HEARTBEAT.md does not match its sealed copy, so it was changed outside the sealed "
                       "path; no entry written"}));
  EXPECT_EQ(ledger(), ledger_before);
  fs::remove(root / "journal/HEARTBEAT.md");
  fs::create_symlink(root / "RESUME.md", root / "journal/HEARTBEAT.md");
  EXPECT_EQ(heartbeat(engine(), NOW, no_trace()).line,
            "journal/HEARTBEAT.md is missing or not a plain file; no entry written");
  EXPECT_EQ(ledger(), ledger_before);
}

TEST_F(JobRunTest, ATraceLockHeldPastItsWaitIsRecordedRedOnce) {
  std::optional<guard::TraceLock> held = guard::TraceLock::take(engine(), 1);
  HeartbeatArgs args;
  args.trace_wait = 0.05;
  const JobAnswer locked = heartbeat(engine(), NOW, args);
  EXPECT_EQ(locked.code, 0);
  EXPECT_EQ(locked.line, "heartbeat written; status Red: " + std::string(guard::TRACE_LOCKED));
  EXPECT_NE(read("journal/HEARTBEAT.md").find("- status: Red: " + std::string(guard::TRACE_LOCKED)), std::string::npos);
  held.reset();
  const JobAnswer next = heartbeat(engine(), NOW + 30min, args);
  EXPECT_EQ(next.code, 0);
  EXPECT_EQ(next.line.find("trace"), std::string::npos) << next.line;
}

// ---- the nightly verify ----

VerifyArgs quiet(const std::optional<SharedRecord>& record = std::nullopt) {
  static const FixedClock fixed(NOW);
  VerifyArgs args;
  args.clock = &fixed;
  args.running = [record](Engine&) { return RunningProgram{record.has_value(), record}; };
  args.backup = [](Engine&, TimePoint) { return backup::StatusProblems{}; };
  args.sleep = [](double) { ADD_FAILURE() << "the verify waited"; };
  return args;
}

TEST_F(JobRunTest, VerifyGreenAmberAndRedWithNothingWatching) {
  const std::string ledger_before = ledger();
  const std::string count = std::to_string(rows());
  EXPECT_EQ(
      verify(engine(), NOW, quiet()),
      (JobAnswer{0, "ok", "Green: the sealed store verified, " + count + " rows, every file matches its sealed copy"}));
  // The backup seam as it stands: no backup folder picked and no drill yet are ambers.
  VerifyArgs seam = quiet();
  seam.backup = {};
  EXPECT_EQ(verify(engine(), NOW, seam),
            (JobAnswer{3, "amber",
                       "Amber: the sealed store verified, " + count + " rows; " + std::string(backup::NOT_PICKED) +
                           "; " + std::string(backup::DRILL_NEVER)}));
  VerifyArgs reds = quiet();
  reds.backup = [](Engine&, TimePoint) { return backup::StatusProblems{{"a", "b"}, {"c"}}; };
  EXPECT_EQ(verify(engine(), NOW, reds), (JobAnswer{1, "red", "Red: a; b"}));

  edit("RESUME.md", "edited by hand\n");
  EXPECT_EQ(verify(engine(), NOW, quiet()),
            (JobAnswer{1, "red", "Red: changed, not yet sealed, and the watcher is not running: RESUME.md"}));
  // A verify seals nothing.
  EXPECT_EQ(ledger(), ledger_before);

  // A row appended outside the program.
  std::ofstream(root / "sealed/ledger.jsonl", std::ios::app) << lines_of(ledger_before).back() << "\n";
  const JobAnswer outside = verify(engine(), NOW, quiet());
  EXPECT_EQ(outside.code, 1);
  EXPECT_EQ(outside.result, "red");
  EXPECT_TRUE(outside.line.starts_with("Red: ")) << outside.line;
}

TEST_F(JobRunTest, VerifyWithTheRunningProgramsPendingFiles) {
  edit("RESUME.md", "being sealed\n");
  SharedRecord record;
  record.pending["RESUME.md"] = NOW - 6min;
  EXPECT_EQ(verify(engine(), NOW, quiet(record)),
            (JobAnswer{1, "red", "Red: changed and not sealed in time: RESUME.md (for 6 minutes)"}));
  record.pending["RESUME.md"] = NOW - 2min;
  const JobAnswer young = verify(engine(), NOW, quiet(record));
  EXPECT_EQ(young.code, 3);
  EXPECT_EQ(young.result, "amber");
  EXPECT_EQ(young.line, "Amber: the sealed store verified, " + std::to_string(rows()) +
                            " rows; changed, not yet sealed: RESUME.md");
  // First seen ahead of this computer's clock: late whatever its age.
  FixedClock clock(NOW);
  VerifyArgs ahead = quiet(record);
  ahead.clock = &clock;
  ahead.running = [](Engine&) { return RunningProgram{true, SharedRecord{{}, {{"RESUME.md", NOW + 1h}}}}; };
  EXPECT_EQ(verify(engine(), NOW, ahead).line,
            "Red: changed and not sealed in time: RESUME.md (first seen at a time ahead of this computer's clock)");
  // A file the program holds for the person stays red as a held change.
  ahead.running = [](Engine&) { return RunningProgram{true, SharedRecord{{"RESUME.md"}, {}}}; };
  EXPECT_EQ(verify(engine(), NOW, ahead).line, "Red: changed, and you have not approved it: RESUME.md");
}

// The running program's own light, from its believed note: its red always counts, its amber
// over a green unless it says the program could not look, its grey never; none says nothing.
TEST_F(JobRunTest, VerifyIsNeverMilderThanTheRunningProgramsLight) {
  const std::string verified = "the sealed store verified, " + std::to_string(rows()) + " rows";
  struct Case {
    std::optional<Status> light;
    JobAnswer answer;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {0, "ok", "Green: " + verified + ", every file matches its sealed copy"}},
      {Status::green("verified"), {0, "ok", "Green: " + verified + ", every file matches its sealed copy"}},
      {Status::red("the connection record is not right: x"), {1, "red", "Red: the connection record is not right: x"}},
      {Status::amber("could not seal: the disk is full"),
       {3, "amber", "Amber: " + verified + "; could not seal: the disk is full"}},
      {Status::amber("could not check since 10:00"),
       {0, "ok", "Green: " + verified + ", every file matches its sealed copy"}},
      {Status::amber("could not check: the store is busy"),
       {0, "ok", "Green: " + verified + ", every file matches its sealed copy"}},
      {Status::grey("no agent is connected"), {0, "ok", "Green: " + verified + ", every file matches its sealed copy"}},
  };
  for (const Case& c : cases) {
    SharedRecord record;
    record.light = c.light;
    EXPECT_EQ(verify(engine(), NOW, quiet(record)), c.answer) << (c.light ? c.light->line() : "no light");
  }
  // The folder's own red stands before the program's: a file the program holds for the person.
  edit("RESUME.md", "edited by hand\n");
  SharedRecord record{{"RESUME.md"}, {}};
  record.light = Status::red("the program's own red");
  EXPECT_EQ(verify(engine(), NOW, quiet(record)).line, "Red: changed, and you have not approved it: RESUME.md");
}

// The store is checked once a run, and again when its ledger changed after the job's own check:
// a row added outside while the job waited for the watcher is still found.
TEST_F(JobRunTest, VerifyChecksTheStoreAgainWhenTheLedgerChangedDuringTheRun) {
  const std::string before = ledger();
  VerifyArgs args = quiet();
  bool appended = false;
  args.running = [&](Engine&) {
    if (!appended) std::ofstream(root / "sealed/ledger.jsonl", std::ios::app) << lines_of(before).back() << "\n";
    appended = true;
    return RunningProgram{};
  };
  const JobAnswer answer = verify(engine(), NOW, args);
  EXPECT_TRUE(appended);
  EXPECT_EQ(answer.code, 1) << answer.line;
  EXPECT_EQ(answer.result, "red");
  EXPECT_TRUE(answer.line.starts_with("Red: ")) << answer.line;
}

// The judgement reads the rows of the job's own check instead of the ledger; a ledger that
// changed since (a file sealed while the job looked) has the folder judged again, reading the
// ledger afresh, and the answer is the one a run that read it each time gives.
TEST_F(JobRunTest, AFileSealedWhileTheJobLooksIsJudgedOnTheLedgerAsItIsThen) {
  const std::string count = std::to_string(rows());
  VerifyArgs args = quiet();
  int looks = 0;
  args.running = [&](Engine&) {
    if (looks++ == 0)
      seal_now(engine(), "notes/sealed-meanwhile.md", std::string("sealed while the job looked\n"), "watcher");
    return RunningProgram{};
  };
  const JobAnswer answer = verify(engine(), NOW, args);
  EXPECT_EQ(looks, 2);  // the first look, then the look of the judgement made again
  EXPECT_EQ(
      answer,
      (JobAnswer{0, "ok", "Green: the sealed store verified, " + count + " rows, every file matches its sealed copy"}));
  // The same with a change nothing sealed: still found.
  edit("RESUME.md", "edited by hand\n");
  looks = 0;
  EXPECT_EQ(verify(engine(), NOW, args).line,
            "Red: changed, not yet sealed, and the watcher is not running: RESUME.md");
}

// A ledger whose times lie well before the job began (its clock here far ahead of the files'
// times) stands, by its identity, for the reads that show it unchanged: the folder is walked
// while the store is checked, and the ledger is not read again after the verdict. The answers
// are those of the full reads (the clock at the files' times), as the folder stands, and when
// the ledger changes or a file is sealed while the job looks.
TEST(JobRunIdentity, AnUnchangedLedgersIdentityGivesTheAnswersOfTheFullReads) {
  static const FixedClock later(*parse_utc_seconds("2100-01-01T00:00:00Z"));
  struct Case {
    std::string name;
    // Done to the folder before the run.
    std::function<void(const fs::path&)> before;
    // Done at each look of the running program (the number of the look given).
    std::function<void(Engine&, int)> at_look;
  };
  const auto append_outside = [](Engine& engine, int look) {
    if (look != 0) return;
    const std::vector<std::string> rows = lines_of(read_whole(engine.folder().ledger()));
    std::ofstream(engine.folder().ledger(), std::ios::app) << rows.back() << "\n";
  };
  const auto seal_meanwhile = [](Engine& engine, int look) {
    if (look == 0)
      seal_now(engine, "notes/sealed-meanwhile.md", std::string("sealed while the job looked\n"), "watcher");
  };
  const auto hand_edit = [](const fs::path& root) { write_whole(root / "RESUME.md", "edited by hand\n"); };
  const auto unsealed_note = [](const fs::path& root) { write_whole(root / "notes/new.md", "not sealed\n"); };
  const auto copy_removed = [](const fs::path& root) { fs::remove(root / "sealed/notes/MISTAKES.md"); };
  const std::vector<Case> cases = {
      {"as set up", {}, {}},
      {"a file edited by hand", hand_edit, {}},
      {"a file nothing sealed", unsealed_note, {}},
      {"a sealed copy removed", copy_removed, {}},
      {"a row appended outside while the job looks", {}, append_outside},
      {"a file sealed while the job looks", {}, seal_meanwhile},
      {"a file edited by hand, and one sealed while the job looks", hand_edit, seal_meanwhile},
  };
  testing::TempFolder set_up;
  Engine set_up_engine(set_up.path() / "engine");
  setup(set_up_engine, {.person = "Ana", .agent = "Bo"});
  for (const Case& c : cases) {
    std::vector<JobAnswer> answers;
    std::vector<int> looks;
    for (const Clock* clock : {static_cast<const Clock*>(&later), static_cast<const Clock*>(nullptr)}) {
      testing::TempFolder home;
      const fs::path root = home.path() / "engine";
      Engine engine(root);
      fs::copy(set_up.path() / "engine", root, fs::copy_options::recursive);
      if (c.before) c.before(root);
      VerifyArgs args = quiet();
      if (clock != nullptr) args.clock = clock;
      int look = 0;
      args.running = [&](Engine&) {
        if (c.at_look) c.at_look(engine, look);
        ++look;
        return RunningProgram{};
      };
      answers.push_back(verify(engine, NOW, args));
      looks.push_back(look);
    }
    EXPECT_EQ(answers[0], answers[1]) << c.name << ": " << answers[0].line << " | " << answers[1].line;
    EXPECT_EQ(looks[0], looks[1]) << c.name;
  }
}

TEST_F(JobRunTest, TheSettleWaitEndsWhenTheWatcherHasItOrAtItsDeadline) {
  edit("RESUME.md", "not yet seen\n");
  FixedClock clock(NOW);
  int looks = 0;
  VerifyArgs args = quiet(SharedRecord{});
  args.clock = &clock;
  args.sleep = [&](double seconds) {
    EXPECT_EQ(seconds, SETTLE_STEP_SECONDS);
    clock.set(clock.now() + 5s);
  };
  // The watcher takes it up on the third look, one minute before the job began.
  args.running = [&](Engine&) {
    SharedRecord record;
    if (++looks >= 3) record.pending["RESUME.md"] = NOW - 1min;
    return RunningProgram{true, record};
  };
  const JobAnswer taken = verify(engine(), std::nullopt, args);
  EXPECT_EQ(looks, 3);
  EXPECT_EQ(taken.code, 3) << taken.line;
  // Never taken up: after 90 seconds the file no program vouches for is held for the person.
  looks = -1000;
  clock.set(NOW);
  const JobAnswer never = verify(engine(), NOW, args);
  EXPECT_EQ(clock.now(), NOW + 90s);
  EXPECT_EQ(never, (JobAnswer{1, "red", "Red: changed, and you have not approved it: RESUME.md"}));
  // A program that runs but whose note is not believed (its look at the start not done): the
  // wait runs out and the change is judged as one nothing seals.
  clock.set(NOW);
  args.running = [](Engine&) { return RunningProgram{true, std::nullopt}; };
  EXPECT_EQ(verify(engine(), NOW, args).line,
            "Red: changed, not yet sealed, and the watcher is not running: RESUME.md");
  EXPECT_EQ(clock.now(), NOW + 90s);
}

TEST_F(JobRunTest, VerifyBelievesTheHeldNoteOnlyOfTheProgramHoldingTheLock) {
  edit("RESUME.md", "being sealed\n");
  // Held until the checks below are done, however slowly they run.
  const fs::path release = home.path() / "let-go";
  const std::vector<std::string> hold = {"hold-app-lock", root.string(), "120", release.string()};
  std::future<ChildResult> holder =
      std::async(std::launch::async, [&] { return testing::run_program(DESKTOP_TEST_HELPER, hold, home.path()); });
  testing::LetGoFile let_go(release);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!named_holder(engine()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  const std::optional<long long> pid = named_holder(engine());
  ASSERT_TRUE(pid) << "the holder never held the lock";
  HeldRecord note{.pid = *pid, .ready = true, .held = {}, .pending = {{"RESUME.md", NOW - 6min}}};
  write_held_note(engine(), note);
  FixedClock clock(NOW);
  VerifyArgs args = quiet();
  args.running = {};
  args.clock = &clock;
  args.sleep = [&](double seconds) {
    clock.set(clock.now() + std::chrono::duration_cast<std::chrono::seconds>(std::chrono::duration<double>(seconds)));
  };
  EXPECT_EQ(verify(engine(), NOW, args).line, "Red: changed and not sealed in time: RESUME.md (for 6 minutes)");
  // A note of a program that has not finished its look at the start, or of another process, is
  // not believed: the wait runs out and the change is one nothing seals.
  for (const HeldRecord& untrusted : {HeldRecord{*pid, false, {}, {{"RESUME.md", NOW - 1min}}},
                                      HeldRecord{*pid + 1, true, {}, {{"RESUME.md", NOW - 1min}}}}) {
    write_held_note(engine(), untrusted);
    clock.set(NOW);
    EXPECT_EQ(verify(engine(), NOW, args).line,
              "Red: changed, not yet sealed, and the watcher is not running: RESUME.md");
    EXPECT_EQ(clock.now(), NOW + 90s);
  }
  let_go.let_go();
  EXPECT_EQ(holder.get().out, "held\n");
  // No program at all: judged at once.
  clock.set(NOW);
  EXPECT_EQ(verify(engine(), NOW, args).line,
            "Red: changed, not yet sealed, and the watcher is not running: RESUME.md");
  EXPECT_EQ(clock.now(), NOW);
}

// ---- run_job ----

TEST(JobRunRefusals, UnknownJobsAndFoldersThatAreNotSetUpWriteNothing) {
  testing::TempFolder home;
  Engine engine(home.path());
  EXPECT_EQ(run_job("tick", &engine, NOW).line, "no job named 'tick'; the jobs are heartbeat, verify, pin");
  EXPECT_EQ(run_job("tick", &engine, NOW).code, 2);
  EXPECT_EQ(run_job("verify", nullptr, NOW).line, "verify: could not find the engine folder");
  const JobRun bare = run_job("verify", &engine, NOW);
  EXPECT_EQ(bare.code, 2);
  EXPECT_EQ(bare.line, "verify: the engine folder is not set up; nothing written");
  Engine missing(home.path() / "missing");
  EXPECT_EQ(run_job("pin", &missing, NOW).line, "pin: the engine folder is not set up; nothing written");
  write_whole(home.path() / "engine.json", "[]");
  EXPECT_EQ(run_job("heartbeat", &engine, NOW).line, "heartbeat: engine.json is not a JSON object; nothing written");
  EXPECT_FALSE(fs::exists(home.path() / "jobs"));
}

TEST_F(JobRunTest, RunJobWritesTheStatusFileOrSaysItCouldNot) {
  RunSeams seams;
  seams.verify = quiet();
  const JobRun run = run_job("verify", &engine(), NOW, seams);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.line, "verify: exit 0, Green: the sealed store verified, " + std::to_string(rows()) +
                          " rows, every file matches its sealed copy");
  const jobs::JobStatus status = jobs::read_status(engine(), "verify");
  EXPECT_EQ(status.exit, 0);
  EXPECT_EQ(status.result, "ok");
  EXPECT_EQ(status.time, NOW);

  // The weekly pin: the switch is off.
  EXPECT_EQ(run_job("pin", &engine(), NOW).line, "pin: exit 0, " + std::string(auto_pin::OFF));
  seams.pin = [](Engine&, TimePoint) -> JobAnswer { refuse("the witness said no"); };
  EXPECT_EQ(run_job("pin", &engine(), NOW, seams).line, "pin: exit 2, Error: the witness said no");
  EXPECT_EQ(jobs::read_status(engine(), "pin").result, "failed");

  fs::remove_all(root / "jobs");
  write_whole(root / "jobs", "a file in the way");
  const JobRun unwritten = run_job("pin", &engine(), NOW);
  EXPECT_EQ(unwritten.code, 2);
  EXPECT_TRUE(unwritten.line.starts_with("pin: exit 0, " + std::string(auto_pin::OFF) +
                                         "; and its status file could not be written: "))
      << unwritten.line;
}

// ---- the health section's sources: the mended rule where no scheduler is built ----

TEST_F(JobRunTest, HealthCountsAJobHereOnceItRan) {
  const lifecycle::HealthSources sources = program_health_sources();
  EXPECT_FALSE(sources.scheduler_built);
  const auto look = [&](TimePoint at) { return lifecycle::health(&engine(), Status::green(), at, false, sources); };
  EXPECT_TRUE(look(NOW).empty());
  RunSeams seams;
  seams.verify = quiet();
  ASSERT_EQ(run_job("verify", &engine(), NOW, seams).code, 0);
  EXPECT_TRUE(look(NOW + 1h).empty());
  const std::vector<lifecycle::HealthItem> late = look(NOW + 72h);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_TRUE(late[0].line.starts_with("verify: STALE, last wrote 3 days ago (exit 0, ok: Green: ")) << late[0].line;
  // A heartbeat entry counts once written: 59 minutes old is fine, 61 minutes is an item.
  HeartbeatArgs args = no_trace();
  ASSERT_EQ(heartbeat(engine(), NOW, args).code, 0);
  EXPECT_TRUE(look(NOW + 59min).empty());
  const std::vector<lifecycle::HealthItem> stale = look(NOW + 61min);
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_EQ(stale[0].line, "the newest heartbeat entry is STALE: 1 h 1 min ago");
}

// ---- the scheduler's side of the verdict ----

TEST(ScheduleProblem, ItsThreeSentences) {
  const nlohmann::ordered_json recorded = {{"v", 1}, {"schedule", {{"jobs", {"pin", "tick", "verify"}}}}};
  const ListedJobs all = [] { return std::vector<std::string>{"pin", "tick", "verify"}; };
  EXPECT_EQ(schedule_problem(recorded, all), std::nullopt);
  const std::string unrecorded =
      "your record checks out on this computer; Pelorin's scheduled jobs are not recorded as set up on this "
      "computer's scheduler, so run setup again";
  for (const nlohmann::ordered_json& saved :
       {nlohmann::ordered_json{{"v", 1}}, nlohmann::ordered_json{{"schedule", "x"}},
        nlohmann::ordered_json{{"schedule", {{"jobs", nlohmann::ordered_json::array()}}}}}) {
    EXPECT_EQ(schedule_problem(saved, all), unrecorded) << saved.dump();
  }
  const ListedJobs broken = []() -> std::vector<std::string> { refuse("schtasks /Query exited 1: nothing"); };
  EXPECT_EQ(schedule_problem(recorded, broken),
            "your record checks out on this computer; this computer's scheduler could not be read: schtasks /Query "
            "exited 1: nothing");
  const ListedJobs some = [] { return std::vector<std::string>{"pin"}; };
  nlohmann::ordered_json odd = recorded;
  odd["schedule"]["jobs"].push_back("backup_x");
  EXPECT_EQ(schedule_problem(odd, some),
            "your record checks out on this computer; missing from this computer's scheduler: Pelorin's scheduled "
            "check-in, Pelorin's nightly check, backup_x; run setup again");
  EXPECT_EQ(asking_scheduler(some)(recorded), schedule_problem(recorded, some));
}

}  // namespace
}  // namespace desktop::runs
