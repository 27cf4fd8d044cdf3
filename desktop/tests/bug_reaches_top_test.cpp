// A bug of ours met inside a path that lives through the failures it expects: the hook stops
// the tool call and the light says it could not check, never green and never a crash; a run's
// best-effort step lets the bug out to the command's top; an expected failure there is still
// lived through as before.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "desktop/pelorin_desktop/app/check_text_front.h"
#include "desktop/pelorin_desktop/app/entry_folders.h"
#include "desktop/pelorin_desktop/app/lifecycle_front.h"
#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/lifecycle/lifecycle_run.h"
#include "desktop/pelorin_desktop/outputs/outputs.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/templates/starting_texts.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"
#include "memory_store_fixture.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

constexpr const char* HOOK_INPUT = R"({"session_id":"s1","tool_name":"Bash","tool_input":{"command":"ls"}})";

class BugReachesTopTest : public MemoryStoreTest {
 protected:
  // A folder set up as setup leaves it, so both answers start clean.
  void SetUp() override {
    MemoryStoreTest::SetUp();
    std::filesystem::create_directories(root() / "memory/facts");
    for (const templates::StartingFile& file : templates::FILES) {
      const std::string rel(file.path);
      if (!std::filesystem::exists(root() / rel))
        seal_now(engine(), rel, templates::render(file.text, "P", "A"), "setup");
    }
  }
  struct HookRun {
    int code = 0;
    std::string err;
  };
  HookRun hook() {
    std::istringstream input(HOOK_INPUT);
    ::testing::internal::CaptureStderr();
    const int code = check_text_main({"--hook"}, FoundEngine{&engine(), ""}, input);
    return {code, ::testing::internal::GetCapturedStderr()};
  }
  Status light() {
    return judge([&]() -> std::optional<Status> { return engine_status(engine()); });
  }
  std::string last_ring_result() {
    const std::vector<RingRow> rows = read_ring(&engine());
    return rows.empty() ? "" : rows.back().result;
  }
};

TEST_F(BugReachesTopTest, ABugFailsClosedAndTheLightCannotCheck) {
  // Without a fault both answers are clean, so what follows is the fault's doing.
  HookRun run = hook();
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_EQ(light().state(), State::GREEN);

  engine().kept().quick_check_fault = [] { throw std::logic_error("a bug of ours"); };
  run = hook();
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err, "Pelorin CANNOT CHECK: a bug of ours\n");
  EXPECT_EQ(last_ring_result(), RING_CANNOT);
  EXPECT_EQ(light(), Status::amber("could not check: a bug of ours"));
}

TEST_F(BugReachesTopTest, AnExpectedFailureIsLeftToTheFullCheck) {
  const std::vector<std::function<void()>> faults = {
      [] { system_failure("the ledger could not be read"); },
      [] { throw std::system_error(std::make_error_code(std::errc::io_error)); },
  };
  for (const auto& fault : faults) {
    engine().kept().quick_check_fault = fault;
    const HookRun run = hook();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(last_ring_result(), RING_OK);
    EXPECT_EQ(light().state(), State::GREEN) << light().line();
  }
}

// Each best-effort step of a run, given a part that fails: a bug leaves the run for the
// command's top, while an expected failure is lived through with the run's own words for it.
TEST_F(BugReachesTopTest, ARunsBestEffortStepLetsABugOut) {
  using Fault = std::function<void()>;
  const Fault bug = [] { throw std::logic_error("a bug of ours"); };
  const Fault expected = [] { system_failure("the disk said no"); };
  const TimePoint now = std::chrono::system_clock::now();
  int bundles = 0;

  // A lifecycle run with every part standing in but the failing one; what it kept of the store
  // check begun beside the guard's look is the last word that check was given.
  std::optional<bool> check_ahead_kept;
  const auto lifecycle_host = [&] {
    lifecycle::LifecycleHost host;
    host.engine = &engine();
    host.check = [] { return std::optional<Status>(Status::green()); };
    host.app_running = [](Engine&) { return false; };
    host.store_check_ahead = [&](bool start) { check_ahead_kept = start; };
    host.heartbeat = [](Engine&, TimePoint, const Status&, bool) { return lifecycle::HeartbeatRun{0, "ok", "beat"}; };
    host.scheduled_backup = [](Engine&, TimePoint) {
      return backup::ScheduledBackup{true, false, std::string(lifecycle::BACKUP_NOT_DUE)};
    };
    return host;
  };
  const auto run_event = [&](const char* event, lifecycle::LifecycleHost host) {
    lifecycle::RunArgs args;
    args.now = now;
    args.sleep = [](double) {};
    return lifecycle::run(event, host, args).text;
  };
  struct Case {
    const char* step;
    // Runs the step with the fault in its part; gives the run's words.
    std::function<std::string(const Fault&)> run;
    // What the run says of an expected failure there.
    std::string lived_through;
  };
  const std::vector<Case> cases = {
      {"the tick's status file",
       [&](const Fault& fault) {
         lifecycle::LifecycleHost host = lifecycle_host();
         host.write_status = [&](Engine&, std::string_view, int, std::string_view, std::string_view, TimePoint) {
           fault();
         };
         return run_event("tick", std::move(host));
       },
       "the tick's status file could not be written: the disk said no"},
      {"the guard's note at a start",
       [&](const Fault& fault) {
         lifecycle::LifecycleHost host = lifecycle_host();
         host.note_guard = [&](Engine&) -> bool {
           fault();
           return false;
         };
         return run_event("start", std::move(host));
       },
       "the disk said no"},
      {"the proof bundle's kept receipts",
       [&](const Fault& fault) {
         const FixedClock clock(now);
         const outputs::Outputs made(
             engine(),
             outputs::OutputSettings{.clock = &clock, .assets = {}, .kept = [&](Engine&) -> outputs::KeptReceipts {
                                       fault();
                                       return {};
                                     }});
         const std::filesystem::path picked = folder.path() / ("bundle" + std::to_string(++bundles));
         std::filesystem::create_directories(picked);
         return made.make_proof(picked).dump();
       },
       "the kept receipts could not be read: the disk said no"},
  };
  for (const Case& c : cases) {
    check_ahead_kept.reset();
    EXPECT_THROW(c.run(bug), std::logic_error) << c.step;
    // A store check begun beside a look that met a bug is never kept.
    if (check_ahead_kept) {
      EXPECT_FALSE(*check_ahead_kept) << c.step;
    }
    std::string said;
    ASSERT_NO_THROW(said = c.run(expected)) << c.step;
    EXPECT_NE(said.find(c.lived_through), std::string::npos) << c.step << ": " << said;
  }
}

// A session's start, as an agent tool's hook runs it with nothing watching the folder: the store
// check starts beside the guard's look on a thread of its own, whose last guard keeps nothing;
// the bug is met again on the hook's own thread and reaches the command's top, where the hook
// fails closed with it.
TEST(BugInALifecycleStart, TheHookFailsClosed) {
  TempFolder home;
  EntryFolders folders(FolderSource{.home_setting = home.path().string()}, {});
  Engine& engine = *folders.engine().engine;
  setup(engine, {.person = "Ana", .agent = "Bo"});
  LifecycleSeams seams;
  seams.app_running = [](Engine&) { return false; };
  const auto start = [&] {
    std::istringstream input("{}");
    ::testing::internal::CaptureStdout();
    const int code = lifecycle_main({"start", "--hook"}, folders, input, seams);
    std::istringstream out(::testing::internal::GetCapturedStdout());
    std::string start_line;
    for (std::string line; std::getline(out, line);) {
      if (line.starts_with("Pelorin start: ")) start_line = line;
    }
    return std::make_pair(code, start_line);
  };
  // Without the bug the store checks out (the light is grey only for want of a connected agent).
  const std::string clean = start().second;
  ASSERT_NE(clean.find("sealed store verified"), std::string::npos) << clean;
  engine.kept().quick_check_fault = [] { throw std::logic_error("a bug of ours"); };
  const auto [code, line] = start();
  EXPECT_EQ(line, "Pelorin start: Red: the lifecycle command failed: a bug of ours");
  // A lifecycle hook exits 0 whatever it found, or the tool would drop the red line.
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace desktop::testing
