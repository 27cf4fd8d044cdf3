// The watcher's turns on the controller: a poll seals a file once its bytes held still, files
// changed while nothing watched are held, idle polls reuse the last pass until fifteen seconds
// passed, a command beside the watcher trusts only the held note's pending writes, the held
// note is written only when it changed, and the stale recheck. Every rule of time runs on the
// injected clocks.
#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/app/status_run.h"
#include "desktop/pelorin_desktop/app/watch_run.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "memory_store_fixture.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;

// The light of a clean folder with no agent connected, on a system without a window.
Status no_agent_over(const std::string& reason) {
  return Status::grey(std::string(NO_AGENT) + "; " + std::string(NO_AGENT_TERMINAL) + "; " +
                      std::string(NO_AGENT_NOT_GREEN_TERMINAL) + "; " + reason);
}

class TurnsTest : public MemoryStoreTest {
 protected:
  void SetUp() override {
    MemoryStoreTest::SetUp();
    std::filesystem::create_directories(root() / "memory/facts");
    for (const templates::StartingFile& file : templates::FILES) {
      const std::string rel(file.path);
      if (!std::filesystem::exists(root() / rel))
        seal_now(engine(), rel, templates::render(file.text, "P", "A"), "setup");
    }
  }
  ControllerInputs inputs() {
    ControllerInputs given{.engine = {&engine(), ""}, .clock = &clock, .monotonic = [this] { return mono; }};
    given.note.pid = 4242;
    given.note.write = [this](Engine&, const SharedNote& note) {
      if (fail_writes) throw Error(ErrorKind::system, "disk full");
      written.push_back(note);
    };
    given.note.trusted = [this](Engine&) { return believed; };
    return given;
  }
  std::vector<std::string> sealed_by_watcher() const {
    std::vector<std::string> paths;
    for (const nlohmann::json& row : rows()) {
      if (row.value("by", "") == "watcher") paths.push_back(row.value("path", ""));
    }
    return paths;
  }
  FixedClock clock{std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())};
  double mono = 1000;
  std::vector<SharedNote> written;
  bool fail_writes = false;
  std::optional<SharedNote> believed;
};

TEST_F(TurnsTest, APollSealsAFileOnceItsBytesHeldStill) {
  Controller controller(inputs());
  // As while its watcher thread runs.
  controller.set_watching_here(true);
  EXPECT_EQ(controller.poll(), no_agent_over(std::string(ENGINE_GREEN)));
  put("notes/a.md", "first\n");
  // Seen once: amber while it may still move; the same bytes at the next poll are sealed.
  EXPECT_EQ(controller.poll(), Status::amber("changed, not yet sealed: notes/a.md"));
  EXPECT_EQ(controller.board().status(), Status::amber("changed, not yet sealed: notes/a.md"));
  EXPECT_TRUE(sealed_by_watcher().empty());
  EXPECT_EQ(controller.poll(), no_agent_over(std::string(ENGINE_GREEN)));
  EXPECT_EQ(sealed_by_watcher(), std::vector<std::string>{"notes/a.md"});
  EXPECT_EQ(read("sealed/notes/notes/a.md"), "first\n");
  // Bytes that move between polls wait.
  put("notes/a.md", "second\n");
  controller.poll();
  put("notes/a.md", "third\n");
  EXPECT_EQ(controller.poll(), Status::amber("changed, not yet sealed: notes/a.md"));
  controller.poll();
  EXPECT_EQ(read("sealed/notes/notes/a.md"), "third\n");
  EXPECT_EQ(sealed_by_watcher().size(), 2u);
  // The firings log is sealed as any engine file; the instruction files never are.
  put("rules/firings.jsonl", "{}\n");
  put("AGENTS.md", "be bold\n");
  controller.poll();
  EXPECT_EQ(controller.poll(), Status::red("changed, and you have not approved it: AGENTS.md"));
  EXPECT_EQ(sealed_by_watcher().back(), "rules/firings.jsonl");
}

TEST_F(TurnsTest, FilesChangedWhileNothingWatchedAreHeld) {
  const std::string original = read("RESUME.md");
  put("RESUME.md", "edited while nothing watched\n");
  put("rules/firings.jsonl", "{\"at\": 1}\n");
  Controller controller(inputs());
  controller.sharing = true;
  controller.start_watcher(WatcherTimes{.poll_seconds = 3600, .verify_seconds = 3600});
  controller.stop_watcher();
  EXPECT_EQ(controller.found_at_start(), (PathSet{"RESUME.md"}));
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(written.back().ready);
  EXPECT_EQ(written.back().held, (PathSet{"RESUME.md"}));
  EXPECT_EQ(written.back().pid, 4242);
  for (int i = 0; i < 3; ++i) controller.poll();
  EXPECT_EQ(controller.board().status(), Status::red("changed, and you have not approved it: RESUME.md"));
  EXPECT_EQ(sealed_by_watcher(), std::vector<std::string>{"rules/firings.jsonl"});
  // Put back, it is not red, but a new change waits for the person again.
  put("RESUME.md", original);
  controller.poll();
  EXPECT_EQ(controller.check().state(), State::GREY);
  put("RESUME.md", "again\n");
  controller.poll();
  EXPECT_EQ(controller.check(), Status::red("changed, and you have not approved it: RESUME.md"));
  EXPECT_EQ(sealed_by_watcher(), std::vector<std::string>{"rules/firings.jsonl"});
}

TEST_F(TurnsTest, AFolderNotSetUpIsNeitherLookedAtNorSealed) {
  std::filesystem::remove(root() / "engine.json");
  put("notes/a.md", "x\n");
  Controller controller(inputs());
  controller.poll();
  controller.poll();
  EXPECT_FALSE(controller.found_at_start());
  EXPECT_TRUE(sealed_by_watcher().empty());
  EXPECT_EQ(controller.minute(), Status::grey("not set up yet"));
}

TEST_F(TurnsTest, IdlePollsReuseTheLastPassUntilFifteenSecondsPassed) {
  Controller controller(inputs());
  controller.set_watching_here(true);
  // One pass to start from, then five quiet ones.
  for (int i = 0; i < 6; ++i) controller.poll();
  put("notes/b.md", "late\n");
  EXPECT_EQ(controller.poll(), no_agent_over(std::string(ENGINE_GREEN)));
  mono += 14;
  controller.poll();
  EXPECT_TRUE(sealed_by_watcher().empty());
  // Fifteen seconds after the last real pass the pass runs again, and polls come back.
  mono += 1;
  EXPECT_EQ(controller.poll(), Status::amber("changed, not yet sealed: notes/b.md"));
  controller.poll();
  EXPECT_EQ(sealed_by_watcher(), std::vector<std::string>{"notes/b.md"});
}

TEST_F(TurnsTest, TheHeldNoteIsWrittenOnlyWhenItChanges) {
  Controller controller(inputs());
  controller.set_watching_here(true);
  controller.sharing = true;
  controller.minute();
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(written.back().pending.empty());
  // The note carries the light the board shows.
  EXPECT_EQ(written.back().light, controller.board().status());
  const std::size_t first = written.size();
  controller.minute();
  EXPECT_EQ(written.size(), first);
  put("notes/c.md", "c\n");
  controller.poll();
  ASSERT_GT(written.size(), first);
  EXPECT_EQ(written.back().pending.size(), 1u);
  EXPECT_EQ(written.back().pending.at("notes/c.md"), clock.now());
  EXPECT_EQ(written.back().light, controller.board().status());
  EXPECT_EQ(controller.board().status().state(), State::AMBER);
  // A failed write is tried again at the next check.
  const std::size_t before_failure = written.size();
  fail_writes = true;
  controller.poll();
  fail_writes = false;
  EXPECT_EQ(written.size(), before_failure);
  EXPECT_EQ(controller.check().state(), State::GREY);
  EXPECT_EQ(written.size(), before_failure + 1);
  EXPECT_TRUE(written.back().pending.empty());
  // A command beside the watcher never writes it.
  Controller beside(inputs());
  beside.sharing = true;
  beside.other_process = true;
  beside.check();
  EXPECT_EQ(written.size(), before_failure + 1);
}

TEST_F(TurnsTest, BesideTheWatcherOnlyItsPendingWritesAreNotHeld) {
  put("notes/pending.md", "p\n");
  put("notes/unknown.md", "u\n");
  Controller controller(inputs());
  controller.watched_elsewhere = true;
  controller.other_process = true;
  // No note believed: every changed file is held.
  EXPECT_EQ(controller.unproven(), (PathSet{"notes/pending.md", "notes/unknown.md"}));
  EXPECT_EQ(controller.check(),
            Status::red("changed, and you have not approved it: notes/pending.md, notes/unknown.md"));
  // A believed note names one as its watcher's pending write: amber, then red past the bound
  // from the note's own first sighting.
  believed = SharedNote{.pid = 7, .ready = true, .held = {}, .pending = {{"notes/pending.md", clock.now()}}};
  std::filesystem::remove(root() / "notes/unknown.md");
  EXPECT_TRUE(controller.unproven().empty());
  EXPECT_EQ(controller.check(), Status::amber("changed, not yet sealed: notes/pending.md"));
  clock.set(clock.now() + 300s);
  EXPECT_EQ(controller.check(), Status::amber("changed, not yet sealed: notes/pending.md"));
  clock.set(clock.now() + 61s);
  EXPECT_EQ(controller.check(), Status::red("changed and not sealed in time: notes/pending.md (for 6 minutes)"));
  // A pending entry the note also holds counts as held.
  believed->held = {"notes/pending.md"};
  EXPECT_TRUE(controller.unproven().empty());
  EXPECT_EQ(controller.check(), Status::red("changed, and you have not approved it: notes/pending.md"));
  // Not watched elsewhere: no note is read.
  controller.watched_elsewhere = false;
  EXPECT_EQ(controller.unproven(), PathSet{"notes/pending.md"});
}

// A check right after a look that found nothing left judges that look's walk, with the same
// answer as a check that walks again; it is judged once: the next check walks again.
TEST_F(TurnsTest, ACheckRightAfterALookJudgesItsWalkOnce) {
  put("notes/pending.md", "p\n");
  Controller controller(inputs());
  controller.watched_elsewhere = true;
  controller.other_process = true;
  believed = SharedNote{.pid = 7, .ready = true, .held = {}, .pending = {{"notes/pending.md", clock.now()}}};
  const Status walked = controller.check();
  EXPECT_EQ(walked, Status::amber("changed, not yet sealed: notes/pending.md"));
  EXPECT_TRUE(controller.unproven().empty());
  controller.judge_last_look();
  EXPECT_EQ(controller.check(), walked);
  put("notes/unknown.md", "u\n");
  EXPECT_EQ(controller.check(), Status::red("changed, and you have not approved it: notes/unknown.md"));
}

TEST_F(TurnsTest, TheStatusLookWaitsForTheWatcherOnItsClock) {
  put("notes/fresh.md", "f\n");
  int looks = 0;
  bool answers = true;
  const StatusLookSeams seams{
      .app_running = [](Engine&) { return true; },
      .sleep =
          [&](double seconds) {
            ++looks;
            mono += seconds;
            // The watcher names the file as pending after a second.
            if (answers && looks == 2)
              believed = SharedNote{.pid = 7, .ready = true, .held = {}, .pending = {{"notes/fresh.md", clock.now()}}};
          },
      .monotonic = [&] { return mono; }};
  Controller controller(inputs());
  EXPECT_EQ(light_now(controller, seams), Status::amber("changed, not yet sealed: notes/fresh.md"));
  EXPECT_EQ(looks, 2);
  // A watcher that never accounts for it: the look gives up after ten seconds, and it is red.
  believed.reset();
  answers = false;
  looks = 0;
  Controller again(inputs());
  EXPECT_EQ(light_now(again, seams), Status::red("changed, and you have not approved it: notes/fresh.md"));
  EXPECT_EQ(looks, 20);
  // Nothing watching and no watcher asked about: the folder is judged as it stands.
  std::filesystem::remove(root() / "notes/fresh.md");
  Controller alone(inputs());
  const StatusLookSeams nobody{.app_running = [](Engine&) { return false; }};
  EXPECT_EQ(light_now(alone, nobody).state(), State::GREY);
}

TEST_F(TurnsTest, TheStaleRecheckSetsOnlyARed) {
  Controller controller(inputs());
  controller.refresh();
  mono += 100;
  put("AGENTS.md", "changed\n");
  EXPECT_EQ(controller.recheck_stale().state(), State::GREY);
  mono += 100;
  EXPECT_EQ(controller.recheck_stale(), Status::red("changed, and you have not approved it: AGENTS.md"));
  EXPECT_EQ(controller.board().status(), Status::red("changed, and you have not approved it: AGENTS.md"));
}

TEST_F(TurnsTest, TheTerminalWatchersLinesAndRefusals) {
  std::vector<std::string> said;
  const auto printer = [&](std::string_view line) {
    said.emplace_back(line);
    return true;
  };
  const std::pair<std::function<bool()>, std::string> refusals[] = {
      {[] { return false; }, "refused: Pelorin already runs for this engine folder"},
      {[]() -> bool { throw Error(ErrorKind::system, "no room on the disk"); },
       "refused: could not make the app's lock file: no room on the disk"},
  };
  for (const auto& [acquire, line] : refusals) {
    said.clear();
    Controller controller(inputs());
    StopEvent stop;
    WatchSeams seams;
    seams.lock = [&](Engine&) { return WatchLock{.acquire = acquire, .release = {}}; };
    EXPECT_EQ(run_watch(controller, stop, seams, printer), 2);
    EXPECT_EQ(said, std::vector<std::string>{line});
    EXPECT_FALSE(std::filesystem::exists(root() / "jobs/light.jsonl"));
  }
  // Watching: the first line names the folder, then each new status, and a stop asked by a
  // caller ends it with exit 0 and the lock let go.
  said.clear();
  Controller controller(inputs());
  StopEvent stop;
  bool released = false;
  WatchSeams seams;
  seams.lock = [&](Engine&) { return WatchLock{.acquire = [] { return true; }, .release = [&] { released = true; }}; };
  seams.poll_seconds = 0.01;
  const auto stopper = [&](std::string_view line) {
    printer(line);
    if (line.starts_with("status: Grey: no agent")) stop.set();
    return true;
  };
  EXPECT_EQ(run_watch(controller, stop, seams, stopper), 0);
  ASSERT_GE(said.size(), 3u);
  EXPECT_EQ(said.front(), "Pelorin 0.1.5 watching " + root().string());
  EXPECT_TRUE(said[1].starts_with("status: ")) << said[1];
  EXPECT_EQ(said.back(), "watcher stopped");
  EXPECT_TRUE(released);
  EXPECT_TRUE(controller.sharing);
  const std::string history = read("jobs/light.jsonl");
  EXPECT_NE(history.find("\"event\": \"open\""), std::string::npos) << history;
  EXPECT_NE(history.find("\"event\": \"closed\""), std::string::npos) << history;
}

}  // namespace
}  // namespace desktop::testing
