// The expiry thread's reminder look over recording stand-ins: which turns look at the pin, when
// the all-clear is asked, and what a failure to hand a toast over changes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/app/notices.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/times.h"

namespace desktop::testing {
namespace {

// What the look did, in order: "seen", "pin", "untold", "all clear", "notify <title>".
struct LookRecord {
  std::vector<std::string> steps;
  std::optional<Toast> pin_toast;
  std::optional<Toast> all_clear_toast;
  bool pin_fails = false;
  bool notify_fails = false;

  // The functions hold a pointer to this record, so it must outlive the look and stay where it is.
  ReminderLook look() {
    return {
        .seen = [this](TimePoint) { steps.push_back("seen"); },
        .pin =
            [this](TimePoint) {
              // The step is written down before the failure, so a look that fails still shows it
              // was tried.
              steps.push_back("pin");
              if (pin_fails) system_failure("the receipts could not be read");
              return pin_toast;
            },
        .untold = [this] { steps.push_back("untold"); },
        .all_clear =
            [this](TimePoint) {
              steps.push_back("all clear");
              return all_clear_toast;
            },
        .notify =
            [this](const std::string& title, const std::string&) {
              steps.push_back("notify " + title);
              if (notify_fails) system_failure("no notification server");
              return false;
            },
    };
  }
};

const TimePoint LOOK_AT = *parse_utc_seconds("2026-10-18T08:00:00Z");

TEST(ReminderLook, TheFirstLookAtThePinComesOnTheFourthTurn) {
  LookRecord record;
  const ReminderLook look = record.look();
  // Turns 1 to 3 and 5 to 7 give one "seen" each; turns 4 and 8 look at the pin and, with no pin
  // toast to show, go on to the all-clear.
  for (unsigned long turn = 1; turn <= 8; ++turn) reminder_look(look, LOOK_AT, turn);
  EXPECT_EQ(record.steps, (std::vector<std::string>{"seen", "seen", "seen", "pin", "all clear", "seen", "seen", "seen",
                                                    "pin", "all clear"}));
  // A turn whose clock could not be read looks at nothing.
  record.steps.clear();
  // Turn 12 would look at the pin and turn 13 would not, so both kinds of turn are tried without a
  // time.
  reminder_look(look, std::nullopt, 12);
  reminder_look(look, std::nullopt, 13);
  EXPECT_TRUE(record.steps.empty());
}

TEST(ReminderLook, APinToastTakesTheMinuteAndOneNotHandedOverIsToldAgain) {
  struct Case {
    std::string name;
    bool pin_toast;
    bool all_clear_toast;
    bool pin_fails;
    bool notify_fails;
    std::vector<std::string> steps;
  };
  // In the first case an all-clear is ready too but is not even asked for. Only a pin toast that
  // was not handed over is followed by "untold"; a lost all-clear is not. When the pin look fails,
  // the turn falls back to "seen" and still asks for the all-clear.
  const std::vector<Case> cases{
      {"pin", true, true, false, false, {"pin", "notify Pin"}},
      {"pin not handed over", true, false, false, true, {"pin", "notify Pin", "untold"}},
      {"all clear", false, true, false, false, {"pin", "all clear", "notify All clear."}},
      {"all clear not handed over", false, true, false, true, {"pin", "all clear", "notify All clear."}},
      {"pin fails", true, true, true, false, {"pin", "seen", "all clear", "notify All clear."}},
      {"nothing", false, false, false, false, {"pin", "all clear"}},
  };
  for (const Case& c : cases) {
    LookRecord record;
    if (c.pin_toast) record.pin_toast = Toast{"Pin", "old"};
    if (c.all_clear_toast) record.all_clear_toast = Toast{"All clear.", "body"};
    record.pin_fails = c.pin_fails;
    record.notify_fails = c.notify_fails;
    // Turn 4 is one that looks at the pin, as the test above shows.
    reminder_look(record.look(), LOOK_AT, 4);
    EXPECT_EQ(record.steps, c.steps) << c.name;
  }
}

}  // namespace
}  // namespace desktop::testing
