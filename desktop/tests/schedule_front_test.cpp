// The schedule front over a scheduler of the test's own (the real one would touch this
// computer's): its lines, the scheduled mark and the sealed schedule record written and taken
// out on a set-up folder, the uninstaller's form that writes nothing there, and a scheduler's
// refusal that leaves the folder as it was.
#include "desktop/pelorin_desktop/app/schedule_front.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "desktop/pelorin_desktop/app/setup_run.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "program_run.h"

namespace desktop::front_test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk, so what the tests compare is the file's
// exact bytes. A path that cannot be opened gives an empty string rather than an error.
std::string whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds its tasks in a set; may refuse every listing.
struct RecordingScheduler : Scheduler {
  std::set<std::string> tasks;
  // Read by list() alone: create and remove keep working while it is set, so a refusal here is a
  // failed listing.
  bool refuses = false;
  // The schedule and the arguments are dropped, so these tests prove which names arrive, not when
  // or how the jobs run. Creating a name twice leaves one entry.
  void create(const std::string& name, const Schedule&, const std::vector<std::string>&) override {
    tasks.insert(name);
  }
  std::vector<std::string> list() override {
    if (refuses) throw SchedulerError("schtasks /Query exited 1: Access is denied.");
    // A set iterates in sorted order, so the names come back as pin, tick, verify whatever order
    // they were created in.
    return {tasks.begin(), tasks.end()};
  }
  void remove(const std::string& name) override { tasks.erase(name); }
  std::string_view system() const override { return "windows"; }
};

class ScheduleFrontTest : public ::testing::Test {
 protected:
  void SetUp() override { setup(engine(), {.person = "Ana", .agent = "Bo"}); }

  // The front's exit code and what it printed.
  std::pair<int, std::string> run(bool remove, bool mark, Engine* where) {
    ::testing::internal::CaptureStdout();
    const int code = run_schedule(remove, mark, {.scheduler = &scheduler, .engine = where, .clock = &clock});
    return {code, ::testing::internal::GetCapturedStdout()};
  }
  // Maps each relative path to its bytes, with a fixed marker for what is not a regular file, so
  // comparing two snapshots shows added, missing and changed entries alike.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const std::string& rel : testing::entries_under(root)) {
      files[rel] = fs::is_regular_file(root / rel) ? whole(root / rel) : "(folder)";
    }
    return files;
  }
  nlohmann::json config() const { return nlohmann::json::parse(whole(root / "engine.json")); }
  // Counts newlines, one for each ledger record, so the tests can compare growth without reading
  // the records.
  std::size_t rows() const {
    const std::string ledger = whole(root / "sealed/ledger.jsonl");
    return static_cast<std::size_t>(std::count(ledger.begin(), ledger.end(), '\n'));
  }

  testing::TempFolder home;
  // Built from home, so it must stay declared after it. engine_ comes later still and is therefore
  // destroyed before the folder it works on.
  fs::path root = home.path() / "engine";
  // The engine on that folder, made on first use.
  Engine& engine() const {
    // SetUp makes the first call, so setup and every later step of a test share one Engine. The
    // member is mutable because this accessor is const.
    if (!engine_) engine_.emplace(root);
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  RecordingScheduler scheduler;
  // Time stands still here, which lets the tests spell out the timestamp in the mark and in the
  // record.
  FixedClock clock{*parse_utc_seconds("2026-05-06T12:00:00Z")};
};

TEST_F(ScheduleFrontTest, PutOnThenTakenOffWithTheMarkAndTheRecord) {
  EXPECT_EQ(run(false, true, &engine()), std::make_pair(0, std::string("scheduled: pin, tick, verify\n")));
  EXPECT_EQ(whole(root / "jobs/scheduled.json"), "{\"v\": 1, \"time\": \"2026-05-06T12:00:00Z\"}\n");
  EXPECT_EQ(
      config()["schedule"],
      (nlohmann::json{{"jobs", {"pin", "tick", "verify"}}, {"system", "windows"}, {"time", "2026-05-06T12:00:00Z"}}));
  // Recording the schedule changes engine.json, so its sealed copy has to change with it; a later
  // marking is turned down when the two differ.
  EXPECT_EQ(whole(root / "sealed/notes/engine.json"), whole(root / "engine.json"));
  const std::size_t sealed = rows();
  // The same jobs again: nothing to record.
  EXPECT_EQ(run(false, true, &engine()).first, 0);
  EXPECT_EQ(rows(), sealed);

  EXPECT_EQ(run(true, true, &engine()), std::make_pair(0, std::string("removed: pin, tick, verify\n")));
  EXPECT_FALSE(fs::exists(root / "jobs/scheduled.json"));
  EXPECT_FALSE(config().contains("schedule"));
  // Taking the jobs off adds exactly one record to the count taken after the first scheduling.
  EXPECT_EQ(rows(), sealed + 1);
  EXPECT_EQ(run(true, true, &engine()), std::make_pair(0, std::string("removed: none were scheduled\n")));
  EXPECT_TRUE(scheduler.tasks.empty());
}

TEST_F(ScheduleFrontTest, TheUninstallersFormAndRefusalsLeaveTheFolderAsItWas) {
  ASSERT_EQ(run(false, true, &engine()).first, 0);
  const auto before = snapshot();
  // With mark false the tasks leave the scheduler, while the scheduled mark and the schedule
  // record written by the first run both stay.
  EXPECT_EQ(run(true, false, &engine()), std::make_pair(0, std::string("removed: pin, tick, verify\n")));
  EXPECT_EQ(snapshot(), before);

  scheduler.refuses = true;
  EXPECT_EQ(run(false, true, &engine()),
            std::make_pair(2, std::string("refused: schtasks /Query exited 1: Access is denied.\n")));
  EXPECT_EQ(snapshot(), before);
  // No engine folder: the scheduler alone.
  scheduler.refuses = false;
  EXPECT_EQ(run(false, true, nullptr), std::make_pair(0, std::string("scheduled: pin, tick, verify\n")));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ScheduleFrontTest, AFolderThatCannotBeMarkedStillExitsZero) {
  // One trailing space keeps engine.json valid JSON but breaks its byte match with the sealed
  // copy. The temporary stream closes at the end of the statement, so the change is on disk before
  // the front runs.
  std::ofstream(root / "engine.json", std::ios::app) << " ";
  EXPECT_EQ(run(false, true, &engine()),
            std::make_pair(0, std::string("scheduled: pin, tick, verify\nthe jobs are on the scheduler, but the engine "
                                          "folder could not be marked: engine.json does not match its sealed copy, "
                                          "so the schedule was not recorded in it\n")));
  // The failed marking does not undo the scheduling: the job is still there.
  EXPECT_TRUE(scheduler.tasks.contains("verify"));
}

TEST_F(ScheduleFrontTest, SetupArmsTheSchedulerWhereThereIsOne) {
  SetupRunSeams seams;
  // Arms through the fixture's scheduler and clock, so setup never reaches the computer's own
  // scheduler.
  seams.arm = [&](Engine& folder) { return jobs::arm(folder, scheduler, clock.now(), program_seal()); };
  Options options;
  options.setup = true;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(setup_run(options, engine(), seams), 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  // Setup prints its own report first, so the check covers the ending; the leading newline proves
  // this is a whole line.
  EXPECT_TRUE(out.ends_with("\nscheduled: pin, tick, verify, recorded in engine.json\n")) << out;
  EXPECT_EQ(config()["schedule"]["jobs"], (nlohmann::json{"pin", "tick", "verify"}));
  EXPECT_TRUE(fs::exists(root / "jobs/scheduled.json"));
  // A scheduler that refuses is a line of the report; setup itself stands.
  scheduler.refuses = true;
  ::testing::internal::CaptureStdout();
  // Runs over the folder already set up and armed above, and must still exit 0.
  EXPECT_EQ(setup_run(options, engine(), seams), 0);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.ends_with("\nnot scheduled: schtasks /Query exited 1: Access is denied.\n")) << out;
}

}  // namespace
}  // namespace desktop::front_test
