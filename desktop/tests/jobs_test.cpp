// The scheduled jobs: status files byte for byte (python3's json.dumps forms), their reading
// and the health of a job failing closed, the short ages, the scheduled mark, putting the jobs
// on a fake scheduler and taking them off, and the schedule record sealed through a seam.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/jobs/job_health.h"
#include "desktop/pelorin_desktop/jobs/job_status.h"
#include "desktop/pelorin_desktop/jobs/jobs_file.h"
#include "desktop/pelorin_desktop/jobs/schedule_jobs.h"
#include "desktop/pelorin_desktop/jobs/schedule_mark.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "engine_folder_fixture.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using testing::EngineFolderTest;
using namespace desktop::jobs;
using namespace std::chrono_literals;

// The parse result is dereferenced unchecked, so pass only well-formed times such as
// 2026-10-18T03:00:41Z; a malformed one would not show up as a clean test failure.
TimePoint at(const char* text) { return *parse_utc_seconds(text); }

// Turns a throw into its message so that the exact wording can be compared. When the step returns
// normally, the fixed text comes back instead, so an expected refusal that never happens fails
// with a readable difference. Only exceptions derived from std::exception are caught.
std::string sentence_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

class JobsTest : public EngineFolderTest {};

TEST_F(JobsTest, StatusFileIsByteForByteTheJsonDumpsForm) {
  // The expected bytes pin the key order, the space after each colon and comma, and the newline at
  // the end, not just the values.
  write_status(engine(), "verify", 0, "ok",
               "Green: the sealed store verified, 812 rows, every file matches its sealed copy",
               at("2026-10-18T03:00:41Z"));
  EXPECT_EQ(read_at(root / "jobs" / "verify.json"),
            "{\"v\": 1, \"job\": \"verify\", \"exit\": 0, \"result\": \"ok\", \"line\": \"Green: the sealed store "
            "verified, 812 rows, every file matches its sealed copy\", \"time\": \"2026-10-18T03:00:41Z\"}\n");
  // Non-ASCII raw, control characters and DEL as "?", quotes and backslashes escaped.
  write_status(engine(), "tick", 3, "amber", "Zo\xc3\xab \"q\" \n\x7f \\ \xe2\x9c\x93", at("2026-10-18T03:00:41Z"));
  EXPECT_EQ(
      read_at(root / "jobs" / "tick.json"),
      "{\"v\": 1, \"job\": \"tick\", \"exit\": 3, \"result\": \"amber\", \"line\": \"Zo\xc3\xab \\\"q\\\" ?? \\\\ "
      "\xe2\x9c\x93\", \"time\": \"2026-10-18T03:00:41Z\"}\n");
  // A result outside the list is refused before the file is touched: the read further down still
  // finds exit 3 and amber from the previous write.
  EXPECT_EQ(sentence_of([&] { write_status(engine(), "tick", 0, "green", "x", at("2026-10-18T03:00:41Z")); }),
            "a job's result is one of ok, amber, red, grey, failed, not 'green'");
  // No temporary file is left beside them.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(root / "jobs")) names.insert(entry.path().filename().string());
  // Comparing the whole set catches a leftover under whatever name it might have.
  EXPECT_EQ(names, (std::set<std::string>{"tick.json", "verify.json"}));
  JobStatus read = read_status(engine(), "tick");
  EXPECT_EQ(read.exit, 3);
  EXPECT_EQ(read.result, "amber");
  EXPECT_EQ(read.time, at("2026-10-18T03:00:41Z"));
}

TEST_F(JobsTest, JobsFolderIsMadeOnlyUnderAnExistingParent) {
  fs::path missing = root / "not-there";
  Engine not_there(missing);
  // Only jobs/ itself may be created. If the engine folder is missing, the write throws and leaves
  // no new folder behind.
  EXPECT_THROW(write_jobs_file(not_there, "x.json", "{}"), Error);
  EXPECT_FALSE(fs::exists(missing));
  // A link at the target is replaced, never written through.
  put("elsewhere.txt", "keep");
  fs::create_directory(root / "jobs");
  fs::create_symlink(root / "elsewhere.txt", root / "jobs" / "tick.json");
  write_jobs_file(engine(), "tick.json", "new");
  // Had the write followed the link, this file would now hold "new" and tick.json would still be a
  // link.
  EXPECT_EQ(read_at(root / "elsewhere.txt"), "keep");
  EXPECT_EQ(read_at(root / "jobs" / "tick.json"), "new");
  EXPECT_FALSE(fs::is_symlink(root / "jobs" / "tick.json"));
  // A jobs folder that is a link is never written through.
  fs::remove_all(root / "jobs");
  fs::create_directory(root / "away");
  fs::create_directory_symlink(root / "away", root / "jobs");
  EXPECT_EQ(sentence_of([&] { write_jobs_file(engine(), "tick.json", "new"); }),
            "jobs/ is a link or not a folder, so nothing is written through it");
  // The refusal comes before anything is created, so the folder behind the link stays empty.
  EXPECT_TRUE(fs::is_empty(root / "away"));
}

TEST_F(JobsTest, ReadStatusRefusesEachFieldInOrder) {
  // Valid closing fields shared by the cases that break v, job or exit, so that the field under
  // test is the only bad one.
  const std::string good_tail = R"("result": "ok", "line": "x", "time": "2026-10-18T03:00:41Z"})";
  struct Case {
    std::string bytes;
    std::string sentence;
  };
  // The cases run in the order v, job, exit, result, line, time. JSON types are held strictly:
  // true does not pass for 1, false does not pass for 0, and 0.0 is not a whole number. A time
  // with a space for the T and no Z is refused, and a missing time gets the same sentence as a
  // malformed one.
  const std::vector<Case> cases = {
      {"{\"v\": 1,", "tick.json is not readable JSON: "},
      {"[]", "tick.json: field v is not 1"},
      {R"({"v": 2, "job": "tick", "exit": 0, )" + good_tail, "tick.json: field v is not 1"},
      {R"({"v": true, "job": "tick", "exit": 0, )" + good_tail, "tick.json: field v is not 1"},
      {R"({"v": 1, "job": "verify", "exit": 0, )" + good_tail, "tick.json: field job is not tick"},
      {R"({"v": 1, "job": "tick", "exit": false, )" + good_tail, "tick.json: field exit is not a whole number"},
      {R"({"v": 1, "job": "tick", "exit": 0.0, )" + good_tail, "tick.json: field exit is not a whole number"},
      {R"({"v": 1, "job": "tick", "exit": 0, "result": "green", "line": "x", "time": "2026-10-18T03:00:41Z"})",
       "tick.json: field result is not one of ok, amber, red, grey, failed"},
      {R"({"v": 1, "job": "tick", "exit": 0, "result": "ok", "line": 5, "time": "2026-10-18T03:00:41Z"})",
       "tick.json: field line is not text"},
      {R"({"v": 1, "job": "tick", "exit": 0, "result": "ok", "line": "x", "time": "2026-10-18 03:00:41"})",
       "tick.json: field time is not a time like 2026-10-18T14:30:05Z"},
      {R"({"v": 1, "job": "tick", "exit": 0, "result": "ok", "line": "x"})",
       "tick.json: field time is not a time like 2026-10-18T14:30:05Z"},
  };
  for (const auto& c : cases) {
    put("jobs/tick.json", c.bytes);
    // Only the start is compared, because the unreadable case goes on after its colon with further
    // detail that is not pinned here.
    EXPECT_TRUE(sentence_of([&] { read_status(engine(), "tick"); }).starts_with(c.sentence)) << c.bytes;
  }
  fs::remove(root / "jobs" / "tick.json");
  // A missing file raises its own type, so a caller can tell "never written" from "written but
  // bad".
  EXPECT_THROW(read_status(engine(), "tick"), StatusNotFound);
}

TEST_F(JobsTest, HealthFailsClosed) {
  const Job& tick = *find_job("tick");
  const TimePoint now = at("2026-10-18T12:00:00Z");
  // No status file exists yet, and that already counts as stale rather than as unknown or fine.
  EXPECT_EQ(job_health(engine(), tick, now).line, "tick: STALE, it has never written its status");
  struct Case {
    TimePoint written;
    int exit;
    std::string result;
    std::string state;
    std::string line;
  };
  // The tick job runs every 1800 s. A status 59 minutes old still passes and one 61 minutes old is
  // stale, even though its run succeeded. A time 4 minutes ahead is tolerated and one 6 minutes
  // ahead is not. In the last two cases the status is fresh, but exit 0 and result ok must both
  // hold: either one alone gives failed.
  const std::vector<Case> cases = {
      {now - 61min, 0, "ok", "stale", "tick: STALE, last wrote 1 h 1 min ago (exit 0, ok: done)"},
      {now - 59min, 0, "ok", "ok", "tick: ran 59 min ago (exit 0, ok: done)"},
      {now + 6min, 0, "ok", "stale", "tick: STALE, its status is dated in the future (2026-10-18T12:06:00Z)"},
      {now + 4min, 0, "ok", "ok", "tick: ran dated in the future (exit 0, ok: done)"},
      {now - 10s, 0, "grey", "failed", "tick: last run 10 s ago did not pass (exit 0, grey: done)"},
      {now - 10s, 3, "ok", "failed", "tick: last run 10 s ago did not pass (exit 3, ok: done)"},
  };
  for (const auto& c : cases) {
    write_status(engine(), "tick", c.exit, c.result, "done", c.written);
    JobHealth health = job_health(engine(), tick, now);
    EXPECT_EQ(health.state, c.state) << c.line;
    EXPECT_EQ(health.line, c.line);
    // Both stale and failed ask for a look; ok is the one state that does not.
    EXPECT_EQ(health.needs_a_look(), c.state != "ok");
  }
  // A damaged file must not throw out of the health check; it is reported as stale, with the
  // reading error kept in the line.
  put("jobs/tick.json", "x");
  JobHealth unreadable = job_health(engine(), tick, now);
  EXPECT_EQ(unreadable.state, "stale");
  EXPECT_TRUE(unreadable.line.starts_with("tick: STALE, its status cannot be read: tick.json is not readable JSON: "))
      << unreadable.line;
}

TEST(JobAges, AreShortWords) {
  // Values are cut down, never rounded up: 59.9 gives 59 s. 7260 is two hours and 60 s, so 2 h 1
  // min. Hours run on to 172799 (47 h 59 min), and from 172800, which is 48 hours, whole days are
  // used; 1e7 / 86400 is about 115.7, so 115 days.
  const std::vector<std::pair<double, std::string>> cases = {
      {-0.5, "dated in the future"}, {0, "0 s ago"},          {59.9, "59 s ago"},      {60, "1 min ago"},
      {3599, "59 min ago"},          {3600, "1 h 0 min ago"}, {7260, "2 h 1 min ago"}, {172799, "47 h 59 min ago"},
      {172800, "2 days ago"},        {1e7, "115 days ago"},
  };
  for (const auto& [seconds, words] : cases) EXPECT_EQ(age_text(seconds), words) << seconds;
}

TEST(JobTable, HoldsTheThreeJobsAndTheirWords) {
  // An assertion rather than an expectation, because the lines below index the table and must not
  // run if it is shorter.
  ASSERT_EQ(jobs::JOBS().size(), 3u);
  EXPECT_EQ(jobs::JOBS()[0].name, "tick");
  EXPECT_EQ(jobs::JOBS()[0].interval_seconds(), 1800);
  EXPECT_EQ(jobs::JOBS()[0].args, (std::vector<std::string>{"lifecycle", "tick"}));
  EXPECT_EQ(jobs::JOBS()[1].schedule, Schedule::daily("03:00"));
  EXPECT_EQ(jobs::JOBS()[2].schedule, Schedule::daily("13:00"));
  EXPECT_TRUE(jobs::JOBS()[2].added_later);
  // heartbeat is not one of the three jobs in the table, yet it still has words; an unknown name
  // such as backup gives nullopt.
  EXPECT_EQ(job_words("heartbeat"), "Pelorin's scheduled check-in");
  EXPECT_EQ(job_words("pin"), "Pelorin's weekly pin");
  EXPECT_EQ(job_words("backup"), std::nullopt);
}

TEST_F(JobsTest, APinJobAddedLaterCountsOnceItRanOrIsRecorded) {
  const Job& pin = *find_job("pin");
  const Job& tick = *find_job("tick");
  put("engine.json",
      R"({"v": 1, "person": "P", "agent": "A", "schedule": {"jobs": ["tick", "verify"], "system": "windows"}})");
  EXPECT_TRUE(counts(engine(), tick, true));
  // The pin job is marked added_later, so a record listing just tick and verify does not make it
  // count, even where a scheduler starts the jobs.
  EXPECT_FALSE(counts(engine(), pin, true));
  put("engine.json",
      R"({"v": 1, "person": "P", "agent": "A", "schedule": {"jobs": ["pin", "tick", "verify"], "system": "windows"}})");
  EXPECT_TRUE(counts(engine(), pin, true));
  EXPECT_EQ(recorded_jobs(engine()), (std::vector<std::string>{"pin", "tick", "verify"}));
  // Where no scheduler starts the jobs, a job counts only once it has written its status.
  EXPECT_FALSE(counts(engine(), tick, false));
  // The record still lists pin here, but with the last argument false being recorded is not
  // enough; the status written next is what makes it count.
  EXPECT_FALSE(counts(engine(), pin, false));
  write_status(engine(), "pin", 0, "ok", "not due", at("2026-10-18T13:00:00Z"));
  EXPECT_TRUE(counts(engine(), pin, false));
  put("engine.json", "{not json");
  // An engine.json that cannot be parsed yields an empty list instead of an exception.
  EXPECT_TRUE(recorded_jobs(engine()).empty());
}

TEST_F(JobsTest, ScheduledMarkCountsAnUnreadableOneAsJustScheduled) {
  const TimePoint now = at("2026-10-18T12:00:00Z");
  // With no mark at all the answer is nullopt, which is distinct from the damaged marks below that
  // yield the current time.
  EXPECT_EQ(scheduled_since(engine(), now), std::nullopt);
  mark_scheduled(engine(), true, at("2026-10-01T08:00:00Z"));
  EXPECT_EQ(read_at(root / "jobs" / "scheduled.json"), "{\"v\": 1, \"time\": \"2026-10-01T08:00:00Z\"}\n");
  EXPECT_EQ(scheduled_since(engine(), now), at("2026-10-01T08:00:00Z"));
  put("jobs/scheduled.json", "{\"v\": 1, \"time\": \"yesterday\"}");
  EXPECT_EQ(scheduled_since(engine(), now), now);
  // A lone 0xff byte is neither valid UTF-8 nor JSON, so this covers a parse failure, where the
  // case above covers a bad field in sound JSON.
  put("jobs/scheduled.json", "\xff");
  EXPECT_EQ(scheduled_since(engine(), now), now);
  mark_scheduled(engine(), false, now);
  EXPECT_FALSE(fs::exists(root / "jobs" / "scheduled.json"));
  // Taking the mark off a second time must be harmless, as the file is already gone.
  mark_scheduled(engine(), false, now);
}

// A scheduler of the test's own, holding its tasks in a set; a hook may make it lie.
struct FakeScheduler : Scheduler {
  std::set<std::string> tasks;
  // Every call in the order it came, so the tests can check the sequence as well as the final
  // tasks.
  std::vector<std::string> calls;
  std::set<std::string> drops;   // created but never listed
  std::set<std::string> sticks;  // removed but still listed

  // The schedule is ignored, so these tests do not check which times are handed over. Each
  // argument is joined with a leading space, giving entries such as "create tick lifecycle tick".
  // The call is logged even when the task is then dropped.
  void create(const std::string& name, const Schedule&, const std::vector<std::string>& args) override {
    std::string words;
    for (const auto& a : args) words += " " + a;
    calls.push_back("create " + name + words);
    if (!drops.count(name)) tasks.insert(name);
  }
  std::vector<std::string> list() override {
    calls.push_back("list");
    return {tasks.begin(), tasks.end()};
  }
  void remove(const std::string& name) override {
    calls.push_back("remove " + name);
    if (!sticks.count(name)) tasks.erase(name);
  }
  std::string_view system() const override { return "windows"; }
};

TEST(ScheduleAll, PutsTheJobsOnAndTakesOldOnesOff) {
  FakeScheduler scheduler;
  // heartbeat stands for a retired job of ours and must go; other belongs to someone else and must
  // stay.
  scheduler.tasks = {"heartbeat", "other"};
  EXPECT_EQ(schedule_all(scheduler), (std::vector<std::string>{"pin", "tick", "verify"}));
  // Creation follows the table order, while the returned names are sorted. The first list comes
  // after every create, and the second confirms that the removal took effect. Old tasks are
  // removed only once the new ones are on.
  EXPECT_EQ(scheduler.calls, (std::vector<std::string>{"create tick lifecycle tick", "create verify --job verify",
                                                       "create pin --job pin", "list", "remove heartbeat", "list"}));
  EXPECT_EQ(scheduler.tasks, (std::set<std::string>{"other", "pin", "tick", "verify"}));

  FakeScheduler dropping;
  dropping.drops = {"tick", "pin"};
  // The names appear in creation order, tick before pin, not in the sorted order of the set.
  EXPECT_EQ(sentence_of([&] { schedule_all(dropping); }), "created but not listed afterwards: tick, pin");
}

TEST(ScheduleAll, UnscheduleTakesOffOnlyOurOwn) {
  FakeScheduler scheduler;
  scheduler.tasks = {"backup", "other", "tick", "verify"};
  // backup is not in the job table but is still recognised as ours and removed, so tasks under
  // older names are not left running.
  EXPECT_EQ(unschedule_all(scheduler), (std::vector<std::string>{"backup", "tick", "verify"}));
  EXPECT_EQ(scheduler.tasks, (std::set<std::string>{"other"}));
  // With nothing of ours left, a second run returns an empty list and does not throw.
  EXPECT_TRUE(unschedule_all(scheduler).empty());

  FakeScheduler sticky;
  sticky.tasks = {"pin", "tick"};
  sticky.sticks = {"tick"};
  EXPECT_EQ(sentence_of([&] { unschedule_all(sticky); }), "still on the scheduler after removing: tick");

  // Getting a scheduler for an unsupported platform succeeds; the refusal comes when it is first
  // used.
  auto not_built = for_platform(Platform::other);
  EXPECT_THROW(schedule_all(*not_built), NotBuiltYet);
  EXPECT_THROW(unschedule_all(*not_built), NotBuiltYet);
}

class ScheduleRecordTest : public EngineFolderTest {
 protected:
  struct Sealed {
    std::string rel, data, by;
    nlohmann::json extra;
  };
  std::vector<Sealed> sealed;
  // Stands in for the live-write path: writes the file and its sealed copy alike.
  SealNow seal_now = [this](Engine& where, std::string_view rel, std::string_view data, std::string_view by,
                            const nlohmann::json& extra) {
    // The views are copied into strings here because they may not outlive the call.
    sealed.push_back({std::string(rel), std::string(data), std::string(by), extra});
    put_at(where.folder().file(rel), std::string(data));
    // Keeping both copies equal matters for the tests that record twice: the next record_schedule
    // compares engine.json with its sealed copy and would refuse if they differed.
    put_at(where.folder().sealed_copy(rel), std::string(data));
  };
  // Already laid out with a two-space indent and a final newline, so that adding the schedule and
  // taking it out again can be compared byte for byte.
  const std::string config =
      "{\n  \"v\": 1,\n  \"person\": \"Zo\xc3\xab\",\n  \"agent\": \"A\",\n"
      "  \"namespace\": \"pelorin-0123456789abcdef\"\n}\n";
};

TEST_F(ScheduleRecordTest, ArmSealsTheRecordOnceAndKeepsEveryOtherField) {
  sealed_file("engine.json", config);
  FakeScheduler scheduler;
  EXPECT_EQ(arm(engine(), scheduler, at("2026-10-18T03:00:41Z"), seal_now),
            (std::vector<std::string>{"pin", "tick", "verify"}));
  ASSERT_EQ(sealed.size(), 1u);
  EXPECT_EQ(sealed[0].rel, "engine.json");
  EXPECT_EQ(sealed[0].by, "setup");
  EXPECT_EQ(sealed[0].extra, (nlohmann::json{{"note", "the scheduled jobs recorded"}}));
  // python3: json.dumps(..., indent=2, ensure_ascii=False) + "\n"
  EXPECT_EQ(sealed[0].data,
            "{\n  \"v\": 1,\n  \"person\": \"Zo\xc3\xab\",\n  \"agent\": \"A\",\n  \"namespace\": "
            "\"pelorin-0123456789abcdef\",\n  \"schedule\": {\n    \"jobs\": [\n      \"pin\",\n      \"tick\",\n      "
            "\"verify\"\n    ],\n    \"system\": \"windows\",\n    \"time\": \"2026-10-18T03:00:41Z\"\n  }\n}\n");
  EXPECT_EQ(read_at(root / "jobs" / "scheduled.json"), "{\"v\": 1, \"time\": \"2026-10-18T03:00:41Z\"}\n");
  // The same jobs and backend again: nothing written.
  EXPECT_FALSE(record_schedule(engine(), std::vector<std::string>{"verify", "tick", "pin"}, "windows",
                               at("2026-10-19T03:00:00Z"), seal_now));
  // The second call gave the jobs in another order and a later time; neither counts as a change,
  // so no new seal is made.
  EXPECT_EQ(sealed.size(), 1u);
  // Taken out: the other fields as they were.
  EXPECT_TRUE(record_schedule(engine(), std::nullopt, "windows", at("2026-10-19T03:00:00Z"), seal_now));
  EXPECT_EQ(sealed.back().data, config);
  EXPECT_EQ(sealed.back().extra, (nlohmann::json{{"note", "the scheduled jobs taken off"}}));
  // Nothing is recorded any more, so taking it out again returns false and seals nothing.
  EXPECT_FALSE(record_schedule(engine(), std::nullopt, "windows", at("2026-10-19T03:00:00Z"), seal_now));
  EXPECT_EQ(sealed.size(), 2u);
}

TEST_F(ScheduleRecordTest, RefusesAFolderNotSetUpOrAnEngineJsonNotSealed) {
  EXPECT_EQ(
      sentence_of([&] { record_schedule(engine(), std::nullopt, "windows", at("2026-10-18T03:00:41Z"), seal_now); }),
      "the engine folder is not set up");
  sealed_file("engine.json", config);
  // One trailing space leaves the JSON meaning the same but changes the bytes, and that is enough
  // to refuse.
  put("engine.json", config + " ");
  EXPECT_EQ(sentence_of([&] {
              record_schedule(engine(), std::vector<std::string>{"tick"}, "windows", at("2026-10-18T03:00:41Z"),
                              seal_now);
            }),
            "engine.json does not match its sealed copy, so the schedule was not recorded in it");
  EXPECT_TRUE(sealed.empty());
  // A scheduler that refuses stops arm before the mark and the record.
  put("engine.json", config);
  auto not_built = for_platform(Platform::other);
  EXPECT_THROW(arm(engine(), *not_built, at("2026-10-18T03:00:41Z"), seal_now), NotBuiltYet);
  EXPECT_FALSE(fs::exists(root / "jobs" / "scheduled.json"));
  EXPECT_TRUE(sealed.empty());
}

TEST_F(ScheduleRecordTest, AddJobPutsOneMoreOnAndRecordsIt) {
  sealed_file("engine.json", config);
  FakeScheduler scheduler;
  EXPECT_EQ(sentence_of([&] { add_job(engine(), scheduler, "pin", at("2026-10-18T03:00:41Z"), seal_now); }),
            "no scheduled jobs are recorded for this engine folder; run setup again");
  // The missing record is noticed before the scheduler is touched, so no task is created that
  // nothing records.
  EXPECT_TRUE(scheduler.calls.empty());
  // Drops the last three characters, newline, brace and newline, to splice in a schedule. Its jobs
  // are unsorted, its system is a number and its time is not a time, to see how add_job copes with
  // an odd record.
  std::string recorded = config.substr(0, config.size() - 3) +
                         ",\n  \"schedule\": {\"jobs\": [\"verify\", \"tick\"], \"system\": 7, \"time\": \"x\"}\n}\n";
  sealed_file("engine.json", recorded);
  scheduler.tasks = {"tick", "verify"};
  FakeScheduler dropping;
  dropping.drops = {"pin"};
  EXPECT_EQ(sentence_of([&] { add_job(engine(), dropping, "pin", at("2026-10-18T03:00:41Z"), seal_now); }),
            "created but not listed afterwards: pin");
  // The record is sealed only after the new task has been seen in the list.
  EXPECT_TRUE(sealed.empty());
  add_job(engine(), scheduler, "pin", at("2026-10-18T03:00:41Z"), seal_now);
  // Only the new job is created; tick and verify are not put on again.
  EXPECT_EQ(scheduler.calls, (std::vector<std::string>{"create pin --job pin", "list"}));
  ASSERT_EQ(sealed.size(), 1u);
  auto fields = nlohmann::json::parse(sealed[0].data);
  // The new name is merged into the recorded jobs and sorted. The system comes from the old
  // record, not from the scheduler: 7 is not text, so it becomes an empty string instead of
  // "windows". The time is replaced by the one passed in.
  EXPECT_EQ(fields["schedule"],
            (nlohmann::json{{"jobs", {"pin", "tick", "verify"}}, {"system", ""}, {"time", "2026-10-18T03:00:41Z"}}));
  EXPECT_FALSE(fs::exists(root / "jobs" / "scheduled.json")) << "the mark is left as it was";
}

}  // namespace
}  // namespace desktop
