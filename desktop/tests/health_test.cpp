// The health section: which things need a look, how long each has stood (kept in
// jobs/health.json, failing towards the person's choice), its printed lines, the top of
// RESUME.md and the Wake page's record.
#include "desktop/pelorin_desktop/lifecycle/health.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/jobs/job_status.h"
#include "desktop/pelorin_desktop/lifecycle/wake_info.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "program_run.h"

namespace desktop::lifecycle {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::minutes;

// A missing file also reads as "", so the test for no note at all asks fs::exists instead.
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

// Every look is given this time or an offset from it, so ages and first sightings come out as
// fixed text and never depend on the real clock.
const TimePoint NOW = *parse_utc_seconds("2026-05-06T12:00:00Z");

TEST(HealthHeartbeat, LateMissingAndUnreadableEntries) {
  struct Case {
    HeartbeatEntry entry;
    bool scheduler_built;
    std::optional<std::string> line;
  };
  // The pairs sit on both sides of each limit: 59 minutes is fine and 61 is late, 4 minutes ahead
  // is tolerated and 6 is not. The last case has no entry and no scheduler either, yet it is
  // reported, because a failed read is a problem wherever the program runs.
  const Case cases[] = {
      {{.at = NOW - minutes(59)}, true, std::nullopt},
      {{.at = NOW - minutes(61)}, true, "the newest heartbeat entry is STALE: 1 h 1 min ago"},
      {{.at = NOW - minutes(61)}, false, "the newest heartbeat entry is STALE: 1 h 1 min ago"},
      {{.at = NOW + minutes(6)}, true, "the newest heartbeat entry is STALE: dated in the future"},
      {{.at = NOW + minutes(4)}, true, std::nullopt},
      {{}, true, "no heartbeat entry has been written yet"},
      // Nothing starts the tick where the scheduler is not built: no entry is no item there.
      {{}, false, std::nullopt},
      {{.failure = "Permission denied"}, false, "journal/HEARTBEAT.md cannot be read: Permission denied"},
  };
  for (const Case& c : cases) EXPECT_EQ(heartbeat_problem(c.entry, NOW, c.scheduler_built), c.line);
}

class HealthFolder : public ::testing::Test {
 protected:
  // Makes only the engine folder. The jobs folder is left out on purpose, so a test can see
  // whether a look created it.
  void SetUp() override { fs::create_directories(root); }
  std::vector<HealthItem> look(const Status& status, TimePoint now, bool record = true) {
    return health(&engine(), status, now, record, sources);
  }
  std::string note() { return read_whole(root / "jobs/health.json"); }

  testing::TempFolder folder;
  // Built from folder, so it has to be declared after it: members are initialized in the order of
  // their declaration.
  fs::path root = folder.path() / "engine";
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root);
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  HeartbeatEntry heartbeat{};
  BackupLine backup{};
  // The functions capture the fixture and read its fields when they are called, so a test can
  // change heartbeat or backup between two looks. With scheduler_built false, the default empty
  // heartbeat raises no item.
  HealthSources sources{.heartbeat = [this](Engine&) { return heartbeat; },
                        .backup = [this](Engine&, TimePoint) { return backup; },
                        .scheduler_built = false};
};

TEST_F(HealthFolder, AFreshFolderHereNeedsNoLookAndWritesNoNote) {
  const std::vector<HealthItem> items = look(Status::green(), NOW);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(health_lines(items), std::vector<std::string>{"Health: nothing needs a look."});
  // With nothing to remember and no note yet, the look leaves the disk alone even though recording
  // is on.
  EXPECT_FALSE(fs::exists(root / "jobs"));
  // A red or grey status is no item: the status line says it.
  EXPECT_TRUE(look(Status::red("changed, not yet sealed: RESUME.md"), NOW).empty());
  EXPECT_TRUE(look(Status::grey("paused"), NOW).empty());
}

TEST_F(HealthFolder, AnAmberWhoseNumbersChangeIsOneItemWithOneFirstSighting) {
  std::vector<HealthItem> items = look(Status::amber("could not check since 14:02"), NOW);
  ASSERT_EQ(items.size(), 1u);
  // The key is the status text with each run of digits turned into "#", so 14:02 becomes "#:#".
  // The printed line keeps the real numbers.
  EXPECT_EQ(items[0], (HealthItem{.key = "status:could not check since #:#",
                                  .line = "Amber: could not check since 14:02",
                                  .since = "2026-05-06T12:00:00Z",
                                  .age = "0 s ago",
                                  .choice = false}));
  EXPECT_EQ(note(), "{\"v\": 1, \"since\": {\"status:could not check since #:#\": \"2026-05-06T12:00:00Z\"}}\n");
  // Three minutes later the time in the text differs but the key is the same, so the first
  // sighting stays at 12:00 and the age grows to 3 minutes while the line shows the new text.
  items = look(Status::amber("could not check since 14:05"), NOW + minutes(3));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].since, "2026-05-06T12:00:00Z");
  EXPECT_EQ(items[0].line, "Amber: could not check since 14:05");
  EXPECT_EQ(health_lines(items),
            (std::vector<std::string>{"Health: 1 thing needs a look.",
                                      "  - Amber: could not check since 14:05 (since 3 min ago)"}));
  // Words that change make a new item; the old one leaves the note.
  items = look(Status::amber("another reason"), NOW + minutes(4));
  EXPECT_EQ(note(), "{\"v\": 1, \"since\": {\"status:another reason\": \"2026-05-06T12:04:00Z\"}}\n");
}

TEST_F(HealthFolder, AnItemStandingEightDaysAsksForThePersonsChoice) {
  // The backup was first seen on 28 April at 12:00, exactly eight days before NOW, which is past
  // the seven-day limit. The heartbeat's date lies three days ahead of NOW.
  write_whole(
      root / "jobs/health.json",
      "{\"v\": 1, \"since\": {\"backup\": \"2026-04-28T12:00:00Z\", \"heartbeat\": \"2026-05-09T00:00:00Z\"}}\n");
  backup = {.kind = "stale", .line = "Backup: the last one was 9 days ago", .last_ok = "x"};
  heartbeat = {.text = "## Heartbeat", .at = NOW - hours(2)};
  const std::vector<HealthItem> items = look(Status::amber("no backup folder has been picked yet"), NOW);
  ASSERT_EQ(items.size(), 3u);
  // Only the backup has stood too long, so it alone gets the request to the person, and its age
  // moves in front of its line. The amber status has no entry in the note and starts at 0 seconds.
  EXPECT_EQ(health_lines(items),
            (std::vector<std::string>{
                "Health: 3 things need a look, 1 of them older than 7 days and waiting for the person's choice.",
                "  - Amber: no backup folder has been picked yet (since 0 s ago)",
                "  - the newest heartbeat entry is STALE: 2 h 0 min ago (since 0 s ago)",
                "  - Tell the person, this needs your choice: resolve it, or retire it (8 days ago): Backup: the last "
                "one was 9 days ago"}));
  // The heartbeat's first sighting was ahead of the clock: taken as now, and written so.
  EXPECT_EQ(items[1].since, "2026-05-06T12:00:00Z");
  EXPECT_EQ(note(),
            "{\"v\": 1, \"since\": {\"backup\": \"2026-04-28T12:00:00Z\", \"heartbeat\": \"2026-05-06T12:00:00Z\", "
            "\"status:no backup folder has been picked yet\": \"2026-05-06T12:00:00Z\"}}\n");
  // Nothing standing: the single line, and the note rewritten empty.
  heartbeat = {.text = "## Heartbeat", .at = NOW};
  backup = {};
  EXPECT_EQ(health_lines(look(Status::green(), NOW)), std::vector<std::string>{"Health: nothing needs a look."});
  // Unlike in a fresh folder, a note already exists here, so it is rewritten without items. If an
  // old date stayed, a problem that came back later would seem to have stood all along.
  EXPECT_EQ(note(), "{\"v\": 1, \"since\": {}}\n");
}

TEST_F(HealthFolder, ANoteThatCannotBeReadMakesEveryItemWaitForTheChoice) {
  // One sample for each way the note can be wrong: not JSON, not an object, another version, since
  // not an object, a date that does not parse, and a version of true, which must not pass for the
  // number 1.
  const std::string unreadable[] = {"x",
                                    "[]",
                                    "{\"v\": 2, \"since\": {}}",
                                    "{\"v\": 1, \"since\": []}",
                                    "{\"v\": 1, \"since\": {\"heartbeat\": \"yesterday\"}}",
                                    "{\"v\": true, \"since\": {}}"};
  heartbeat = {.failure = "Permission denied"};
  for (const std::string& bytes : unreadable) {
    SCOPED_TRACE(bytes);
    write_whole(root / "jobs/health.json", bytes);
    const std::vector<HealthItem> items = look(Status::green(), NOW);
    ASSERT_EQ(items.size(), 1u);
    // A lost date counts against the item: with the age unknown it asks for the choice at once,
    // instead of starting again at 0 seconds and staying quiet for another week.
    EXPECT_EQ(items[0].age, "how long it has stood cannot be read");
    EXPECT_EQ(items[0].since, "");
    EXPECT_TRUE(items[0].choice);
    EXPECT_EQ(health_lines(items)[1],
              "  - Tell the person, this needs your choice: resolve it, or retire it (how long it has stood cannot be "
              "read): journal/HEARTBEAT.md cannot be read: Permission denied");
    // Rewritten with the item dated eight days back, so it keeps needing the choice.
    EXPECT_EQ(note(), "{\"v\": 1, \"since\": {\"heartbeat\": \"2026-04-28T12:00:00Z\"}}\n");
    // This look reads the note the first one rewrote, so the age is known again. Had the item been
    // dated NOW, a damaged note would have reset the wait.
    const std::vector<HealthItem> again = look(Status::green(), NOW);
    EXPECT_EQ(again[0].age, "8 days ago");
    EXPECT_TRUE(again[0].choice);
  }
  // A look that does not record leaves the note alone.
  write_whole(root / "jobs/health.json", "x");
  // With record false the damaged note keeps its bytes, so a look that only displays cannot change
  // what a later one finds.
  look(Status::green(), NOW, false);
  EXPECT_EQ(note(), "x");
}

TEST_F(HealthFolder, AJobCountsHereOnceItsStatusFileExists) {
  EXPECT_TRUE(look(Status::green(), NOW).empty());
  jobs::write_status(engine(), "verify", 0, "ok", "Green: the sealed store verified", NOW);
  // The status file is one hour old here and raises nothing; at 72 hours it is stale and reads as
  // 3 days.
  EXPECT_TRUE(look(Status::green(), NOW + hours(1)).empty());
  const std::vector<HealthItem> items = look(Status::green(), NOW + hours(72));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].key, "job:verify");
  EXPECT_TRUE(items[0].line.starts_with("verify: STALE, last wrote 3 days ago (")) << items[0].line;
  // The wait for the choice runs from the first look that saw the item, not from the job's last
  // write. A job silent for three days is therefore a new item here.
  EXPECT_FALSE(items[0].choice);
}

TEST(HealthEngine, NoEngineFolderIsTheOneEngineItem) {
  const std::vector<HealthItem> items = health(nullptr, Status::green(), NOW, true, {});
  // Without a folder there is no note to keep a first sighting in, so since and age stay empty and
  // the printed line ends without an age in parentheses.
  EXPECT_EQ(items, (std::vector<HealthItem>{
                       {.key = "engine", .line = "could not find the engine folder, so nothing can be checked"}}));
  EXPECT_EQ(health_lines(items),
            (std::vector<std::string>{"Health: 1 thing needs a look.",
                                      "  - could not find the engine folder, so nothing can be checked"}));
}

TEST(ResumeTop, FifteenLinesFifteenHundredCharactersAndTheReplacedBytes) {
  testing::TempFolder folder;
  const fs::path root = folder.path();
  Engine engine(root);
  std::string sixteen;
  // One line more than is shown, with CR LF endings. The expected text has plain line feeds and
  // ends in "..." on a line of its own to mark the cut.
  for (int i = 1; i <= 16; ++i) sixteen += "line " + std::to_string(i) + "\r\n";
  write_whole(root / "RESUME.md", sixteen);
  std::string fifteen;
  for (int i = 1; i <= 15; ++i) fifteen += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
  EXPECT_EQ(resume_top(engine), fifteen + "\n...");
  write_whole(root / "RESUME.md", "short\n\nbad \xff byte\n");
  // The byte that is not valid UTF-8 becomes the three-byte replacement character. The blank line
  // inside is kept, the last line feed goes, and no "..." follows because nothing was cut.
  EXPECT_EQ(resume_top(engine), "short\n\nbad \xef\xbf\xbd byte");
  std::string wide;
  for (int i = 0; i < 1501; ++i) wide += "\xc3\xa9";
  write_whole(root / "RESUME.md", wide);
  // 1500 characters of two bytes each are 3000 bytes, so the cut falls between characters and not
  // after 1500 bytes.
  EXPECT_EQ(resume_top(engine), wide.substr(0, 3000) + "\n...");
  fs::remove(root / "RESUME.md");
  EXPECT_THROW(resume_top(engine), Error);
}

TEST(WakeInfo, ThePagesRecordFailsClosedPartByPart) {
  testing::TempFolder folder;
  const fs::path root = folder.path();
  Engine engine(root);
  HealthSources sources{
      .heartbeat = [](Engine&) { return HeartbeatEntry{.text = "## Heartbeat x", .at = NOW - minutes(10)}; },
      .backup = [](Engine&,
                   TimePoint) { return BackupLine{.kind = "ok", .line = "Backed up today", .last_ok = "2026-05-06"}; }};
  // The check returns no status at all, which has to show as amber and never as green. The folder
  // has no RESUME.md either, so two parts fail while heartbeat and backup still have to come
  // through.
  const WakeInfo info = wake_info(
      &engine, [] { return std::optional<Status>(); }, NOW, sources);
  const nlohmann::json page = info.as_json();
  EXPECT_EQ(page["status"]["state"], "amber");
  EXPECT_EQ(page["status"]["line"], "Amber: could not check: the check gave no status, it gave nothing");
  // Position 11 with length 8 picks the clock time out of the local text, after the ten characters
  // of the date and a space.
  EXPECT_EQ(page["status"]["age"], "checked at " + local_text(NOW).substr(11, 8) + ", just now");
  EXPECT_EQ(page["heartbeat"], (nlohmann::json{{"found", true}, {"text", "## Heartbeat x"}, {"age", "10 min ago"}}));
  EXPECT_EQ(page["backup"], (nlohmann::json{{"kind", "ok"}, {"line", "Backed up today"}, {"last_ok", "2026-05-06"}}));
  EXPECT_EQ(page["resume"]["found"], false);
  EXPECT_TRUE(page["resume"]["text"].get<std::string>().starts_with("RESUME.md cannot be read: "));
  // Only the amber status is an item: a heartbeat 10 minutes old is in time and the backup is
  // fine. The unreadable RESUME.md shows in its own part of the record, not here.
  ASSERT_EQ(page["health"].size(), 1u);
  EXPECT_EQ(page["health"][0]["key"], "status:could not check: the check gave no status, it gave nothing");

  // The sources would still answer and the status is green, but without an engine their answers
  // are not used. Heartbeat and resume name the missing folder, and the backup falls back to
  // never.
  const WakeInfo none = wake_info(
      nullptr, [] { return std::optional<Status>(Status::green()); }, NOW, sources);
  EXPECT_EQ(none.heartbeat_text, "could not find the engine folder");
  EXPECT_EQ(none.resume_text, "could not find the engine folder");
  EXPECT_EQ(none.backup.kind, "never");
  EXPECT_EQ(none.backup.line, "Not backed up yet");
  ASSERT_EQ(none.health.size(), 1u);
  EXPECT_EQ(none.health[0].key, "engine");
}

}  // namespace
}  // namespace desktop::lifecycle
