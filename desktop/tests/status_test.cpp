// The status, judge, the time words and the status board with its listeners and expiry.
#include "desktop/pelorin_desktop/status/status.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <stdexcept>
#include <unordered_set>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/status/status_board.h"
#include "desktop/pelorin_desktop/status/time_words.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;

// The parsed result is dereferenced without a check, so pass only well-formed UTC times.
TimePoint status_at(const char* utc) { return *parse_utc_seconds(utc); }

// A zone is a function from a moment to its offset in seconds. This one is zero throughout, so the
// expected clock times don't depend on the computer's own zone.
const ZoneOffset STATUS_UTC = [](std::int64_t) { return 0; };

// Runs the test under a zone of the tests' choosing and puts the old one back after.
class StatusZoneScope {
 public:
  explicit StatusZoneScope(const char* zone) {
    // The old zone is copied into a string because setenv may invalidate the pointer that getenv
    // returned. The variable belongs to the whole process, so nothing else should read local time
    // on another thread meanwhile.
    if (const char* old = ::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~StatusZoneScope() {
    // A variable that was unset must be unset again, since an empty TZ is not the same as none.
    // The last tzset makes the C library take up the restored zone.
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

TEST(StatusValue, LinesAndNamedConstructors) {
  EXPECT_EQ(Status::green().reason(), "verified");
  EXPECT_EQ(Status::green().line(), "Green: verified");
  // An empty reason is allowed for green alone, and the line then drops its colon too.
  EXPECT_EQ(Status::green("").line(), "Green");
  EXPECT_EQ(Status::amber("x").line(), "Amber: x");
  EXPECT_EQ(Status::red("y").line(), "Red: y");
  EXPECT_EQ(Status::grey("paused").line(), "Grey: paused");
  EXPECT_EQ(Status::amber("x").word(), "attention");
  EXPECT_EQ(Status::red("y").color(), (Rgb{180, 35, 24}));
  EXPECT_EQ(Status::green().color(), (Rgb{18, 122, 62}));
  EXPECT_EQ(Status::grey("g").color(), (Rgb{95, 95, 107}));
  EXPECT_EQ(not_checked(), Status::grey("not checked yet"));
  EXPECT_EQ(state_value(State::AMBER), "amber");
  EXPECT_EQ(state_of_value("grey"), State::GREY);
  // The value must match in case as well: "Grey" is no state and gives nullopt.
  EXPECT_EQ(state_of_value("Grey"), std::nullopt);
  // Compared and hashed by both fields.
  EXPECT_NE(Status::amber("x"), Status::amber("y"));
  EXPECT_NE(Status::amber("x"), Status::red("x"));
  // Two equal ambers fall together and the red with the same reason stays apart, so three
  // insertions leave two entries.
  std::unordered_set<Status> seen{Status::amber("x"), Status::amber("x"), Status::red("x")};
  EXPECT_EQ(seen.size(), 2u);
}

TEST(StatusValue, EveryStateButGreenNeedsAReason) {
  const std::pair<std::function<Status()>, const char*> cases[] = {
      {[] { return Status::red(""); }, "a RED status needs a reason"},
      {[] { return Status::red(" \t\n"); }, "a RED status needs a reason"},
      {[] { return Status::amber(""); }, "a AMBER status needs a reason"},
      {[] { return Status::grey("  "); }, "a GREY status needs a reason"},
      {[] { return Status(static_cast<State>(9), "x"); }, "a status state is GREEN, AMBER, RED or GREY, not 9"},
  };
  // Only std::logic_error is caught, so a different kind of exception escapes and fails the test.
  for (const auto& [make, sentence] : cases) {
    try {
      make();
      ADD_FAILURE() << sentence;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), sentence);
    }
  }
}

// Has an empty message, which leaves judge with no text to show but the name of the type.
struct QuietFailure : std::runtime_error {
  QuietFailure() : std::runtime_error("") {}
};

TEST(Judge, FailuresBecomeAmberNeverGreen) {
  EXPECT_EQ(judge([] { return Status::red("r"); }), Status::red("r"));
  EXPECT_EQ(judge([] { return Status::green(); }), Status::green());
  EXPECT_EQ(judge([]() -> std::optional<Status> { throw Error(ErrorKind::system, "disk gone"); }),
            Status::amber("could not check: disk gone"));
  // The name is expected bare, without the namespaces around it, although the type is declared
  // inside two named ones and an unnamed one.
  EXPECT_EQ(judge([]() -> std::optional<Status> { throw QuietFailure(); }),
            Status::amber("could not check: QuietFailure"));
  // An int has neither a message nor a std::exception base, so the sentence is a fixed one.
  EXPECT_EQ(judge([]() -> std::optional<Status> { throw 7; }),
            Status::amber("could not check: a failure of an unknown kind"));
  // A check that returns nothing must not pass for a good result, so it becomes amber as well.
  EXPECT_EQ(judge([]() -> std::optional<Status> { return std::nullopt; }),
            Status::amber("could not check: the check gave no status, it gave nothing"));
}

TEST(TimeWords, WhenText) {
  const TimePoint now = status_at("2026-12-15T15:30:00Z");
  // The same day gives the clock alone, another day of the year adds the date, and another year,
  // past or future, adds the year. Seconds are dropped, not rounded: 11:59:59 stays 11:59 AM. Hour
  // 0 and hour 12 are both written as 12.
  const std::pair<const char*, const char*> cases[] = {
      {"2026-12-15T00:05:00Z", "12:05 AM"},
      {"2026-12-15T12:00:00Z", "12:00 PM"},
      {"2026-12-15T11:59:59Z", "11:59 AM"},
      {"2026-12-15T23:59:00Z", "11:59 PM"},
      {"2026-12-14T09:07:00Z", "Dec 14, 9:07 AM"},
      {"2026-01-01T13:00:00Z", "Jan 1, 1:00 PM"},
      {"2025-12-14T09:07:00Z", "Dec 14, 2025, 9:07 AM"},
      {"2027-02-03T14:14:00Z", "Feb 3, 2027, 2:14 PM"},
  };
  for (const auto& [moment, text] : cases) EXPECT_EQ(when_text(status_at(moment), now, STATUS_UTC), text) << moment;
  // The zone decides the date as well as the clock.
  const ZoneOffset tokyo = [](std::int64_t) { return 9 * 3600; };
  // Nine hours on, the moment is 05:00 on 16 December and now is 00:30 on the same day, so no date
  // is written, though in UTC the moment lies later on the 15th.
  EXPECT_EQ(when_text(status_at("2026-12-15T20:00:00Z"), now, tokyo), "5:00 AM");
}

TEST(TimeWords, WhenTextAcrossADaylightSavingChange) {
  StatusZoneScope berlin("Europe/Berlin");
  // Berlin's clocks went from 02:00 to 03:00 at 01:00 STATUS_UTC on 29 March 2026.
  const TimePoint now = status_at("2026-03-29T10:00:00Z");
  // No zone is passed, so the one set above applies. 23:30 UTC on the 28th is 00:30 on the 29th in
  // Berlin, the same day as now.
  EXPECT_EQ(when_text(status_at("2026-03-28T23:30:00Z"), now), "12:30 AM");
  EXPECT_EQ(when_text(status_at("2026-03-29T00:59:00Z"), now), "1:59 AM");
  // One second after the case before it ends its minute, the offset is two hours instead of one,
  // so 01:00 UTC reads 3:00 and no time from 2:00 to 2:59 appears.
  EXPECT_EQ(when_text(status_at("2026-03-29T01:00:00Z"), now), "3:00 AM");
  EXPECT_EQ(when_text(status_at("2026-03-28T22:59:00Z"), now), "Mar 28, 11:59 PM");
  EXPECT_EQ(when_text(now, now), "12:00 PM");
  // And back from 03:00 to 02:00 at 01:00 STATUS_UTC on 25 October 2026: 02:30 comes twice.
  const TimePoint autumn = status_at("2026-10-25T12:00:00Z");
  // The offset belongs to each moment: 00:30 plus two hours and 01:30 plus one hour both read
  // 2:30.
  EXPECT_EQ(when_text(status_at("2026-10-25T00:30:00Z"), autumn), "2:30 AM");
  EXPECT_EQ(when_text(status_at("2026-10-25T01:30:00Z"), autumn), "2:30 AM");
  // At 22:00 UTC the offset is still two hours, which gives midnight on the 25th. Using the offset
  // of now, one hour, would give 11:00 PM on the 24th and add a date.
  EXPECT_EQ(when_text(status_at("2026-10-24T22:00:00Z"), autumn), "12:00 AM");
}

TEST(TimeWords, AgoText) {
  const TimePoint now = status_at("2026-12-15T15:30:00Z");
  // A negative age lies ahead of now. Up to 60 seconds ahead still counts as just now, and half a
  // second more does not. Ages are cut down to whole units, so 119 seconds is 1 minute and 7199
  // seconds is 1 hour, and no unit is larger than the day.
  const std::pair<std::chrono::duration<double>, const char*> cases[] = {
      {-60s, "just now"},
      {-61s, "ahead of this computer's clock"},
      {-60.5s, "ahead of this computer's clock"},
      {0s, "just now"},
      {59s, "just now"},
      {59.9s, "just now"},
      {60s, "1 minute ago"},
      {119s, "1 minute ago"},
      {300s, "5 minutes ago"},
      {3599s, "59 minutes ago"},
      {3600s, "1 hour ago"},
      {7199s, "1 hour ago"},
      {10800s, "3 hours ago"},
      {86399s, "23 hours ago"},
      {86400s, "1 day ago"},
      {172800s, "2 days ago"},
      {864000s, "10 days ago"},
      {86400s * 400, "400 days ago"},
  };
  for (const auto& [gone, text] : cases) {
    // The cast goes from seconds in a double to the clock's own tick, which must be finer than a
    // second for the 60.5 case to differ from 60.
    const auto moment = now - std::chrono::duration_cast<TimePoint::duration>(gone);
    EXPECT_EQ(ago_text(moment, now), text) << gone.count();
  }
}

// A board with both clocks in the test's hands.
struct BoardTestClocks {
  FixedClock wall{status_at("2026-12-15T14:00:00Z")};
  double mono = 1000;
  BoardClocks board() {
    // The board gets a pointer to wall and a function that holds this, so the clocks must stay in
    // place and outlive the board. Each test declares them first for that reason.
    return {.wall = &wall, .monotonic = [this] { return mono; }, .zone = STATUS_UTC};
  }
  // Moves both clocks together, as real time does: age is measured on the monotonic one, while
  // green_at and the words of the amber come from the wall clock.
  void pass(double seconds) {
    mono += seconds;
    wall.set(wall.now() + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds)));
  }
};

TEST(StatusBoard, NewBoard) {
  BoardTestClocks clocks;
  StatusBoard board(std::nullopt, clocks.board());
  EXPECT_EQ(board.status(), Status::grey("not checked yet"));
  EXPECT_EQ(board.generation(), 0u);
  EXPECT_EQ(board.green_at(), std::nullopt);
  EXPECT_EQ(board.now(), clocks.wall.now());
  clocks.pass(5);
  // Before the first set, age counts from the making of the board.
  EXPECT_EQ(board.age(), 5);
  StatusBoard given(Status::red("r"), clocks.board());
  EXPECT_EQ(given.status(), Status::red("r"));
  // A status given at the start is not a set, so the generation is still 0.
  EXPECT_EQ(given.generation(), 0u);
}

TEST(StatusBoard, SetCountsAndKeepsTheGreensTime) {
  BoardTestClocks clocks;
  StatusBoard board(std::nullopt, clocks.board());
  EXPECT_EQ(board.set(Status::green()), Status::green());
  EXPECT_EQ(board.green_at(), clocks.wall.now());
  EXPECT_EQ(board.generation(), 1u);
  clocks.pass(10);
  board.set(Status::amber("busy"));
  // The time of the green is dropped as soon as another status replaces it.
  EXPECT_EQ(board.green_at(), std::nullopt);
  EXPECT_EQ(board.status_and_generation(), std::make_pair(Status::amber("busy"), 2ull));
  // An empty status is not ignored: it becomes an amber and counts as a set. With the refresh
  // below, that brings the generation from 2 to 4.
  EXPECT_EQ(board.set(std::optional<Status>()), Status::amber("could not check: the status given was nothing"));
  EXPECT_EQ(board.refresh([]() -> std::optional<Status> { throw Error(ErrorKind::system, "gone"); }),
            Status::amber("could not check: gone"));
  EXPECT_EQ(board.generation(), 4u);
}

TEST(StatusBoard, GreenExpiresAfterMaxAgeAndTheAmberIsRetoldUntilASet) {
  BoardTestClocks clocks;
  StatusBoard board(std::nullopt, clocks.board());
  std::vector<Status> heard;
  board.listen([&](const Status& s) { heard.push_back(s); });
  const TimePoint green_time = clocks.wall.now();
  board.set(Status::green());
  ASSERT_EQ(heard.size(), 1u);

  // An age equal to the limit has not expired. Nothing is counted or told at 180, and one more
  // second turns the green amber.
  clocks.pass(180);
  EXPECT_EQ(board.expire(180), Status::green());
  EXPECT_EQ(board.generation(), 1u);
  EXPECT_EQ(heard.size(), 1u);

  clocks.pass(1);
  // The time named is that of the last green, 14:00, not the moment it expired.
  const Status amber = Status::amber("could not check since 2:00 PM");
  EXPECT_EQ(board.expire(180), amber);
  EXPECT_EQ(board.generation(), 2u);
  EXPECT_EQ(board.green_at(), std::nullopt);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard.back(), amber);
  // age() counts from the last real set, never from an expire.
  EXPECT_EQ(board.age(), 181);
  EXPECT_EQ(board.snapshot(), std::make_pair(amber, 181.0));

  clocks.pass(15);
  // The words are unchanged, yet the generation still rises and the listeners are told again.
  EXPECT_EQ(board.expire(180), amber);
  EXPECT_EQ(board.generation(), 3u);
  EXPECT_EQ(heard.size(), 3u);
  // Said anew each turn: once the day has changed, the time gains its date.
  clocks.pass(86400);
  // By now 86,596 seconds have passed since the green, so the clock reads 14:03:16 on 16 December
  // and the green's time needs its date.
  EXPECT_EQ(board.expire(180), Status::amber("could not check since Dec 15, 2:00 PM"));
  EXPECT_EQ(heard.size(), 4u);
  (void)green_time;

  // A new green starts the age again. The fifth generation and the fifth message both come from
  // this set, since the expire at 100 seconds adds nothing.
  board.set(Status::green());
  clocks.pass(100);
  EXPECT_EQ(board.expire(180), Status::green());
  EXPECT_EQ(heard.size(), 5u);
  EXPECT_EQ(board.generation(), 5u);
}

TEST(StatusBoard, ExpireLeavesOtherStatusesAlone) {
  BoardTestClocks clocks;
  StatusBoard board(std::nullopt, clocks.board());
  clocks.pass(1000);
  EXPECT_EQ(board.expire(180), not_checked());
  board.set(Status::red("changed"));
  clocks.pass(1000);
  EXPECT_EQ(board.expire(180), Status::red("changed"));
  // The one count is the set to red. Neither expire added to it, though both came long after the
  // limit of 180.
  EXPECT_EQ(board.generation(), 1u);
}

TEST(StatusBoard, AFailingListenerStopsNeitherTheOthersNorTheSet) {
  BoardTestClocks clocks;
  StatusBoard board(std::nullopt, clocks.board());
  std::vector<std::string> order;
  board.listen([&](const Status&) { order.push_back("first"); });
  board.listen([&](const Status&) {
    order.push_back("failing");
    throw std::runtime_error("listener broke");
  });
  board.listen([&](const Status& s) {
    order.push_back("last");
    // A listener may read the board freely: the lock is let go before it is told.
    EXPECT_EQ(board.status(), s);
  });
  // The failing listener stands between two others, so the call shows both that the error does not
  // reach the caller and that the later listener is still told, in the order they were added.
  EXPECT_EQ(board.set(Status::red("r")), Status::red("r"));
  EXPECT_EQ(board.status(), Status::red("r"));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "failing", "last"}));
}

}  // namespace
}  // namespace desktop::testing
