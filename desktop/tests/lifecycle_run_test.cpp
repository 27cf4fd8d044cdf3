// The lifecycle command's run of one event against a set-up engine folder, with the controller's
// check, the running program and the tick's parts standing in: the verdict line, the model note,
// the settle wait, the guard's trace, the tick's failures and backup, and the lifecycle note.
#include "desktop/pelorin_desktop/lifecycle/lifecycle_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "agent_engine_fixture.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/lifecycle/lifecycle_note.h"
#include "desktop/pelorin_desktop/lifecycle/wake_packet.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"

namespace desktop::lifecycle {
namespace {

namespace fs = std::filesystem;
using testing::AgentEngineTest;

const TimePoint LIFECYCLE_NOW{std::chrono::seconds(1772600000)};  // 2026-03-04T04:53:20Z

class LifecycleRun : public AgentEngineTest {
 protected:
  void SetUp() override {
    AgentEngineTest::SetUp();
    put("AGENTS.md", "# Agents\n");
    host.engine = &engine();
    host.check = [this]() -> std::optional<Status> {
      ++checks;
      return status;
    };
    host.app_running = [this](Engine&) { return running; };
    host.set_flags = [this](bool watched, bool other) { flags = {watched, other}; };
    host.note_guard = [this](Engine&) {
      ++guard_notes;
      return false;
    };
    host.unproven = [this] {
      ++unproven_asks;
      return unproven;
    };
    host.monotonic = [this] { return waited; };
    host.heartbeat = [this](Engine&, TimePoint, const Status& recorded, bool trace) {
      heartbeat_status = recorded;
      heartbeat_trace = trace;
      return beat;
    };
    host.write_status = [this](Engine&, std::string_view job, int code, std::string_view result, std::string_view line,
                               TimePoint) {
      status_file = std::string(job) + " " + std::to_string(code) + " " + std::string(result) + " " + std::string(line);
    };
    host.scheduled_backup = [this](Engine&, TimePoint) { return backup; };
    // The folder is set up as it is now: no older folder's instruction files to add.
    host.ensure_spine = nullptr;
    args.now = LIFECYCLE_NOW;
    args.sleep = [this](double seconds) { waited += seconds; };
  }

  std::vector<std::string> lines(const RunAnswer& answer) const { return lines_of(answer.text); }

  LifecycleHost host;
  RunArgs args;
  Status status = Status::green();
  bool running = false;
  std::pair<bool, bool> flags{false, false};
  int checks = 0, guard_notes = 0, unproven_asks = 0;
  std::vector<std::string> unproven;
  double waited = 0;
  HeartbeatRun beat{0, "ok", "heartbeat written"};
  std::optional<Status> heartbeat_status;
  bool heartbeat_trace = false;
  std::string status_file;
  backup::ScheduledBackup backup{true, false, std::string(BACKUP_NOT_DUE)};
};

TEST_F(LifecycleRun, AnUnknownEventIsOneAmberLineAndNothingElse) {
  const RunAnswer answer = run("foo", host, args);
  EXPECT_EQ(answer.code, 1);
  EXPECT_EQ(answer.text,
            "Pelorin foo: Amber: could not check: no lifecycle event named 'foo'; the events are start, compact, end, "
            "tick");
  EXPECT_EQ(checks, 0);
  EXPECT_FALSE(fs::exists(root() / "jobs/lifecycle.json"));
}

TEST_F(LifecycleRun, TheVerdictLineGoesFirstOnAStartThatIsNotGreen) {
  const RunAnswer green = run("start", host, args);
  EXPECT_EQ(green.code, 0);
  const std::vector<std::string> shown = lines(green);
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0], "Pelorin start: Green: verified");
  EXPECT_EQ(shown[1], "Status checked just now; no scheduled check-in yet.");
  EXPECT_EQ(shown[2], "Pelorin engine: " + root().string());
  EXPECT_EQ(shown[3],
            "Wake order: read " + (root() / "AGENTS.md").string() + " first, then RESUME.md, then memory/INDEX.md.");
  EXPECT_EQ(shown[4], "Health: nothing needs a look.");

  for (const Status& found : {Status::amber("a reason"), Status::grey("paused")}) {
    status = found;
    const RunAnswer answer = run("start", host, args);
    EXPECT_EQ(answer.code, 1);
    EXPECT_EQ(lines(answer)[0], verdict_line(found));
    EXPECT_EQ(lines(answer)[1], "Pelorin start: " + found.line());
    args.verdict_first = false;
    EXPECT_EQ(lines(run("start", host, args))[0], "Pelorin start: " + found.line());
    args.verdict_first = true;
    // Only a start puts it first.
    EXPECT_EQ(lines(run("tick", host, args))[0].rfind("Pelorin tick: ", 0), 0u);
  }
  status = Status::red("bad");
  EXPECT_EQ(run("start", host, args).code, 2);
}

TEST_F(LifecycleRun, AChangedModelAddsTheModelNoteLast) {
  args.model = "opus";
  EXPECT_EQ(lines(run("start", host, args)).back(), "Last good backup: none yet (Not backed up yet)");
  EXPECT_EQ(read_state(engine())["model"], "opus");
  args.model = "opus";
  EXPECT_EQ(lines(run("start", host, args)).back(), "Last good backup: none yet (Not backed up yet)");
  args.model = "sonnet";
  EXPECT_EQ(lines(run("start", host, args)).back(),
            "Model changed since the last start: it was opus, it is now sonnet.");
  // Only a start notes the model.
  args.model = "haiku";
  run("end", host, args);
  EXPECT_EQ(read_state(engine())["model"], "sonnet");
  const nlohmann::json events = read_state(engine())["events"];
  EXPECT_EQ(events["start"], "2026-03-04T04:53:20Z");
  EXPECT_EQ(events["end"], "2026-03-04T04:53:20Z");
}

TEST_F(LifecycleRun, BesideTheRunningProgramItWaitsForTheWatcherBounded) {
  running = true;
  unproven = {"memory/x.md"};
  run("start", host, args);
  EXPECT_EQ(flags, (std::pair<bool, bool>{true, true}));
  EXPECT_EQ(guard_notes, 0);
  EXPECT_EQ(waited, WAIT_SECONDS);
  EXPECT_EQ(unproven_asks, 20);

  waited = 0;
  unproven_asks = 0;
  host.unproven = [this]() -> std::vector<std::string> {
    if (++unproven_asks == 3) return {};
    return {"a.md"};
  };
  run("start", host, args);
  EXPECT_EQ(unproven_asks, 3);
  EXPECT_EQ(waited, 1.0);

  host.unproven = []() -> std::vector<std::string> { refuse("the folder cannot be read"); };
  waited = 0;
  run("start", host, args);
  EXPECT_EQ(waited, 0);
}

// The store check made ahead beside the settle wait's first look is kept only when the wait
// ends on that look, and with nothing running it is made beside the guard's look.
TEST_F(LifecycleRun, WorkReadAheadIsKeptOnlyWhereItStandsForWhatFollows) {
  seal_now(engine(), "RESUME.md", std::string("# Resume\n"), "setup");
  std::vector<bool> ahead;
  host.store_check_ahead = [&](bool start) { ahead.push_back(start); };
  running = true;
  const struct {
    const char* what;
    std::function<std::vector<std::string>()> unproven;
    std::vector<bool> calls;
  } cases[] = {
      {"nothing left at the first look", [] { return std::vector<std::string>{}; }, {true}},
      {"a wait before nothing was left",
       [n = 0]() mutable { return ++n < 3 ? std::vector<std::string>{"a.md"} : std::vector<std::string>{}; },
       {true, false}},
      {"a file left past the wait", [] { return std::vector<std::string>{"a.md"}; }, {true, false}},
      {"a look that failed", []() -> std::vector<std::string> { refuse("the folder cannot be read"); }, {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ahead.clear();
    host.unproven = c.unproven;
    const RunAnswer answer = run("end", host, args);
    EXPECT_EQ(ahead, c.calls);
    EXPECT_NE(answer.text.find("a dated line says so in RESUME.md"), std::string::npos) << answer.text;
  }
  // With nothing running there is no wait: the check ahead starts beside the guard's look and
  // stands for the check that follows it.
  running = false;
  ahead.clear();
  run("compact", host, args);
  EXPECT_EQ(ahead, std::vector<bool>{true});
}

TEST_F(LifecycleRun, WithNothingRunningTheGuardIsNotedAndItsFailureIsRed) {
  run("start", host, args);
  EXPECT_EQ(flags, (std::pair<bool, bool>{false, true}));
  EXPECT_EQ(guard_notes, 1);
  EXPECT_EQ(unproven_asks, 0);

  host.note_guard = [](Engine&) -> bool { system_failure("disk full"); };
  const RunAnswer answer = run("start", host, args);
  EXPECT_EQ(answer.code, 2);
  EXPECT_EQ(lines(answer)[1], "Pelorin start: Red: the guard's trace could not be written: disk full");
  // A tick's heartbeat then leaves the guard alone.
  run("tick", host, args);
  EXPECT_FALSE(heartbeat_trace);
}

// With nothing running, the check's look at the folder is made beside the guard's look, on a
// thread of its own, and the check judges it only when the guard's look sealed nothing and the
// look was made; otherwise the check walks the folder itself. Beside the running program no
// such look is made: the settle wait's looks stand for it.
TEST_F(LifecycleRun, TheLookBesideTheGuardIsJudgedOnlyWhenTheGuardSealedNothing) {
  const std::thread::id caller = std::this_thread::get_id();
  int looks = 0;
  bool look_fails = false;
  std::optional<std::thread::id> looked_on;
  host.look_beside_guard = [&] {
    ++looks;
    looked_on = std::this_thread::get_id();
    if (look_fails) refuse("the folder cannot be read");
  };
  std::vector<std::string> order;
  host.looked_just_now = [&] { order.push_back("judge that look"); };
  host.check = [&]() -> std::optional<Status> {
    order.push_back("check");
    return status;
  };
  const struct {
    const char* what;
    std::function<bool(Engine&)> note_guard;
    bool look_fails;
    std::vector<std::string> order;
  } cases[] = {
      {"the guard sealed nothing", [](Engine&) { return false; }, false, {"judge that look", "check"}},
      {"the guard sealed a trace row", [](Engine&) { return true; }, false, {"check"}},
      {"the guard's look failed", [](Engine&) -> bool { system_failure("disk full"); }, false, {"check"}},
      {"the look beside it failed", [](Engine&) { return false; }, true, {"check"}},
  };
  for (const auto& c : cases) {
    for (const char* event : {"start", "compact", "tick"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + event);
      looks = 0;
      looked_on.reset();
      order.clear();
      host.note_guard = c.note_guard;
      look_fails = c.look_fails;
      run(event, host, args);
      EXPECT_EQ(looks, 1);
      ASSERT_TRUE(looked_on.has_value());
      EXPECT_NE(*looked_on, caller);
      // A tick may judge again after its backup; the first check is the one that counts here.
      ASSERT_GE(order.size(), c.order.size());
      EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(c.order.size())),
                c.order);
    }
  }
  running = true;
  looks = 0;
  order.clear();
  host.note_guard = [](Engine&) { return false; };
  run("start", host, args);
  EXPECT_EQ(looks, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"judge that look", "check"}));
}

TEST_F(LifecycleRun, ATickRecordsItsStatusAndItsFailuresTurnAGreenAmber) {
  RunAnswer answer = run("tick", host, args);
  EXPECT_EQ(answer.code, 0);
  EXPECT_EQ(status_file, "tick 0 ok heartbeat written");
  EXPECT_EQ(heartbeat_status, Status::green());
  EXPECT_TRUE(heartbeat_trace);
  EXPECT_EQ(checks, 1);

  beat = {2, "failed", "the heartbeat entry was not sealed, so none was written: x"};
  backup = {false, false, "the backup did not happen: y"};
  answer = run("tick", host, args);
  EXPECT_EQ(answer.code, 1);
  EXPECT_EQ(lines(answer)[0],
            "Pelorin tick: Amber: could not seal: the heartbeat entry was not sealed, so none was written: x; the "
            "backup did not happen: y");
  EXPECT_EQ(status_file, "tick 2 failed the heartbeat entry was not sealed, so none was written: x");

  // On a status that is not green each failure is a note.
  status = Status::red("changed");
  answer = run("tick", host, args);
  EXPECT_EQ(answer.code, 2);
  EXPECT_EQ(lines(answer)[0], "Pelorin tick: Red: changed");
  EXPECT_EQ(lines(answer)[2], "Not done: the heartbeat entry was not sealed, so none was written: x");
  EXPECT_EQ(lines(answer)[3], "Not done: the backup did not happen: y");
}

TEST_F(LifecycleRun, ATickThatRanABackupJudgesAgain) {
  backup = {true, true, "backed up 3 files"};
  host.check = [this]() -> std::optional<Status> {
    return ++checks == 1 ? Status::amber("your backup is late") : Status::green();
  };
  const RunAnswer answer = run("tick", host, args);
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(answer.code, 0);
  EXPECT_EQ(lines(answer)[0], "Pelorin tick: Green: verified");
  EXPECT_EQ(lines(answer)[2], "The backup ran: backed up 3 files.");
}

TEST_F(LifecycleRun, ACompactCarriesTheHandoffAndItsFailureIsCollected) {
  seal_now(engine(), "RESUME.md", std::string("# Resume\n"), "setup");
  RunAnswer answer = run("compact", host, args);
  EXPECT_EQ(answer.code, 0);
  EXPECT_EQ(lines(answer)[2], "The session compacted with no handoff written; a dated line says so in RESUME.md.");
  put("RESUME.md", "# Resume\nan edit nobody sealed\n");
  answer = run("end", host, args);
  EXPECT_EQ(answer.code, 1);
  EXPECT_EQ(lines(answer)[0],
            "Pelorin end: Amber: could not seal: nothing was added to RESUME.md: RESUME.md has a change that is not "
            "sealed yet, so nothing was added to it");
}

TEST_F(LifecycleRun, AnOlderFolderGetsItsInstructionsAndTheNotesSaySo) {
  host.ensure_spine = [](Engine&, std::vector<std::string>* notes) {
    notes->push_back("a template note");
    return std::vector<std::string>{"AGENTS.md"};
  };
  std::vector<std::string> shown = lines(run("start", host, args));
  EXPECT_EQ(shown[2], "Added AGENTS.md, sealed.");
  EXPECT_EQ(shown[3], "a template note");
  host.ensure_spine = [](Engine&, std::vector<std::string>*) -> std::vector<std::string> {
    refuse("the store does not check out");
  };
  shown = lines(run("start", host, args));
  EXPECT_EQ(shown[1],
            "Pelorin start: Amber: could not seal: the shared instructions file could not be added: the store does "
            "not check out");
}

TEST_F(LifecycleRun, WithoutASetUpFolderOnlyTheStatusAndTheNotFoundLines) {
  // Before setup there is neither engine.json nor the instructions file.
  fs::remove(root() / "engine.json");
  fs::remove(root() / "AGENTS.md");
  status = Status::grey("not set up yet");
  const RunAnswer answer = run("start", host, args);
  EXPECT_EQ(answer.code, 1);
  EXPECT_EQ(answer.text, verdict_line(status) +
                             "\nPelorin start: Grey: not set up yet\nPelorin engine: " + root().string() +
                             "\nThe engine folder is not set up, or cannot be found. Tell the person.");
  EXPECT_FALSE(fs::exists(root() / "jobs/lifecycle.json"));
  EXPECT_EQ(guard_notes, 0);

  host.engine = nullptr;
  status = Status::amber("could not find the engine folder: no home");
  EXPECT_EQ(run("compact", host, args).text,
            "Pelorin compact: Amber: could not find the engine folder: no home\nPelorin engine: not found\nThe engine "
            "folder is not set up, or cannot be found. Tell the person.");
}

TEST_F(LifecycleRun, AnOversizedResumeIsNamedInTheCutLine) {
  std::string resume;
  for (int i = 0; i < 40; ++i) resume += std::string(190, static_cast<char>('a' + i % 26)) + "\n";
  seal_now(engine(), "RESUME.md", resume, "setup");
  // The handoff shown is 2,500 characters at most; with long notes and a long top of RESUME.md
  // the packet must leave that one out.
  std::string handoff = "## Handoff 2026-03-04 04:00:00 +0000\n\n";
  for (int i = 0; i < 60; ++i) handoff += std::string(100, 'h') + "\n";
  seal_now(engine(), "RESUME.md", resume + "\n" + handoff, "setup");
  status = Status::amber("late");
  // Four long notes leave no room for the top of RESUME.md whatever the length of the engine
  // folder's path, and still room for the short sections after it.
  host.ensure_spine = [](Engine&, std::vector<std::string>* out) {
    for (int i = 0; i < 4; ++i) out->push_back(std::string(1000, 'n'));
    return std::vector<std::string>{};
  };
  const RunAnswer answer = run("start", host, args);
  EXPECT_LE(answer.text.size(), BUDGET);
  const std::vector<std::string> shown = lines(answer);
  EXPECT_EQ(shown.back(),
            "Cut to fit 9,000 characters: the top of RESUME.md (read it in " + (root() / "RESUME.md").string() + ").");
  // The smaller sections after it are still shown.
  EXPECT_NE(answer.text.find("\nMistakes: "), std::string::npos);
  EXPECT_NE(answer.text.find("\nLast good backup: "), std::string::npos);
}

}  // namespace
}  // namespace desktop::lifecycle
