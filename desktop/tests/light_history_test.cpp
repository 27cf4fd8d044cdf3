// The light's history: the recorder's lines, the trim, the stretches and the day, strip and
// week views.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/history/light_recorder.h"
#include "desktop/pelorin_desktop/history/light_views.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "engine_folder_fixture.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;

// The parsed result is dereferenced with no check, so the text must be a valid UTC time with the T
// and the Z, as in 2026-12-15T12:00:00Z.
TimePoint light_at(const std::string& utc) { return *parse_utc_seconds(utc); }

// A zone whose offset is zero at every moment makes local midnights fall on UTC midnights, so the
// tests that pass it give the same days whatever zone the machine is set to.
const DayZone LIGHT_UTC = ZoneOffset([](std::int64_t) { return 0; });

// These builders serve both as input and as the expected file text, so their key order, spacing
// and closing newline must match what the recorder writes byte for byte.
std::string open_at(const std::string& t) { return "{\"at\": \"" + t + "\", \"event\": \"open\"}\n"; }
std::string closed_at(const std::string& t) { return "{\"at\": \"" + t + "\", \"event\": \"closed\"}\n"; }
std::string alive_at(const std::string& t) { return "{\"at\": \"" + t + "\", \"event\": \"alive\"}\n"; }
// State and reason are pasted in without escaping, so a quote or backslash in either would break
// the JSON. The reason key is written even when the reason is empty.
std::string colour_at(const std::string& t, const std::string& state, const std::string& reason = "") {
  return "{\"at\": \"" + t + "\", \"reason\": \"" + reason + "\", \"state\": \"" + state + "\"}\n";
}

// Tests either plant a history with lines() and read it through the views, or drive a Recorder and
// compare file() with the expected text.
class LightHistoryTest : public EngineFolderTest {
 protected:
  void SetUp() override {
    EngineFolderTest::SetUp();
    // The recorder takes a folder as set up only when this file is there;
    // AFolderNotSetUpGetsNoFile removes it to show the other case.
    put("engine.json", "{}\n");
  }
  // Each call replaces the whole history, which lets one test try several histories in turn
  // without earlier lines counting.
  void lines(const std::string& text) { put("jobs/light.jsonl", text); }
  std::string file() { return read_at(root / "jobs/light.jsonl"); }
};

// The members are bare pointers, so whatever they point to must live until expect_day returns.
struct ExpectedStretch {
  const char* start;
  const char* end;
  const char* state;
  const char* reason;
};

// The sizes are compared first because the loop indexes got by want's length. A failed ASSERT
// leaves only this helper, and the calling test goes on. The word is worked out from the expected
// state, so the tables need not carry it.
void expect_day(const std::vector<DayStretch>& got, const std::vector<ExpectedStretch>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(utc_seconds_text(got[i].stretch.start), want[i].start) << i;
    EXPECT_EQ(utc_seconds_text(got[i].stretch.end), want[i].end) << i;
    EXPECT_EQ(got[i].stretch.state, want[i].state) << i;
    EXPECT_EQ(got[i].stretch.reason, want[i].reason) << i;
    EXPECT_EQ(got[i].word, light_word(want[i].state)) << i;
  }
}

TEST_F(LightHistoryTest, TheWorkedDay) {
  // The first colour comes five seconds after the open line, yet the green stretch is expected
  // from 09:00:00: the seconds before a run's first colour are given to that colour and make no
  // stretch of their own.
  lines(open_at("2026-12-14T09:00:00Z") + colour_at("2026-12-14T09:00:05Z", "green", "verified") +
        colour_at("2026-12-14T10:00:00Z", "red", "changed") + colour_at("2026-12-14T10:30:00Z", "green", "approved") +
        closed_at("2026-12-14T17:00:00Z"));
  const TimePoint now = light_at("2026-12-15T12:00:00Z");
  expect_day(day(engine(), "2026-12-14", now, LIGHT_UTC),
             {{"2026-12-14T00:00:00Z", "2026-12-14T09:00:00Z", "closed", "the app was closed"},
              {"2026-12-14T09:00:00Z", "2026-12-14T10:00:00Z", "green", "verified"},
              {"2026-12-14T10:00:00Z", "2026-12-14T10:30:00Z", "red", "changed"},
              {"2026-12-14T10:30:00Z", "2026-12-14T17:00:00Z", "green", "approved"},
              {"2026-12-14T17:00:00Z", "2026-12-15T00:00:00Z", "closed", "the app was closed"}});
  const auto squares = strip(engine(), now, LIGHT_UTC);
  // Thirty squares is the default, oldest first with today last: 29 days back from 15 December is
  // 16 November, and index 28 is yesterday.
  ASSERT_EQ(squares.size(), 30u);
  EXPECT_EQ(squares.back(), (DaySquare{"2026-12-15", "closed", "closed"}));
  // Half an hour of red decides the whole day's square, over the green hours and the closed ones.
  EXPECT_EQ(squares[28], (DaySquare{"2026-12-14", "red", "bad"}));
  EXPECT_EQ(squares.front().date, "2026-11-16");
  // Today, before now, is one closed stretch up to now; a day after now has none.
  expect_day(day(engine(), "2026-12-15", now, LIGHT_UTC),
             {{"2026-12-15T00:00:00Z", "2026-12-15T12:00:00Z", "closed", "the app was closed"}});
  EXPECT_TRUE(day(engine(), "2026-12-16", now, LIGHT_UTC).empty());
}

TEST_F(LightHistoryTest, ADayWithTimeNobodyWatchedIsNeverGreen) {
  lines(open_at("2026-12-13T20:00:00Z") + colour_at("2026-12-13T20:00:01Z", "green", "verified"));
  const TimePoint now = light_at("2026-12-15T12:00:00Z");
  // Index 1 of three squares is 14 December. The last run has no closed line, so it counts as
  // going on up to now and covers that day from midnight to midnight.
  EXPECT_EQ(strip(engine(), now, LIGHT_UTC, 3)[1], (DaySquare{"2026-12-14", "green", "ok"}));
  lines(open_at("2026-12-13T20:00:00Z") + colour_at("2026-12-13T20:00:01Z", "green", "verified") +
        closed_at("2026-12-14T08:00:00Z") + open_at("2026-12-14T08:10:00Z") +
        colour_at("2026-12-14T08:10:01Z", "green", "verified"));
  const auto squares = strip(engine(), now, LIGHT_UTC, 3);
  // The ten minutes closed from 08:00 to 08:10 are enough to turn a day that was otherwise green
  // to grey.
  EXPECT_EQ(squares[1], (DaySquare{"2026-12-14", "grey", "unknown"}));
  // Today is watched from midnight to now: ok.
  EXPECT_EQ(squares[2], (DaySquare{"2026-12-15", "green", "ok"}));
}

TEST_F(LightHistoryTest, ReasonsAndARunThatStoppedWithoutClosing) {
  // The first run has no closed line, so it ends at its last sign of life, the alive line at
  // 09:40, and the hour to the next open line gets the STOPPED reason. A new reason at 09:30
  // splits the red although the colour stays the same.
  lines(open_at("2026-12-14T09:00:00Z") + colour_at("2026-12-14T09:00:01Z", "red", "one") +
        colour_at("2026-12-14T09:30:00Z", "red", "two") + alive_at("2026-12-14T09:40:00Z") +
        open_at("2026-12-14T10:40:00Z") + colour_at("2026-12-14T10:40:01Z", "amber", "busy") +
        closed_at("2026-12-14T11:00:00Z"));
  // The temporary string made from STOPPED lives until this whole statement ends, so its pointer
  // holds while expect_day reads it. Moved into a table declared beforehand, the pointer would
  // dangle.
  expect_day(day(engine(), "2026-12-14", light_at("2026-12-14T12:00:00Z"), LIGHT_UTC),
             {{"2026-12-14T00:00:00Z", "2026-12-14T09:00:00Z", "closed", "the app was closed"},
              {"2026-12-14T09:00:00Z", "2026-12-14T09:30:00Z", "red", "one"},
              {"2026-12-14T09:30:00Z", "2026-12-14T09:40:00Z", "red", "two"},
              {"2026-12-14T09:40:00Z", "2026-12-14T10:40:00Z", "closed", std::string(STOPPED).c_str()},
              {"2026-12-14T10:40:00Z", "2026-12-14T11:00:00Z", "amber", "busy"},
              {"2026-12-14T11:00:00Z", "2026-12-14T12:00:00Z", "closed", "the app was closed"}});
}

TEST_F(LightHistoryTest, ALineDatedAfterNowNeverRunsBackwards) {
  lines(open_at("2026-12-14T09:00:00Z") + colour_at("2026-12-14T09:00:01Z", "green", "verified") +
        colour_at("2026-12-16T09:00:00Z", "red", "from a clock put back"));
  const TimePoint now = light_at("2026-12-15T12:00:00Z");
  for (const Stretch& s : stretches(read_light(engine()), now)) EXPECT_LE(s.start, s.end);
  // The red line dated 16 December lies past now, so it neither shows nor cuts the green short:
  // green runs from midnight to now.
  expect_day(day(engine(), "2026-12-15", now, LIGHT_UTC),
             {{"2026-12-15T00:00:00Z", "2026-12-15T12:00:00Z", "green", "verified"}});
}

TEST_F(LightHistoryTest, UnreadableLinesAreSkippedAndTheRestSortedByTime) {
  // Of these eleven lines four can be used. The others are not JSON, are not an object, have a
  // time in another layout, have no time, or have a year out of range.
  lines(colour_at("2026-12-14T09:00:02Z", "red", "b") + "not json\n" + "[1]\n" +
        "{\"at\": \"2026-12-14 09:00:00\", \"event\": \"open\"}\n" + "{\"event\": \"open\"}\n" +
        colour_at("2026-12-14T09:00:01Z", "green", "a") + open_at("2026-12-14T09:00:01Z") + "\xff\xfe\n" +
        colour_at("2026-12-14T09:00:03Z", "amber", "caf\xc3\xa9 \xff") +
        colour_at("2626-12-14T09:00:03Z", "red", "a year no clock of ours holds") +
        colour_at("0001-01-01T00:00:00Z", "red", "nor this one"));
  const auto got = read_light(engine());
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].state, "green");  // equal times keep the file's order
  EXPECT_TRUE(got[1].is_open());
  EXPECT_EQ(got[2].reason, "b");
  // A stray byte inside a reason costs only that byte, which becomes U+FFFD, while the valid
  // two-byte letter before it is kept.
  EXPECT_EQ(got[3].reason, "caf\xc3\xa9 \xef\xbf\xbd");
  fs::remove(root / "jobs/light.jsonl");
  // A missing file reads as an empty history and not as an error.
  EXPECT_TRUE(read_light(engine()).empty());
}

TEST_F(LightHistoryTest, RecorderWritesItsLinesInTheFilesLayout) {
  FixedClock clock(light_at("2026-12-15T09:00:00Z"));
  Recorder recorder(engine(), clock);
  recorder.opened();
  clock.set(light_at("2026-12-15T09:00:05Z"));
  recorder.heard(Status::red("caf\xc3\xa9 changed"));
  clock.set(light_at("2026-12-15T09:01:00Z"));
  // The state is still red, but a new reason is enough for a new line. The 400 characters are cut
  // to 300 in the file.
  recorder.heard(Status::red(std::string(400, 'x')));
  clock.set(light_at("2026-12-15T17:00:00Z"));
  recorder.closed();
  EXPECT_EQ(file(),
            open_at("2026-12-15T09:00:00Z") +
                "{\"at\": \"2026-12-15T09:00:05Z\", \"reason\": \"caf\xc3\xa9 changed\", \"state\": \"red\"}\n" +
                colour_at("2026-12-15T09:01:00Z", "red", std::string(300, 'x')) + closed_at("2026-12-15T17:00:00Z"));
  EXPECT_TRUE(recorder.unwritten().empty());
}

TEST_F(LightHistoryTest, AColourLineBeforeOpenWritesTheOpenLineFirst) {
  FixedClock clock(light_at("2026-12-15T09:00:00Z"));
  Recorder recorder(engine(), clock);
  recorder.heard(Status::green());
  EXPECT_EQ(file(), open_at("2026-12-15T09:00:00Z") + colour_at("2026-12-15T09:00:00Z", "green", "verified"));
}

TEST_F(LightHistoryTest, TheSameStatusEveryMinuteLeavesAnAliveLineAboutEveryTenMinutes) {
  FixedClock clock(light_at("2026-12-15T09:00:00Z"));
  Recorder recorder(engine(), clock);
  recorder.opened();
  // Of 31 equal statuses the first writes the colour line, and those at minutes 10, 20 and 30
  // write alive lines; the others write nothing.
  for (int minute = 0; minute <= 30; ++minute) {
    clock.set(light_at("2026-12-15T09:00:00Z") + std::chrono::minutes(minute));
    recorder.heard(Status::green());
  }
  EXPECT_EQ(file(), open_at("2026-12-15T09:00:00Z") + colour_at("2026-12-15T09:00:00Z", "green", "verified") +
                        alive_at("2026-12-15T09:10:00Z") + alive_at("2026-12-15T09:20:00Z") +
                        alive_at("2026-12-15T09:30:00Z"));
}

TEST_F(LightHistoryTest, AFolderNotSetUpGetsNoFile) {
  fs::remove(root / "engine.json");
  FixedClock clock(light_at("2026-12-15T09:00:00Z"));
  Recorder recorder(engine(), clock);
  recorder.opened();
  recorder.heard(Status::red("r"));
  recorder.closed();
  EXPECT_FALSE(fs::exists(root / "jobs"));
  // Lines for a folder that is not set up are dropped, not held for later as they are after a
  // failed write.
  EXPECT_TRUE(recorder.unwritten().empty());
}

TEST_F(LightHistoryTest, FailedWritesKeepAThousandLinesAndNeverTheNewestOrARed) {
  // A directory at the file's path makes every write fail, even for a user whom permission bits
  // would not stop.
  fs::create_directories(root / "jobs/light.jsonl");  // a folder where the file should be
  FixedClock clock(light_at("2026-12-15T09:00:00Z"));
  Recorder recorder(engine(), clock);
  recorder.opened();
  recorder.heard(Status::red("r"));
  for (int i = 1; i <= 1200; ++i) {
    clock.set(light_at("2026-12-15T09:00:00Z") + std::chrono::seconds(i));
    recorder.heard(Status::red("r"));
  }
  const auto kept = recorder.unwritten();
  // While no write lands, each status heard adds an alive line, even one second after the last.
  // The 1,000 kept are the open line, the first red line and 998 alive lines, from second 203 to
  // second 1200.
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_TRUE(kept[0].is_open());
  EXPECT_EQ(kept[1].state, "red");
  EXPECT_EQ(kept.back().at, clock.now());
  // The oldest alive lines went first.
  EXPECT_EQ(kept[2].at, light_at("2026-12-15T09:00:00Z") + std::chrono::seconds(1200 - 997));
  // The views read the kept lines: the square is never ok past a write that did not land.
  EXPECT_EQ(strip(engine(), clock.now(), LIGHT_UTC, 1, kept).back().state, "red");

  // Once the file can be written, the kept lines land first, each with its own time.
  fs::remove(root / "jobs/light.jsonl");
  clock.set(clock.now() + 1s);
  recorder.heard(Status::green());
  EXPECT_TRUE(recorder.unwritten().empty());
  const auto written = read_light(engine());
  // The 1,000 kept lines and the new green one.
  ASSERT_EQ(written.size(), 1001u);
  EXPECT_EQ(written.back().state, "green");
  EXPECT_EQ(written[1].state, "red");
}

TEST_F(LightHistoryTest, TrimKeepsARunsOpenLineAndItsLastColourBeforeTheCut) {
  // The cut is 40 days before 2026-12-15T12:00:00Z: 2026-11-05T12:00:00Z.
  lines(open_at("2026-10-01T08:00:00Z") + colour_at("2026-10-01T08:00:01Z", "green", "old") +
        closed_at("2026-10-01T09:00:00Z") +  // a whole run before the cut
        open_at("2026-11-01T08:00:00Z") + colour_at("2026-11-01T08:00:01Z", "green", "a") +
        colour_at("2026-11-02T08:00:00Z", "amber", "b") + alive_at("2026-11-03T08:00:00Z") +  // runs on past the cut
        alive_at("2026-11-10T08:00:00Z") + colour_at("2026-11-11T08:00:00Z", "green", "c"));
  FixedClock clock(light_at("2026-12-15T12:00:00Z"));
  Recorder recorder(engine(), clock);
  recorder.opened();
  // The October run goes whole. Of the run that crosses the cut, the open line stays, and so does
  // amber "b", the colour in force at the cut; green "a" and the alive line of 3 November say
  // nothing more about the time after it.
  EXPECT_EQ(file(), open_at("2026-11-01T08:00:00Z") + colour_at("2026-11-02T08:00:00Z", "amber", "b") +
                        alive_at("2026-11-10T08:00:00Z") + colour_at("2026-11-11T08:00:00Z", "green", "c") +
                        open_at("2026-12-15T12:00:00Z"));
  EXPECT_FALSE(fs::exists(root / "jobs/light.jsonl.tmp"));
  // A second trim keeps the same lines.
  const std::string before = file();
  // The clock has not moved, so the cut is the same and only the second recorder's own open line
  // is added.
  Recorder again(engine(), clock);
  again.opened();
  EXPECT_EQ(file(), before + open_at("2026-12-15T12:00:00Z"));
}

TEST_F(LightHistoryTest, WeekCountsColourChanges) {
  const TimePoint now = light_at("2026-12-15T12:00:00Z");
  lines(open_at("2026-12-10T08:00:00Z") + colour_at("2026-12-10T08:00:01Z", "green") +
        colour_at("2026-12-11T08:00:00Z", "red", "x") + colour_at("2026-12-11T08:00:10Z", "red", "other reason") +
        colour_at("2026-12-12T08:00:00Z", "green"));
  WeekCount found = week(engine(), now);
  // The first green has no colour before it and the second red line differs only in its reason, so
  // neither counts. That leaves green to red and red to green.
  EXPECT_EQ(found.changes, 2);
  EXPECT_EQ(found.to, (std::vector<std::pair<std::string, int>>{{"red", 1}, {"green", 1}}));
  EXPECT_EQ(week_line(found), "In the last 7 days the light changed color 2 times: 1 to red, 1 to green.");

  lines(open_at("2026-12-10T08:00:00Z") + colour_at("2026-12-10T08:00:01Z", "green") +
        closed_at("2026-12-10T09:00:00Z") + open_at("2026-12-11T08:00:00Z") +
        colour_at("2026-12-11T08:00:01Z", "green"));
  found = week(engine(), now);
  // The colour after the gap is compared with the last one before it, green with green, so closing
  // and opening the app is no change.
  EXPECT_EQ(found.changes, 0);
  EXPECT_EQ(week_line(found), "In the last 7 days the light did not change color.");

  // Another colour after a gap is a change; one before the week began is not counted.
  lines(open_at("2026-12-01T08:00:00Z") + colour_at("2026-12-01T08:00:01Z", "green") +
        colour_at("2026-12-02T08:00:00Z", "amber", "a") + closed_at("2026-12-10T09:00:00Z") +
        open_at("2026-12-11T08:00:00Z") + colour_at("2026-12-11T08:00:01Z", "red", "r"));
  // The week begins on 8 December at 12:00. The turn to amber on 2 December is too early to count,
  // but amber is still the colour that the red of 11 December is compared with.
  found = week(engine(), now);
  EXPECT_EQ(week_line(found), "In the last 7 days the light changed color once: 1 to red.");
  EXPECT_EQ(week_line({.days = 7, .changes = 3, .to = {{"red", 1}, {"green", 2}}}),
            "In the last 7 days the light changed color 3 times: 1 to red, 2 to green.");
}

TEST_F(LightHistoryTest, DayRefusesWhatIsNotADate) {
  const TimePoint now = light_at("2026-12-15T12:00:00Z");
  // Some have the wrong shape, such as an unpadded month or a time added on; others, such as 30
  // February, have the right shape but name no real day.
  for (const char* bad : {"2026-13-01", "2026-02-30", "2026-1-01", "20261201", "2026-12-01T00:00", "", "yesterday"}) {
    try {
      day(engine(), bad, now, LIGHT_UTC);
      // Reached only when day() returns without throwing. It does not end the test, so the
      // remaining values are still tried.
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::refused);
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a date");
    }
  }
}

// Sets the time zone of the whole process for one scope and puts the old one back, even when a
// failed ASSERT leaves the test early.
class LightZoneScope {
 public:
  explicit LightZoneScope(const char* zone) {
    // The value is copied before setenv, which may invalidate the pointer getenv gave. An empty
    // old_ means TZ was not set, so the destructor unsets it and does not set it to an empty text.
    if (const char* old = ::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LightZoneScope() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(LightHistoryTest, TheDayOfAClockChangeIsTwentyThreeOrTwentyFiveHoursLong) {
  // The object needs a name: an unnamed temporary would restore the old zone at the end of this
  // line.
  LightZoneScope berlin("Europe/Berlin");
  const TimePoint now = light_at("2026-12-15T12:00:00Z");
  // With no zone passed, the days follow the process's own zone. Berlin's midnight is 23:00Z
  // before the change and 22:00Z after it, so this day is 23 hours long; in October the order is
  // reversed and the day has 25.
  const auto spring = day(engine(), "2026-03-29", now);
  ASSERT_EQ(spring.size(), 1u);
  EXPECT_EQ(utc_seconds_text(spring[0].stretch.start), "2026-03-28T23:00:00Z");
  EXPECT_EQ(spring[0].stretch.end - spring[0].stretch.start, 23h);
  const auto autumn = day(engine(), "2026-10-25", now);
  ASSERT_EQ(autumn.size(), 1u);
  EXPECT_EQ(utc_seconds_text(autumn[0].stretch.start), "2026-10-24T22:00:00Z");
  EXPECT_EQ(autumn[0].stretch.end - autumn[0].stretch.start, 25h);
  // The strip's days follow the local midnights too.
  lines(open_at("2026-12-14T23:30:00Z") + colour_at("2026-12-14T23:30:01Z", "red", "r"));
  // 23:30Z on 14 December is 00:30 on the 15th in Berlin, so the red belongs to the 15th; by UTC
  // days it would have marked the 14th.
  const auto squares = strip(engine(), now, std::nullopt, 2);
  EXPECT_EQ(squares[0], (DaySquare{"2026-12-14", "closed", "closed"}));
  EXPECT_EQ(squares[1], (DaySquare{"2026-12-15", "red", "bad"}));
}

}  // namespace
}  // namespace desktop::testing
