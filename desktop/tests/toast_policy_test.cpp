// Which status toasts and with which words, and the stale-pin reminder: sequences of statuses
// and looks against a policy made fresh for each table.
#include "desktop/pelorin_desktop/words/toast_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/words/pin_reminder.h"
#include "desktop/pelorin_desktop/words/toast_words.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;
using words::Held;

// The parse result is dereferenced without a check, so utc has to be a literal that
// parse_utc_seconds accepts, such as "2026-10-18T08:00:00Z".
TimePoint toast_at(const char* utc) { return *parse_utc_seconds(utc); }

// A fixed instant stands in for the current time. Every time handed to a policy or reminder below
// is an offset from it or a literal, so no result depends on when the tests run.
const TimePoint TOAST_START = toast_at("2026-10-18T08:00:00Z");

// Title and body are joined into one string, and an absent toast becomes "(none)", so a single
// EXPECT_EQ checks both whether a toast came and what it said.
std::string toast_text(const std::optional<Toast>& toast) {
  return toast ? toast->title + " | " + toast->body : std::string("(none)");
}

// One policy sees all nine steps, because the rule is about memory. Reason A toasts, its repeat is
// quiet, and B toasts as a new reason. Amber and grey do not end the incident, so A and B stay
// quiet after them. Only the green clears what was told, and then A toasts again.
TEST(ToastPolicy, ARedToastsOncePerIncidentAndReasonUntilGreen) {
  struct Step {
    Status status;
    bool toasts;
  };
  const std::vector<Step> steps{
      {Status::red("reason A"), true},  {Status::red("reason A"), false}, {Status::red("reason B"), true},
      {Status::amber("late"), false},   {Status::red("reason A"), false}, {Status::grey("paused"), false},
      {Status::red("reason B"), false}, {Status::green(), false},         {Status::red("reason A"), true},
  };
  words::ToastPolicy policy;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Steps are a minute apart, so the whole table spans eight minutes and the twelve hour amber
    // toast cannot come into it.
    const std::optional<Toast> toast = policy.decide(steps[i].status, TOAST_START + i * 1min);
    EXPECT_EQ(toast.has_value(), steps[i].toasts) << "step " << i << ": " << steps[i].status.line();
  }
}

// Covers how a red's reason and its held changes turn into words. Where changes are held, the body
// is built from them: the first case's reason names x, yet the body names the held file.
TEST(ToastPolicy, RedTitlesAndBodies) {
  const std::string unapproved_at = " changed at 2:14 PM and was not approved.";
  struct Case {
    std::string reason;
    // The body shows a Held's first path, not its third value: the first case prints
    // memory/.set-aside/a.md. With two held, the body gives a count and the time of the last entry
    // here, 2:14 PM and not 1:00 PM.
    std::vector<Held> held;
    std::string title;
    std::string body;
  };
  // With nothing held, files are counted from the reason's comma list. An empty entry is skipped,
  // so "g.json, , m.md" counts 2, and a trailing "(sealed 3 times)" adds nothing to the 1 file
  // before it. Files of one kind get that kind's title and mixed kinds the general one. A guard
  // clause after a semicolon also makes the title general, while the body still speaks of the
  // files.
  const std::vector<Case> cases{
      {"changed and not approved: x",
       {Held{"memory/.set-aside/a.md", "2:14 PM", "memory/a.md"}},
       "A memory file changed.",
       "memory/.set-aside/a.md" + unapproved_at},
      {"changed and not approved: x",
       {Held{"notes/a.md", "1:00 PM"}, Held{"memory/b.md", "2:14 PM"}},
       "Files changed that you did not approve.",
       "2 files changed and were not approved. The newest change was at 2:14 PM."},
      {"changed and not approved: x",
       {Held{"memory/a.md", "1:00 PM"}, Held{"memory/b.md", "2:14 PM"}},
       "Memory files changed.",
       "2 files changed and were not approved. The newest change was at 2:14 PM."},
      {"missing from the engine folder: a.md, b.md",
       {},
       "Notes in your agent's engine folder changed.",
       "2 files were missing from your agent's memory folder."},
      {"removed from the engine folder after it was sealed: memory/x.md (sealed 3 times)",
       {},
       "A memory file changed.",
       "1 file was removed from your agent's memory folder."},
      {"changed, not yet sealed, and the watcher is not running: connect/guards/g.json, , memory/m.md",
       {},
       "Files changed that you did not approve.",
       "2 files were changed while nothing was watching."},
      {"changed and not sealed in time: memory/a.md, memory/b.md, memory/c.md",
       {},
       "Memory files changed.",
       "3 files were changed and could not be sealed."},
      {"the guard for Tool was changed",
       {},
       "Your agent's hook settings changed.",
       "Open Pelorin to see what changed."},
      {"the guard's trace could not be written: disk full",
       {},
       "Your agent's record needs a look.",
       std::string(words::RED_RECORD)},
      {"the guard for Tool was changed: the program the Pelorin hooks run changed",
       {},
       "The program your agent's hooks run changed.",
       "Open Pelorin to see what changed."},
      {"the guard for Tool was changed: its program file /x changed, as it does after a normal update of Tool",
       {},
       "Your agent's program changed.",
       "Open Pelorin to see what changed."},
      {"a guard file connect/guards/t.json was changed; the guard records could not be read",
       {},
       "Pelorin's own files changed.",
       "Open Pelorin to see what changed."},
      {"a guard file connect/guards/t.json was changed",
       {},
       "One of Pelorin's own files changed.",
       "Open Pelorin to see what changed."},
      {"changed and not approved: memory/a.md; the guard for Tool was changed",
       {Held{"memory/a.md", "2:14 PM"}},
       "Files changed that you did not approve.",
       "memory/a.md" + unapproved_at},
      {"missing from the engine folder: memory/a.md; the guard for Tool was changed",
       {},
       "Files changed that you did not approve.",
       "1 file was missing from your agent's memory folder."},
      {"the seal store does not verify", {}, "Your agent's record needs a look.", std::string(words::RED_RECORD)},
  };
  for (const Case& c : cases) {
    // Several cases repeat the same reason, and a policy that had already told it would stay
    // quiet, so each case needs its own.
    words::ToastPolicy policy;
    EXPECT_EQ(toast_text(policy.decide(Status::red(c.reason), TOAST_START, c.held)), c.title + " | " + c.body)
        << c.reason;
  }
}

TEST(ToastPolicy, AnUnreadableFileToastsOnceUntilGreenAndNeverInsideAnIncident) {
  // The file named in the toast body, notes/x.md, is taken from this reason text, so the wording
  // here and the expected words below have to change together.
  const Status unreadable = Status::red("cannot be sealed: notes/x.md cannot be read");
  const std::string told =
      "Pelorin could not seal a file. | notes/x.md is open in another program, or cannot be read. Close that program, "
      "then press Check now.";
  words::ToastPolicy policy;
  EXPECT_EQ(toast_text(policy.decide(unreadable, TOAST_START)), told);
  EXPECT_FALSE(policy.decide(unreadable, TOAST_START + 1min));
  // It opened no incident: a red of another reason still toasts, and then the file is quiet.
  EXPECT_TRUE(policy.decide(Status::red("reason A"), TOAST_START + 2min));
  // The green itself is silent, because no lasting amber was told before it, but it clears the
  // memory: the same unreadable file toasts again a minute later.
  EXPECT_FALSE(policy.decide(Status::green(), TOAST_START + 3min));
  EXPECT_EQ(toast_text(policy.decide(unreadable, TOAST_START + 4min)), told);

  // The opposite order: the incident is open first, so the unreadable file adds no toast of its
  // own.
  words::ToastPolicy inside;
  EXPECT_TRUE(inside.decide(Status::red("reason A"), TOAST_START));
  EXPECT_FALSE(inside.decide(unreadable, TOAST_START + 1min));
  // With changes held, the same reason is a plain red with their words.
  words::ToastPolicy held;
  EXPECT_EQ(toast_text(held.decide(unreadable, TOAST_START, {Held{"notes/x.md", "2:14 PM"}})),
            "A note in your agent's engine folder changed. | notes/x.md changed at 2:14 PM and was not approved.");
}

// The twelve hours run from the first amber at 08:00, and the red and grey in between do not
// restart them. 19:59:59 is one second short and 20:00:00 is enough, so the limit is inclusive.
// The green speaks only because the amber toast was given, and only once.
TEST(ToastPolicy, ALastingAmberToastsOnceAfterTwelveHoursAndItsGreenSaysBackToOk) {
  const Status amber = Status::amber("could not check: the disk is busy");
  // Only the part of the amber's reason before the colon is shown, with a capital: "could not
  // check: the disk is busy" becomes "Could not check".
  const std::string amber_toast =
      "Pelorin | This has needed your attention for 12 hours: Could not check. Open Pelorin to see why.";
  struct Step {
    // Kept as text so that a failing step prints its own time.
    const char* at;
    Status status;
    std::string toast;
  };
  const std::vector<Step> steps{
      {"2026-10-18T08:00:00Z", amber, "(none)"},
      {"2026-10-18T12:00:00Z", Status::red("reason A"),
       "Your agent's record needs a look. | " + std::string(words::RED_RECORD)},
      {"2026-10-18T13:00:00Z", Status::grey("paused"), "(none)"},
      {"2026-10-18T19:59:59Z", amber, "(none)"},
      {"2026-10-18T20:00:00Z", amber, amber_toast},
      {"2026-10-18T20:00:15Z", amber, "(none)"},
      {"2026-10-19T09:00:00Z", amber, "(none)"},
      {"2026-10-19T09:01:00Z", Status::green(), "Pelorin | Back to ok. Every check is on time again."},
      {"2026-10-19T09:02:00Z", Status::green(), "(none)"},
      // An episode that never reached 12 hours ends quietly.
      {"2026-10-19T10:00:00Z", amber, "(none)"},
      {"2026-10-19T21:59:00Z", amber, "(none)"},
      {"2026-10-19T22:00:00Z", Status::green(), "(none)"},
  };
  words::ToastPolicy policy;
  for (const Step& step : steps) {
    EXPECT_EQ(toast_text(policy.decide(step.status, toast_at(step.at))), step.toast) << step.at;
  }
}

TEST(ToastWords, AmberBodyNamesTheDetailUnderALocalOkHeadline) {
  // The clause before the semicolon says things are fine locally, which would not explain the
  // toast, so the clause after it is used and capitalised.
  EXPECT_EQ(words::amber_body(Status::amber("your record checks out on this computer; the watcher stopped")),
            "This has needed your attention for 12 hours: The watcher stopped. Open Pelorin to see why.");
}

// The leading folder decides a path's kind, so notes/memory/a.md is a note although it has a
// memory folder inside.
TEST(ToastWords, PathKindsAndGuardKinds) {
  EXPECT_EQ(words::path_kind("memory/a.md"), "memory");
  EXPECT_EQ(words::path_kind("connect/guards/x.json"), "app file");
  EXPECT_EQ(words::path_kind("notes/memory/a.md"), "note");
  // Four clauses give three entries: "changed: x" is not about a guard and is left out, while the
  // trace clause keeps its place as nullopt because it has no kind.
  const std::vector<std::optional<std::string>> kinds = words::guard_kinds(
      "changed: x; the guard for A was changed; the guard's trace could not be read; a guard file y is gone");
  // An assert, because the lines below index the vector.
  ASSERT_EQ(kinds.size(), 3u);
  EXPECT_EQ(kinds[0], "hook settings");
  EXPECT_EQ(kinds[1], std::nullopt);
  EXPECT_EQ(kinds[2], "app file");
}

// The reminder's clock: each look a minute after the one before unless a step says otherwise.
TEST(PinReminder, AStalePinRemindsOncePerPinOutsideTheWakeGrace) {
  const Status green = Status::green();
  const TimePoint started = TOAST_START;
  words::PinReminder reminder;
  // Looks every minute for the first half hour: the program has just started.
  for (int minute = 0; minute < 30; ++minute) reminder.seen(started + minute * 1min);
  // The looks above end at minute 29, so this one follows a minute later, with no gap that would
  // count as a wake, and exactly half an hour after the start.
  const TimePoint now = started + 30min;
  const TimePoint exactly_day_old = now - 24h;
  // The arguments are the status, whether there is a witness, the newest pin's time, the time of
  // this look, and whether the program is paused. The age limit is strict: exactly 24 hours is
  // quiet, one second more reminds.
  EXPECT_FALSE(reminder.decide(green, true, exactly_day_old, now, false)) << "a pin exactly 24 hours old";
  const std::optional<Toast> toast = reminder.decide(green, true, exactly_day_old - 1s, now, false);
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->title, "Your record has not been pinned lately.");
  EXPECT_EQ(toast->body, "The newest pin is more than 24 hours old. Open Pelorin and press Pin now.");
  EXPECT_FALSE(reminder.decide(green, true, exactly_day_old - 1s, now + 1min, false)) << "the same pin again";
  // Takes back the record that this pin was reminded of, so the same pin time can remind again on
  // the next look.
  reminder.untold();
  EXPECT_TRUE(reminder.decide(green, true, exactly_day_old - 1s, now + 2min, false)) << "after untold";
  // An older pin of another time reminds again; with no witness, no pin, paused or not green, never.
  const TimePoint later = now + 3min;
  // Each of these four calls breaks one condition and leaves the others right. The last call of
  // the test uses the same pin time with all of them met and does remind, so a refused look does
  // not use the reminder up.
  EXPECT_FALSE(reminder.decide(green, false, later - 48h, later, false));
  EXPECT_FALSE(reminder.decide(green, true, std::nullopt, later, false));
  EXPECT_FALSE(reminder.decide(green, true, later - 48h, later, true));
  EXPECT_FALSE(reminder.decide(Status::amber("late"), true, later - 48h, later, false));
  EXPECT_TRUE(reminder.decide(green, true, later - 48h, later + 1min, false));
}

TEST(PinReminder, NoReminderWithinHalfAnHourOfStartingOrWaking) {
  const Status green = Status::green();
  // Already 25 hours old at the start, so it is the half hour, not the pin's age, that keeps the
  // looks below quiet.
  const TimePoint stale = TOAST_START - 25h;
  words::PinReminder reminder;
  EXPECT_FALSE(reminder.decide(green, true, stale, TOAST_START, false)) << "just started";
  for (int minute = 1; minute < 30; ++minute) reminder.seen(TOAST_START + minute * 1min);
  // One second short of the half hour.
  EXPECT_FALSE(reminder.decide(green, true, stale, TOAST_START + 29min + 59s, false));
  // A look 6 minutes after the last one is a wake: the half hour starts again.
  const TimePoint woke = TOAST_START + 36min;
  EXPECT_FALSE(reminder.decide(green, true, stale, woke, false));
  for (int minute = 1; minute < 30; ++minute) reminder.seen(woke + minute * 1min);
  EXPECT_FALSE(reminder.decide(green, true, stale, woke + 29min, false));
  // Keeps the looks close together, so the next one is not taken for a wake. It falls exactly 30
  // minutes after the wake, which is enough.
  reminder.seen(woke + 29min + 30s);
  EXPECT_TRUE(reminder.decide(green, true, stale, woke + 30min, false));

  // A clock set back counts as a wake too.
  words::PinReminder back;
  // The last look is at minute 30, so the decide at minute 29 runs a minute behind it.
  for (int minute = 0; minute <= 30; ++minute) back.seen(TOAST_START + minute * 1min);
  EXPECT_FALSE(back.decide(green, true, stale - 1h, TOAST_START + 29min, false));
}

TEST(PinReminder, AFreshPinRearmsTheReminder) {
  const Status green = Status::green();
  words::PinReminder reminder;
  // Looks through minute 30 put the starting half hour behind, so the first decide at minute 31 is
  // free to remind.
  for (int minute = 0; minute <= 30; ++minute) reminder.seen(TOAST_START + minute * 1min);
  const TimePoint now = TOAST_START + 31min;
  const TimePoint pinned = now - 25h;
  EXPECT_TRUE(reminder.decide(green, true, pinned, now, false));
  // Paused: the reminder remembers the pin it reminded of.
  EXPECT_FALSE(reminder.decide(green, true, pinned, now + 1min, true));
  EXPECT_FALSE(reminder.decide(green, true, pinned, now + 2min, false));
  // A fresh pin forgets it, so the same time growing old again would remind once more.
  EXPECT_FALSE(reminder.decide(green, true, now + 3min - 1h, now + 3min, false));
  // The same pin time that was quiet two minutes earlier reminds again, because the look in
  // between saw a pin only an hour old.
  EXPECT_TRUE(reminder.decide(green, true, pinned, now + 4min, false));
}

}  // namespace
}  // namespace desktop::testing
