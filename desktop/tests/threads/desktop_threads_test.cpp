// The status board, the light's recorder, the ring of agent checks, the terminal watcher's
// threads (its turns, the green expiry and its printing loop), the walk that reads many files
// on a few threads and the pin started after an approval, used from many threads at once: a
// program of its own, so the thread sanitizer build runs it without the whole desktop test
// program. Each test asserts only what must hold however the threads interleave.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "connected_tool.h"
#include "desktop/pelorin_desktop/app/entry_folders.h"
#include "desktop/pelorin_desktop/app/gui_run.h"
#include "desktop/pelorin_desktop/app/lifecycle_front.h"
#include "desktop/pelorin_desktop/app/watch_run.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/history/light_recorder.h"
#include "desktop/pelorin_desktop/job_runs/nightly_verify.h"
#include "desktop/pelorin_desktop/locks/process_locks.h"
#include "desktop/pelorin_desktop/memory/fact_ops.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/pin_now/pin_words.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/restore/restore_drill.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/status/status_board.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/store_check/store_check_once.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/tray/tray_icon.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "desktop/pelorin_desktop/window/first_paint.h"
#include "desktop/pelorin_desktop/words/toast_policy.h"
#include "engine_folder_fixture.h"
#include "fake_tray.h"
#include "headless_window.h"

namespace desktop::testing {
namespace {

// The SHA-256 of {"k": 1} and {"k": 2} with a newline, worked out with python3's hashlib.
constexpr const char* K1_SHA = "fbf7612302afd65c06009618d5144fcb3957387bd75bd9b9d232a27293d9c072";
constexpr const char* K2_SHA = "dafab40f7b4d7fa327626e1b23db3bc82ec124be5ac6565462fe5eaf8dac9f16";

class ThreadsTest : public EngineFolderTest {
 protected:
  // A controller's inputs on the test's engine folder and clock, its held note kept nowhere.
  ControllerInputs quiet_inputs(const Clock& clock) {
    ControllerInputs inputs{.engine = {&engine(), ""}, .clock = &clock};
    inputs.note.write = [](Engine&, const SharedNote&) {};
    inputs.note.trusted = [](Engine&) { return std::optional<SharedNote>(); };
    return inputs;
  }
};

TEST(StatusBoard, ManyThreadsSetExpireAndListen) {
  StatusBoard board;
  std::atomic<int> told{0};
  board.listen([&](const Status&) { told.fetch_add(1); });
  constexpr int THREADS = 4;
  constexpr int SETS = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < SETS; ++i) {
        board.set(i % 2 == 0 ? Status::green() : Status::amber("t" + std::to_string(t)));
        board.expire(0);
        (void)board.snapshot();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Every set and every expire that changed the board told the listener once and counted.
  EXPECT_EQ(board.generation(), static_cast<unsigned long long>(told.load()));
  EXPECT_GE(board.generation(), static_cast<unsigned long long>(THREADS * SETS));
}

TEST_F(ThreadsTest, TheRecorderListensToTheBoardFromManyThreads) {
  StatusBoard board;
  put("engine.json", "{}\n");
  Recorder recorder(engine(), system_clock());
  recorder.opened();
  board.listen([&](const Status& s) { recorder.heard(s); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        board.set(Status::amber("thread " + std::to_string(t) + " turn " + std::to_string(i)));
    });
  }
  for (auto& thread : threads) thread.join();
  recorder.closed();
  // Every line is written whole: each one reads back.
  const std::string text = read_at(root / "jobs/light.jsonl");
  const auto lines = read_light(engine());
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), lines.size());
  EXPECT_GE(lines.size(), 2u + 200u);
  EXPECT_TRUE(lines.front().is_open());
}

TEST_F(ThreadsTest, ManyWritersAtOnceLeaveOnlyWholeRows) {
  fs::create_directories(root / "pelorin");
  Engine pelorin(root / "pelorin");
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) record(&pelorin, t == 0 ? "start" : "check", "ok", std::nullopt, std::nullopt);
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string bytes = read_at(root / "pelorin-state/agent_checks.ring");
  ASSERT_EQ(bytes.size(), 16384u);
  for (std::size_t i = 0; i < 64; ++i) {
    const std::string one = bytes.substr(i * 256, 256);
    EXPECT_TRUE(parse_slot(one) || one == std::string(256, '\0')) << i;
  }
  EXPECT_FALSE(read_ring(&pelorin).empty());
}

// A clock the test moves on from its own thread while the program's threads read it.
class MovingClock : public Clock {
 public:
  TimePoint now() const override { return TimePoint(std::chrono::seconds(seconds_.load())); }
  void add(long long seconds) { seconds_ += seconds; }

 private:
  std::atomic<long long> seconds_{
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()};
};

// The terminal watcher's threads at once: the watcher's turns, the green expiry thread with its
// stale recheck, and the loop printing each new line, while another thread sets greens and moves
// both clocks past a green's life. The greens expire, the recheck judges beside the turns, and
// a change waiting for the person ends red.
TEST_F(ThreadsTest, TheGreenExpiryThreadBesideTheWatchersTurns) {
  setup(engine(), {.person = "Ana", .agent = "Bo"});
  MovingClock clock;
  std::atomic<double> mono{1000};
  ControllerInputs inputs{.engine = {&engine(), ""}, .clock = &clock, .monotonic = [&] { return mono.load(); }};
  inputs.note.write = [](Engine&, const SharedNote&) {};
  inputs.note.trusted = [](Engine&) { return std::optional<SharedNote>(); };
  Controller controller(inputs);
  std::atomic<int> expired{0};
  std::atomic<int> printed{0};
  controller.board().listen([&](const Status& status) {
    if (status.reason().starts_with(EXPIRED)) expired.fetch_add(1);
  });
  StopEvent stop;
  const WatchSeams seams{.poll_seconds = 0.005, .expiry_seconds = 0.002, .times = {.poll_seconds = 0.005}};
  std::atomic<int> answer{-1};
  std::thread watching([&] {
    answer = run_watch(controller, stop, seams, [&](std::string_view) {
      printed.fetch_add(1);
      return true;
    });
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The run is set up once it printed its first line, as the program's own threads start then.
  while (printed.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (expired.load() < 20 && std::chrono::steady_clock::now() < deadline) {
    controller.board().set(Status::green("set by hand"));
    mono = mono.load() + 200;
    clock.add(200);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(expired.load(), 20);
  put("AGENTS.md", "do as you like\n");
  bool red = false;
  while (!red && std::chrono::steady_clock::now() < deadline) {
    mono = mono.load() + 200;
    clock.add(200);
    red = controller.board().status().state() == State::RED;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(red) << controller.board().status().line();
  stop.set();
  watching.join();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_GE(printed.load(), 2);
  const auto lines = read_light(engine());
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().is_closed());
}

// The watcher's turns, the window's status record read from other threads (from the board and
// fresh) and the stale recheck, all at once: every record is whole, and the board's listener,
// told on the thread that set the board (inside a turn that holds the app lock), is told.
TEST_F(ThreadsTest, TheStatusRecordBesideTheWatchersTurnsAndTheStaleRecheck) {
  setup(engine(), {.person = "Ana", .agent = "Bo"});
  MovingClock clock;
  Controller controller(quiet_inputs(clock));
  std::atomic<int> told{0};
  controller.board().listen([&](const Status&) { told.fetch_add(1); });
  controller.start_watcher(WatcherTimes{.poll_seconds = 0.005, .verify_seconds = 0.05});
  std::atomic<bool> done{false};
  std::atomic<int> records{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&, i] {
      while (!done.load()) {
        const nlohmann::ordered_json record = controller.status_info(i == 0 ? false : records.load() % 5 == 0);
        // Whatever the timing, the record is whole: a state, its line and its words.
        if (record.contains("state") && record.contains("line") && record.contains("headline")) records.fetch_add(1);
      }
    });
  }
  std::thread stale([&] {
    while (!done.load()) {
      clock.add(200);
      controller.recheck_stale();
    }
  });
  for (int i = 0; i < 20; ++i) {
    put("notes/n" + std::to_string(i) + ".md", "note " + std::to_string(i) + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (records.load() < 20 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  done = true;
  for (std::thread& reader : readers) reader.join();
  stale.join();
  controller.stop_watcher(25);
  EXPECT_GE(records.load(), 20);
  EXPECT_GT(told.load(), 0);
}

// A scheduler that lists whatever it was last given, read and replaced from several threads.
class ListingScheduler : public Scheduler {
 public:
  void create(const std::string&, const Schedule&, const std::vector<std::string>&) override {}
  std::vector<std::string> list() override { return {"tick", "verify"}; }
  void remove(const std::string&) override {}
  std::string_view system() const override { return "windows"; }
};

// A turn that blocks inside the app lock: the stale recheck on another thread still answers,
// reading the pause and the scheduler's kept list while other threads change them, and setting
// the board tells every listener without waiting for the app lock.
TEST_F(ThreadsTest, TheStaleRecheckAnswersWhileATurnHoldsTheAppLock) {
  setup(engine(), {.person = "Ana", .agent = "Bo"});
  MovingClock clock;
  std::atomic<double> mono{1000};
  std::promise<void> inside;
  std::promise<void> let_go;
  std::shared_future<void> released = let_go.get_future().share();
  ControllerInputs inputs{.engine = {&engine(), ""}, .clock = &clock, .monotonic = [&] { return mono.load(); }};
  inputs.note.write = [](Engine&, const SharedNote&) {};
  inputs.note.trusted = [](Engine&) { return std::optional<SharedNote>(); };
  inputs.scheduler = std::make_shared<ListingScheduler>();
  inputs.seal_pass = [&](Controller&) {
    inside.set_value();
    released.wait();
  };
  Controller controller(inputs);
  std::atomic<int> told{0};
  controller.board().listen([&](const Status&) { told.fetch_add(1); });
  std::thread turn([&] { controller.refresh(); });
  inside.get_future().wait();

  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 0; !done.load(); ++i) {
      if (i % 2 == 0) {
        controller.resume();
      } else {
        controller.forget_scheduled_names();
      }
      (void)controller.scheduled_names();
      (void)controller.paused();
      mono = mono.load() + 400;
    }
  });
  // Each answer comes while the turn still holds the app lock.
  auto rechecks = std::async(std::launch::async, [&] {
    int answered = 0;
    for (int i = 0; i < 5; ++i) {
      clock.add(200);
      controller.board().set(Status::green("set by hand"));
      clock.add(200);
      mono = mono.load() + 200;
      if (!controller.recheck_stale().line().empty()) ++answered;
    }
    return answered;
  });
  ASSERT_EQ(rechecks.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(rechecks.get(), 5);
  EXPECT_GE(told.load(), 5);
  const bool free = controller.app_lock().try_lock();
  if (free) controller.app_lock().unlock();
  EXPECT_FALSE(free);
  done = true;
  changer.join();
  let_go.set_value();
  turn.join();
}

// Every listener the running program puts on the board (the held note's share, the light's
// history) is told on the thread that set the board, which inside a turn holds the app lock, so
// none may wait for that lock: with it held here, boards set on another thread still finish.
TEST_F(ThreadsTest, TheBoardsListenersNeverWaitForTheAppLock) {
  setup(engine(), {.person = "Ana", .agent = "Bo"});
  MovingClock clock;
  Controller controller(quiet_inputs(clock));
  StopEvent stop;
  const WatchSeams seams{.poll_seconds = 0.005, .expiry_seconds = 0.002, .times = {.poll_seconds = 0.005}};
  std::atomic<int> printed{0};
  std::thread watching([&] {
    run_watch(controller, stop, seams, [&](std::string_view) {
      printed.fetch_add(1);
      return true;
    });
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (printed.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool finished = false;
  {
    std::unique_lock held(controller.app_lock());
    auto set_elsewhere = std::async(std::launch::async, [&] {
      for (int i = 0; i < 5; ++i) {
        controller.board().set(Status::amber("set beside a turn " + std::to_string(i)));
        controller.board().set(Status::green("set by hand"));
      }
    });
    finished = set_elsewhere.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    held.unlock();
    set_elsewhere.get();
  }
  EXPECT_TRUE(finished);
  stop.set();
  watching.join();
  EXPECT_GT(printed.load(), 0);
}

// A walk of many files reads them on a few threads; its answer is the one thread's, in order.
TEST_F(ThreadsTest, AWalkOfManyFilesReadOnAFewThreadsAnswersAsOneThread) {
  for (int i = 0; i < 120; ++i) {
    const std::string rel = "notes/n" + std::to_string(i) + ".md";
    put(rel, "note " + std::to_string(i));
    if (i % 3 != 0) seal_copy(rel, i % 4 == 0 ? "older" : "note " + std::to_string(i));
  }
  const Changes shared = changed_files(engine());
  const Changes alone = changed_files(engine(), {.one_thread = true});
  EXPECT_EQ(shared.changed, alone.changed);
  EXPECT_EQ(shared.refused, alone.refused);
  EXPECT_GE(alone.changed.size(), 40u);
}

// Threads that ask for a ledger's rows at once (the guard's look beside the walk's removals) take
// turns: the ledger is read in full once, the others find those rows by comparing its bytes,
// and every thread gets the same rows.
TEST_F(ThreadsTest, ThreadsAskingForTheLedgerAtOnceReadItOnce) {
  const fs::path engine_root = root / "engine";
  Engine engine(engine_root);
  setup(engine, {.person = "Ana", .agent = "Bo"});
  for (int i = 0; i < 40; ++i) {
    seal_now(engine, "notes/n" + std::to_string(i) + ".md", "note " + std::to_string(i) + "\n", "watcher");
  }
  // Another ledger read last, so none of the threads finds this one's rows kept.
  const std::filesystem::path other = root / "other";
  Engine other_engine(other);
  setup(other_engine, {.person = "Ana", .agent = "Bo"});
  ASSERT_FALSE(sealed_rows(other_engine)->empty());
  // The askers' engine has read nothing of the ledger yet.
  Engine asking(engine_root);
  const std::uint64_t parsed = ledger_parses(asking);
  std::vector<LedgerRows> got(6);
  std::vector<std::thread> askers;
  for (LedgerRows& rows : got) askers.emplace_back([&asking, &rows] { rows = sealed_rows(asking); });
  for (std::thread& asker : askers) asker.join();
  EXPECT_EQ(ledger_parses(asking), parsed + 1);
  for (const LedgerRows& rows : got) EXPECT_EQ(rows.get(), got.front().get());
  EXPECT_EQ(whole_lines(*got.front()), whole_lines(*ledger_rows(ledger_bytes(engine))));
}

// The nightly verify reads the ledger ahead on a thread of its own while the seal verifies, and
// looks at the ledger again on another while it judges the folder: green on a whole folder, and
// green again when a file is sealed while it looks (the folder judged again on the ledger as it
// is then). At the job's own time the ledger was written too lately for its identity to prove
// its bytes; with the job's clock far ahead it does, and the read-ahead thread also walks the
// engine folder while the seal verifies: the same answers either way.
TEST_F(ThreadsTest, TheNightlyVerifysReadAheadAndItsLookBesideTheJudgementAnswerAsTheLedgerStands) {
  static const FixedClock later(*parse_utc_seconds("2100-01-01T00:00:00Z"));
  for (const bool far_ahead : {false, true}) {
    SCOPED_TRACE(far_ahead ? "the job's clock far ahead" : "the job's own time");
    const fs::path engine_root = root / (far_ahead ? "engine-later" : "engine");
    Engine engine(engine_root);
    setup(engine, {.person = "Ana", .agent = "Bo"});
    const TimePoint now = far_ahead ? later.now() : system_clock().now();
    int looks = 0;
    runs::VerifyArgs args;
    if (far_ahead) args.clock = &later;
    args.running = [&](Engine&) {
      if (looks++ == 1)
        seal_now(engine, "notes/sealed-meanwhile.md", std::string("sealed while it looked\n"), "watcher");
      return runs::RunningProgram{};
    };
    args.backup = [](Engine&, TimePoint) { return backup::StatusProblems{}; };
    args.sleep = [](double) { ADD_FAILURE() << "the verify waited"; };
    // The rows counted are those of the store check, made before the judgement.
    const auto green = [&] {
      return runs::JobAnswer{0, "ok",
                             "Green: the sealed store verified, " +
                                 std::to_string(whole_lines(*ledger_rows(ledger_bytes(engine)))) +
                                 " rows, every file matches its sealed copy"};
    };
    const runs::JobAnswer whole_expected = green();
    EXPECT_EQ(runs::verify(engine, now, args), whole_expected);
    const runs::JobAnswer sealed_meanwhile_expected = green();
    EXPECT_EQ(runs::verify(engine, now, args), sealed_meanwhile_expected);
    EXPECT_EQ(looks, 3);
  }
}

// The lifecycle's store check made ahead on a thread of its own while the walk reads the files
// (and the ledger's removals beside them): the verdict over both is the verdict of a fresh
// check, before and after a file sealed on a third thread meanwhile.
TEST_F(ThreadsTest, AStoreCheckMadeAheadBesideTheWalkAnswersAsAFreshCheck) {
  const fs::path engine_root = root / "engine";
  Engine engine(engine_root);
  setup(engine, {.person = "Ana", .agent = "Bo"});
  for (int i = 0; i < 70; ++i) {
    const std::string rel = "notes/n" + std::to_string(i) + ".md";
    seal_now(engine, rel, "note " + std::to_string(i) + "\n", "watcher");
  }
  for (const bool seal_meanwhile : {false, true}) {
    SCOPED_TRACE(seal_meanwhile ? "a file sealed meanwhile" : "nothing sealed meanwhile");
    Status over_ahead = Status::green();
    {
      StoreCheckAhead ahead(engine, true);
      std::thread sealer;
      if (seal_meanwhile) {
        sealer = std::thread([&] { seal_now(engine, "notes/meanwhile.md", std::string("meanwhile\n"), "watcher"); });
      }
      FolderWalk walk;
      walk.changes = changed_files(engine, {.walked = &walk.walked});
      if (sealer.joinable()) sealer.join();
      std::optional<rules::SealedRules> rules;
      over_ahead = engine_status(engine, {.walk = &walk, .rules = &rules, .ahead = &ahead});
    }
    const Status fresh = engine_status(engine);
    if (seal_meanwhile) {
      // The walk may have met the file between its live write and its sealed copy.
      EXPECT_TRUE(over_ahead == fresh || over_ahead.reason().find("notes/meanwhile.md") != std::string::npos)
          << over_ahead.line();
    } else {
      EXPECT_EQ(over_ahead, fresh);
    }
  }
}

// A lifecycle start with nothing running looks at the folder on one thread while the guard looks
// on another and the store check runs on a third: on a clean folder green, and after a settings
// file is changed red with the guard's words, the trace the guard sealed meanwhile judged as
// sealed.
TEST_F(ThreadsTest, ALifecycleStartLooksAtTheFolderBesideTheGuardsLook) {
  const std::filesystem::path home = root / "home";
  const fs::path engine_root = home / ".local/share/pelorin";
  EntryFolders folders(FolderSource{.home_setting = home.string()}, {});
  Engine& engine = *folders.engine().engine;
  setup(engine, {.person = "Ana", .agent = "Bo"});
  // A fresh backup and a passed drill, so the backup's lines leave the green as it is.
  backup::save_settings(engine, (root / "backups").string(), std::nullopt);
  backup::back_up(engine, system_clock().now());
  ASSERT_TRUE(restore::drill(engine, system_clock().now()).ok);
  const std::filesystem::path program = home / "bin" / "pelorin";
  std::filesystem::create_directories(program.parent_path());
  std::ofstream(program, std::ios::binary) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  guard::GuardSetting setting;
  setting.search.own = program.parent_path().string();
  setting.home = home;
  connect_claude_code(engine, home, program, setting);
  LifecycleSeams seams;
  seams.app_running = [](Engine&) { return false; };
  seams.guard = setting;
  const auto status_line = [&] {
    std::istringstream input("{}");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(lifecycle_main({"start", "--hook"}, folders, input, seams), 0);
    std::istringstream out(::testing::internal::GetCapturedStdout());
    for (std::string line; std::getline(out, line);) {
      if (line.starts_with("Pelorin start: ")) return line;
    }
    return std::string();
  };
  EXPECT_TRUE(status_line().starts_with("Pelorin start: Green: ")) << status_line();
  const std::filesystem::path settings = home / ".claude/settings.json";
  std::ofstream(settings, std::ios::binary | std::ios::app) << " ";
  const std::string changed = status_line();
  EXPECT_TRUE(changed.starts_with("Pelorin start: Red: the guard for Claude Code was changed: ")) << changed;
  EXPECT_EQ(changed.find("changes.jsonl"), std::string::npos) << changed;
  EXPECT_TRUE(std::filesystem::exists(engine_root / "connect/guards/changes.jsonl"));
  EXPECT_EQ(status_line(), changed);
}

// A store check made ahead that lends its read to this process's next seal, while a third
// thread seals a file: whichever comes first, the seal that follows lands on the ledger as it
// stands and the store checks out after it.
TEST_F(ThreadsTest, AStoreCheckMadeAheadLendsItsReadWhileAnotherThreadSeals) {
  const fs::path engine_root = root / "engine";
  Engine engine(engine_root);
  setup(engine, {.person = "Ana", .agent = "Bo"});
  for (int i = 0; i < 70; ++i) {
    const std::string rel = "notes/n" + std::to_string(i) + ".md";
    seal_now(engine, rel, "note " + std::to_string(i) + "\n", "watcher");
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::int64_t rows = whole_lines(*sealed_rows(engine));
    {
      StoreCheckAhead ahead(engine, false, true);
      std::thread sealer(
          [&] { seal_now(engine, "notes/meanwhile.md", "meanwhile " + std::to_string(round) + "\n", "watcher"); });
      sealer.join();
      ahead.take();
    }
    seal_now(engine, "notes/after.md", "after " + std::to_string(round) + "\n", "lifecycle");
    EXPECT_EQ(whole_lines(*sealed_rows(engine)), rows + 2);
    EXPECT_EQ(check_store_once(engine).problem, std::nullopt);
  }
}

// Two engines on two folders in one process, each kept by a process that keeps its answers:
// seals, memory adds and status checks on both at once from several threads. Each folder's rows,
// caches and locks stay its own: what is sealed in one is never seen as sealed in the other, and
// a lock held on one never holds up the other.
TEST_F(ThreadsTest, TwoEnginesInOneProcessShareNothing) {
  const EngineSettings watching{.keeps_answers = true};
  Engine one(root / "one", watching);
  Engine two(root / "two", watching);
  Engine* const engines[] = {&one, &two};
  for (Engine* engine : engines) setup(*engine, {.person = "Ana", .agent = "Bo"});
  const auto about = [](const std::string& subject) {
    return memory::GivenFields{
        {"type", "person"}, {"rank", "2"}, {"source", "P said so"}, {"subject", subject}, {"date", "2026-01-02"}};
  };
  std::string facts[2];

  std::vector<std::thread> threads;
  for (int e = 0; e < 2; ++e) {
    Engine& engine = *engines[e];
    const std::string own = e == 0 ? "one" : "two";
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&engine, own, t] {
        for (int i = 0; i < 4; ++i) {
          const std::string rel = "notes/" + own + "-" + std::to_string(t) + "-" + std::to_string(i) + ".md";
          seal_now(engine, rel, own + " " + std::to_string(i) + "\n", "watcher");
        }
      });
    }
    threads.emplace_back([&engine, &about, &fact = facts[e], own] {
      fact = memory::add(engine, about(own), "Only in " + own + ".", "about-" + own).path;
    });
    threads.emplace_back([&engine] {
      for (int i = 0; i < 3; ++i) (void)engine_status(engine);
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int e = 0; e < 2; ++e) {
    Engine& engine = *engines[e];
    const std::string own = e == 0 ? "one" : "two";
    const std::string other = e == 0 ? "two" : "one";
    SCOPED_TRACE(own);
    std::set<std::string> sealed;
    for (const LedgerRow& row : *sealed_rows(engine)) {
      if (const std::optional<std::string_view> path = row.path()) sealed.emplace(*path);
    }
    EXPECT_TRUE(sealed.contains("notes/" + own + "-1-3.md"));
    EXPECT_TRUE(sealed.contains(facts[e])) << facts[e];
    for (const std::string& path : sealed) EXPECT_EQ(path.find(other), std::string::npos) << path;
    EXPECT_EQ(engine_status(engine).state(), State::GREEN) << engine_status(engine).line();
  }

  // The same file, with the same bytes, in both folders: sealed in one, it is a change in the
  // other, which has kept answers of its own.
  for (Engine* engine : engines) {
    std::ofstream(engine->root() / "notes" / "same.md", std::ios::binary) << "the same\n";
  }
  seal_now(one, "notes/same.md", std::string("the same\n"), "watcher");
  const auto changed = [](Engine& engine) {
    std::set<std::string> paths;
    for (const ChangedFile& file : changed_files(engine).changed) paths.insert(file.path);
    return paths;
  };
  EXPECT_FALSE(changed(one).contains("notes/same.md"));
  EXPECT_TRUE(changed(two).contains("notes/same.md"));
  EXPECT_NE(engine_status(two).state(), State::GREEN);

  // Every lock of one held on this thread: two's seal, memory add and check on other threads,
  // and on this same thread, still go through. Were a lock shared, they would wait for ever.
  {
    const ProcessWriteLock writing(one);
    const memory::MemoryLock memory_held(one);
    EXPECT_FALSE(memory::holds_memory_lock(two));
    auto other_threads = std::async(std::launch::async, [&two, &about] {
      seal_now(two, "notes/while-held.md", std::string("held\n"), "watcher");
      memory::add(two, about("held"), "Added while one is held.", "while-held");
      return engine_status(two).state();
    });
    ASSERT_EQ(other_threads.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_NE(other_threads.get(), State::GREY);
    const memory::MemoryLock here(two, 0.0);
    EXPECT_TRUE(memory::holds_memory_lock(two));
    seal_now(two, "notes/same.md", std::string("the same\n"), "watcher");
  }
  EXPECT_EQ(engine_status(two).state(), State::GREEN) << engine_status(two).line();
}

// The window program's threads at once over a headless window: the show-request watch opening
// the window, the expiry turn with the door's look, the watcher, and bridge calls answered on
// threads of their own; Quit then ends the run.
TEST_F(ThreadsTest, TheWindowsShowWatchExpiryAndBridgeCallsAtOnce) {
  setup(engine(), {.person = "Ana", .agent = "Bo"});
  const fs::path web = root.parent_path() / (root.filename().string() + "-web");
  fs::create_directories(web);
  std::ofstream(web / "index.html") << "<style>/* theme tokens */</style>";
  MovingClock clock;
  Controller controller(quiet_inputs(clock));
  HeadlessSystem system;
  GuiRun run;
  run.system = &system;
  run.web_folder = web;
  run.show_every = std::chrono::milliseconds(1);
  run.expiry_seconds = 0.002;
  run.times = {.poll_seconds = 0.005};
  std::promise<window::RunState*> started;
  run.started = [&](window::Api&, window::RunState& state, window::WebWindow&) { started.set_value(&state); };
  int code = -1;
  std::thread running([&] { code = run_gui(controller, false, run); });
  window::RunState* state = started.get_future().get();
  constexpr int CALLS = 20;
  std::thread asking([&] {
    for (int i = 0; i < CALLS; ++i) request_show(engine());
  });
  std::thread calling([&] {
    for (int i = 0; i < CALLS; ++i)
      system.window->call(i % 2 == 0 ? R"({"op": "theme"})" : R"({"op": "status", "args": [false]})");
  });
  asking.join();
  calling.join();
  HeadlessRecord& record = *system.record;
  EXPECT_TRUE(record.wait([&] { return record.answers.size() == CALLS; }, std::chrono::seconds(60)));
  window::quit(*state, system.window);
  running.join();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(record.destroyed);
  EXPECT_TRUE(record.visible || record.shows > 0);
  fs::remove_all(web);
}

// A pin started after an approval runs on its own thread beside a second approval made by
// another bridge call. The first pin is held at its look for a pack key (after its checks and its
// pin file, outside the app lock) until the test lets it go, so the second approval's pin
// certainly meets it in flight: that pin gets Pin now's in-flight refusal on its own thread, and
// the first goes on to its own end once let go.
TEST_F(ThreadsTest, ASecondApprovalsPinMeetsTheFirstStillInFlight) {
  setup(engine(), {.person = "Ana", .agent = "Bo"});
  // The built-in witness's settings, sealed as the person's, with the switch on in this install.
  // Its client is a program that refuses at once: no pin of this test reaches a witness.
  const pins::BuiltInWitness ours{"https://127.0.0.1:9", std::string(64, 'a')};
  pins::save_settings(engine(), pins::Settings{.url = ours.url,
                                               .client = {"/bin/false"},
                                               .key = (root.parent_path() / "no-owner.key").string(),
                                               .witness_key_id = ours.key_id,
                                               .service = ""});
  // Sealed as the person's, then edited by hand: the change waits for I Approve.
  constexpr const char* HELD = "witness_key_copy.json";
  seal_now(engine(), HELD, std::string("{\"k\": 0}\n"), "person");
  put(HELD, "{\"k\": 1}\n");

  MovingClock clock;
  Controller controller(quiet_inputs(clock));
  controller.pin_inputs.build.ours = ours;
  controller.pin_inputs.build.pinning_on = true;
  controller.pin_inputs.temp = root.parent_path();
  std::promise<void> reached;
  std::promise<void> let_go;
  const std::shared_future<void> released = let_go.get_future().share();
  std::atomic<bool> held_once{false};
  // The approvals look for a pack key too; only the first look made while a pin is in flight is
  // that pin's own.
  controller.pin_inputs.pack_key = [&](Engine&) -> std::optional<fs::path> {
    if (controller.pin_waiting() && !held_once.exchange(true)) {
      reached.set_value();
      released.wait();
    }
    return std::nullopt;
  };
  std::mutex told_lock;
  std::condition_variable told_changed;
  std::vector<nlohmann::json> told;
  controller.pin_inputs.auto_pin_answered = [&](const nlohmann::json& answer) {
    const std::lock_guard held(told_lock);
    told.push_back(answer);
    told_changed.notify_all();
  };
  const auto told_now = [&] {
    const std::lock_guard held(told_lock);
    return told;
  };
  window::Api api(controller);
  // Lets the held pin go on every way out of the test, before the bridge and the controller wait
  // for their threads.
  struct LetGo {
    std::promise<void>& promise;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) promise.set_value();
    }
    ~LetGo() { (*this)(); }
  } let_go_now{let_go};

  const nlohmann::json first = api.call("approve", nlohmann::json::array({HELD, nullptr, {{HELD, K1_SHA}}}));
  ASSERT_EQ(first["ok"], true) << first.dump();
  EXPECT_EQ(first["auto_pin"], Controller::AUTO_PIN_STARTED);
  ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the first pin never reached the send: " << nlohmann::json(told_now()).dump();

  put(HELD, "{\"k\": 2}\n");
  auto second_call = std::async(std::launch::async, [&] {
    return api.call("approve", nlohmann::json::array({HELD, nullptr, {{HELD, K2_SHA}}}));
  });
  ASSERT_EQ(second_call.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const nlohmann::json second = second_call.get();
  ASSERT_EQ(second["ok"], true) << second.dump();
  EXPECT_EQ(second["auto_pin"], Controller::AUTO_PIN_STARTED);
  EXPECT_EQ(second["status"]["pin_wait"]["waiting"], true);
  {
    std::unique_lock held(told_lock);
    ASSERT_TRUE(told_changed.wait_for(held, std::chrono::seconds(60), [&] { return !told.empty(); }));
  }
  const nlohmann::json refused = told_now().front();
  EXPECT_EQ(refused["ok"], false) << refused.dump();
  EXPECT_EQ(refused["refused"], "in flight");
  EXPECT_EQ(refused["error"], pins::PIN_BUSY);

  let_go_now();
  controller.join_auto_pins();
  const std::vector<nlohmann::json> all = told_now();
  ASSERT_EQ(all.size(), 2u);
  // The first pin went past every check to its client, which refused it.
  EXPECT_EQ(all[1]["step"], "send") << all[1].dump();
  EXPECT_FALSE(controller.pin_waiting());
}

TEST(TrayIcon, TwoStatusesSetAtOnceLeaveTheIconShowingTheOneSetLast) {
  FakeTraySystem system;
  StatusBoard board{Status::green()};
  std::atomic<int> reads{0};
  const auto icon =
      tray::build_tray(board, {}, [&reads] { return tray::TrayInfo{.count = ++reads % 3}; }, {.system = &system});
  const Status red = Status::red("notes/a.md was changed outside the app");
  const Status amber = Status::amber("could not check since 2:14 PM");
  for (int round = 0; round < 50; ++round) {
    std::latch ready(2);
    std::thread a([&] {
      ready.arrive_and_wait();
      board.set(round % 2 == 0 ? red : amber);
    });
    std::thread b([&] {
      ready.arrive_and_wait();
      board.set(round % 2 == 0 ? amber : red);
    });
    a.join();
    b.join();
    // Whichever set came last is the board's status; the icon shows it and nothing older.
    const Status last = board.status();
    EXPECT_EQ(icon->tooltip(), tray::tooltip(last)) << round;
    EXPECT_TRUE(icon->picture_key().starts_with(state_value(last.state()))) << round;
    EXPECT_EQ(icon->rows()[2].label, tray::status_row(last)) << round;
    std::lock_guard hold(system.state->lock);
    EXPECT_EQ(system.state->title, tray::tooltip(last)) << round;
  }
}

// Statuses set from several threads at once: each reason of one incident toasts exactly once,
// whichever thread set it first.
TEST(ToastThreads, EachReasonOfAnIncidentToastsOnceWhateverTheThread) {
  words::ToastPolicy policy;
  constexpr int THREADS = 4;
  constexpr int REASONS = 10;
  std::atomic<int> toasts{0};
  std::vector<std::thread> setters;
  for (int t = 0; t < THREADS; ++t) {
    setters.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        for (int r = 0; r < REASONS; ++r) {
          if (policy.decide(Status::red("reason " + std::to_string(r)), TimePoint{})) ++toasts;
        }
      }
    });
  }
  for (std::thread& one : setters) one.join();
  EXPECT_EQ(toasts.load(), REASONS);
}

// The page's paint, a Retry and the tray's opens at once: whatever the order, at most one watch
// runs at a time and every one of them ends.
TEST(FirstPaintThreads, ReadyRetryAndOpensAtOnce) {
  HeadlessSystem system;
  std::unique_ptr<window::WebWindow> made = system.create(window::WindowSpec{}, window::WindowEvents{});
  FixedClock clock(TimePoint{});
  window::FirstPaint paint(*made, [] { return std::string("<p>page</p>"); }, std::nullopt, "headless 1", clock,
                           {.seconds = 0.001});
  std::atomic<int> answers{0};
  std::thread opens([&] {
    for (int i = 0; i < 20; ++i) paint.start();
  });
  std::thread retries([&] {
    for (int i = 0; i < 20; ++i) {
      if (!paint.retry().empty()) ++answers;
    }
  });
  std::thread ready([&] {
    for (int i = 0; i < 20; ++i) paint.ready();
  });
  opens.join();
  retries.join();
  ready.join();
  paint.stop();
  EXPECT_EQ(answers.load(), 20);
}

}  // namespace
}  // namespace desktop::testing
