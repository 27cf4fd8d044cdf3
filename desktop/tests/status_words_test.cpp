// The status in the person's words: the local time form, the card's words, what to do for each
// reason, the ring and the tray's label. Pure functions, with a fixed clock and zone.
#include "desktop/pelorin_desktop/words/status_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/pelorin_desktop/text/times.h"
#include "desktop/pelorin_desktop/words/reason_sentences.h"
#include "desktop/pelorin_desktop/words/ring_words.h"
#include "desktop/pelorin_desktop/words/what_to_do.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;
using words::what_to_do;

// Seconds added to UTC: -7 * 3600 is -25200. The argument is ignored, so no daylight saving shift
// enters and the expected texts stay the same whatever zone the test computer is in.
const ZoneOffset WORDS_UTC_MINUS_7 = [](std::int64_t) { return -7 * 3600; };
// Used where the times line is tested, so the hour shown there is the UTC hour itself: 21:09 reads
// as 9:09 PM.
const ZoneOffset WORDS_UTC = [](std::int64_t) { return 0; };

// The parsed result is dereferenced unchecked, so the text must be one parse_utc_seconds accepts.
TimePoint words_at(const char* utc) { return *parse_utc_seconds(utc); }

// The moment all the ages and clock times below are counted from: 2:14 PM at seven hours behind
// UTC, 9:14 PM in UTC.
const TimePoint WORDS_NOW = words_at("2026-10-18T21:14:05Z");

// Takes the input by value and overwrites its clock and zone, so a case names only the fields it
// is about. A now or a zone set by the caller would be lost. The zone is passed by address, which
// holds because it points at a constant of this file and not at a local.
words::Words words_of(const Status& status, words::WordsInput input = {}) {
  input.now = WORDS_NOW;
  input.zone = &WORDS_UTC_MINUS_7;
  return words::words(status, input);
}

// A whole program update sentence. The tool's name stands at both ends, and both must agree for
// the reason to count as an update, so changing one alone would break the tests that build on it.
const std::string UPDATE_PART =
    "the guard for Tool was changed: its program file /x changed, as it does after a normal update of Tool";

// Stored text is converted only when it has the exact stored form; anything else must come back
// unchanged, so a person sees the raw text and not a wrong time.
TEST(LocalTime, StoredTimesInTheLocalZoneAndOtherTextAsItIs) {
  struct Case {
    std::string text;
    // False leaves the clock time alone, as in the second case: "2:14 PM".
    bool with_date;
    std::string shown;
  };
  // The first five convert. 07:00 less seven hours is midnight, shown as 12 AM; 19:30 gives 12:30
  // PM; and 03:05 on January 1 falls back to 8:05 PM on December 31 of the year before. The rest
  // each break one rule: not a time at all, no fraction, seven fraction digits, a dot with no
  // digits, month 13, February 30, a space for the T, and empty text. Fractions of one, two and
  // six digits are taken.
  const std::vector<Case> cases{
      {"2026-10-18T21:14:05.123456Z", true, "Oct 18, 2026, 2:14 PM"},
      {"2026-10-18T21:14:05.123456Z", false, "2:14 PM"},
      {"2026-10-18T07:00:00.1Z", true, "Oct 18, 2026, 12:00 AM"},
      {"2026-10-18T19:30:00.12Z", true, "Oct 18, 2026, 12:30 PM"},
      {"2026-01-01T03:05:00.000001Z", true, "Dec 31, 2025, 8:05 PM"},
      {"yesterday", true, "yesterday"},
      {"2026-10-18T21:14:05Z", true, "2026-10-18T21:14:05Z"},
      {"2026-10-18T21:14:05.1234567Z", true, "2026-10-18T21:14:05.1234567Z"},
      {"2026-10-18T21:14:05.Z", true, "2026-10-18T21:14:05.Z"},
      {"2026-13-18T21:14:05.1Z", true, "2026-13-18T21:14:05.1Z"},
      {"2026-02-30T21:14:05.1Z", true, "2026-02-30T21:14:05.1Z"},
      {"2026-10-18 21:14:05.1Z", true, "2026-10-18 21:14:05.1Z"},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(local_time(c.text, c.with_date, WORDS_UTC_MINUS_7), c.shown) << c.text;
  // The form that takes a time point needs no fraction: this whole second is shown, while the same
  // second as text, without a fraction, comes back as it is.
  EXPECT_EQ(local_time(WORDS_NOW, true, WORDS_UTC_MINUS_7), "Oct 18, 2026, 2:14 PM");
}

// The detail is the reason made into sentences: "odd; two parts" becomes "Odd. Two parts.", and
// "busy." gets no second full stop. What the headline already says may be left out, such as "your
// record checks out on this computer" or the "could not check:" before "disk gone".
TEST(StatusWords, CardWordsForEachKindOfStatus) {
  struct Case {
    Status status;
    // Offers "Pin now" on a record that checks out, but a more pressing matter keeps its own
    // button: with pinning set, the old backup still gives "Open Backup" and the missing session
    // start "Check now".
    bool pinning;
    std::string headline;
    std::string detail;
    std::string main;
  };
  // Pairs of neighbours show where a wording stops applying. One update sentence alone is a
  // program update; one more guard sentence after it turns the card into an unapproved change.
  // Likewise two files that cannot be read are joined as "a.md, b.md" with advice to close the
  // other program, but a third part about a link brings back the general headline and the full
  // reason, since closing a program would not settle it.
  const std::vector<Case> cases{
      {Status::green(), false, "Nothing changed behind your back.", "Every change so far is sealed.", "Check now"},
      {Status::red(UPDATE_PART), false, "Your agent's program changed.",
       "The program file of Tool changed, as it does when it updates, and nothing else about your agent's setup did. "
       "Approve the update to seal the new version.",
       "Approve the update"},
      {Status::red(UPDATE_PART + "; the guard for Tool was changed"), false,
       "Something changed that you did not approve.",
       "The guard for Tool was changed: its program file /x changed, as it does after a normal update of Tool; the "
       "guard for Tool was changed.",
       "See what changed"},
      {Status::amber("your record checks out on this computer; the last run of verify is dated ahead of this "
                     "computer's clock"),
       false, "Your record checks out on this computer.",
       "The last run of verify is dated ahead of this computer's clock.", "Check now"},
      {Status::amber("your record checks out on this computer; something else"), true,
       "Your record checks out on this computer.", "Something else.", "Pin now"},
      {Status::amber("your record checks out on this computer; no backup in more than 7 days (9 days); pick one"), true,
       "Your backup is more than 7 days old.", "No backup in more than 7 days (9 days). Pick one.", "Open Backup"},
      {Status::amber("no session start has been recorded since you connected your agent (Tool)"), true,
       "No session start recorded since you connected your agent.",
       "No session start has been recorded since you connected your agent (Tool).", "Check now"},
      {Status::amber("could not check: disk gone"), false, "Could not check.", "Disk gone.", "Check now"},
      {Status::amber("could not seal: busy."), false, "Could not seal a change.", "Busy.", "Check now"},
      {Status::amber("could not check since 2:00 PM"), false, "Could not check since 2:00 PM.",
       "Press Check now. If it stays this way, quit Pelorin and open it again.", "Check now"},
      {Status::amber("changed, not yet sealed: a.md"), false, "Sealing a change now.",
       "Changed, not yet sealed: a.md. Checked just now.", "Check now"},
      {Status::amber("odd; two parts"), false, "Needs attention.", "Odd. Two parts.", "Check now"},
      {Status::grey("the app was paused until 3:00 PM"), false, "Checking is paused.",
       "The app was paused until 3:00 PM.", "Resume"},
      {Status::grey("not set up yet"), false, "Not set up yet.", "Set up your engine to start checking.",
       "Start checking"},
      {Status::grey("not checked yet"), false, "Not checked yet.", "The first check runs in a moment.",
       "Start checking"},
      {Status::grey("no agent is connected"), false, "Connect your agent to turn this green.",
       std::string(words::WATCHING_STARTS), "Connect your agent"},
      {Status::red("a rollback did not finish; rows 3 to 5"), false, "A rollback did not finish.",
       "A rollback did not finish. Rows 3 to 5.", "Check now"},
      {Status::red("cannot be sealed: a.md cannot be read: denied; b.md its sealed copy cannot be read: denied"), false,
       "A file could not be read.",
       "a.md, b.md is open in another program, or cannot be read. Close that program, then press Check now.",
       "Check now"},
      {Status::red("cannot be sealed: a.md cannot be read: denied; b.md its sealed copy cannot be read: denied; c.md "
                   "is a link, and a link is not followed"),
       false, "Something changed that you did not approve.",
       "Cannot be sealed: a.md cannot be read: denied; b.md its sealed copy cannot be read: denied; c.md is a link, "
       "and a link is not followed.",
       "See what changed"},
  };
  for (const Case& c : cases) {
    const words::Words said = words_of(c.status, {.pinning = c.pinning});
    EXPECT_EQ(said.headline, c.headline) << c.status.reason();
    EXPECT_EQ(said.detail, c.detail) << c.status.reason();
    EXPECT_EQ(said.main.label, c.main) << c.status.reason();
    // The short word has no column in the table, as it must be the status's own.
    EXPECT_EQ(said.word, c.status.word());
  }
  EXPECT_TRUE(words_of(Status::red(UPDATE_PART)).program_update);
  // The flag follows the same rule as the headline: one guard sentence that is not an update
  // clears it for the whole red.
  EXPECT_FALSE(words_of(Status::red(UPDATE_PART + "; the guard for Tool was changed")).program_update);
  const nlohmann::ordered_json green = words_of(Status::green()).json();
  EXPECT_FALSE(green.contains("program_update"));
  EXPECT_EQ(green["todo"], "");
  EXPECT_EQ(words_of(Status::grey("no agent is connected")).line, std::string(words::CONNECT_HEADLINE));
}

// Held entries replace the bare list of paths in the reason with a sentence for each file, and
// decide whether there is anything to approve.
TEST(StatusWords, HeldChangesAreToldOneByOne) {
  // The optional third text is the place a set-aside file was written to. The person is shown that
  // name, memory/f.md, and not the quarantine path. The first text is the path as the reason lists
  // it.
  const std::vector<words::Held> mixed{{"notes/a.md", "2:00 PM"},
                                       {"quarantine/x/f.md", "2:05 PM", std::string("memory/f.md")}};
  const words::Words both =
      words_of(Status::red("changed, and you have not approved it: notes/a.md, quarantine/x/f.md; the rules changed"),
               {.held = mixed});
  // The part after the semicolon is not about a held file, and it must still be told, at the end.
  EXPECT_EQ(both.detail,
            "notes/a.md changed at 2:00 PM. memory/f.md was written outside pelorin memory, so at 2:05 PM it was set "
            "aside, out of your agent's memory. What was set aside stays out of memory. The rules changed.");
  EXPECT_TRUE(both.approve);
  // With an ordinary change among them the button keeps its usual words, since "Leave it out"
  // would be untrue of notes/a.md.
  EXPECT_FALSE(both.approve_label);

  // Only the set-aside file is held here, so approving means leaving it out of memory, and the
  // button says so.
  const words::Words aside =
      words_of(Status::red("changed, and you have not approved it: quarantine/x/f.md"), {.held = {mixed[1]}});
  EXPECT_EQ(aside.approve_label, "Leave it out");
  EXPECT_EQ(aside.json()["approve_label"], "Leave it out");

  // The same kind of reason with no held entries: the reason itself is shown as a sentence, and
  // approval is not offered, as nothing is known to be waiting.
  const words::Words none = words_of(Status::red("changed, and you have not approved it: notes/a.md"));
  EXPECT_FALSE(none.approve);
  EXPECT_EQ(none.detail, "Changed, and you have not approved it: notes/a.md.");
}

TEST(StatusWords, TimesLineSaysWhenCheckedAndPinned) {
  EXPECT_EQ(words::times_line(std::nullopt, std::nullopt, WORDS_NOW, false, WORDS_UTC), "Not checked yet.");
  // 21:14:05 less five minutes is 21:09:05. A missing pin time still gets its own sentence, so the
  // person is not left to take silence for a pin.
  EXPECT_EQ(words::times_line(WORDS_NOW - 5min, std::nullopt, WORDS_NOW, true, WORDS_UTC),
            "Last checked 9:09 PM, 5 minutes ago. Not pinned outside this computer yet.");
  // Three hours before 21:14 is 18:14, shown as 6:14 PM with its age beside it.
  EXPECT_EQ(words::times_line(WORDS_NOW - 5min, WORDS_NOW - 3h, WORDS_NOW, true, WORDS_UTC),
            "Last checked 9:09 PM, 5 minutes ago. Last pinned 6:14 PM, 3 hours ago.");
  EXPECT_EQ(words::last_pinned_line(std::nullopt, WORDS_NOW, WORDS_UTC), "Not pinned outside this computer yet.");
  // With a check time given, the clock time takes the place of "Checked just now." in the card
  // table above. It reads 2:14 PM because words_of sets the zone seven hours behind.
  EXPECT_EQ(words_of(Status::amber("changed, not yet sealed: a.md"), {.checked = WORDS_NOW}).detail,
            "Changed, not yet sealed: a.md. Checked 2:14 PM.");
  // The same green proves more once it is pinned: the pin time alone picks which of the two proof
  // texts is shown.
  EXPECT_EQ(words_of(Status::green(), {.pinned = WORDS_NOW}).proves, std::string(words::PINNED_PROOF));
  EXPECT_EQ(words_of(Status::green()).proves, std::string(words::UNPINNED_PROOF));
}

// The answer is the tools' names, or nothing when some part of the reason is not a whole update
// sentence.
TEST(StatusWords, ProgramUpdateNeedsTheSameToolInBothPlaces) {
  const std::string part2 =
      "the guard for Other was changed: its program file /y changed, as it does after a normal update of Other";
  // Tool is updated twice but named once, and the names keep the order in which they first appear.
  EXPECT_EQ(words::program_update(UPDATE_PART + "; " + part2 + "; " + UPDATE_PART),
            (std::vector<std::string>{"Tool", "Other"}));
  // "Tool" at the start and "Tol" at the end: one letter apart is enough to refuse.
  EXPECT_FALSE(words::program_update(
      "the guard for Tool was changed: its program file /x changed, as it does after a normal update of Tol"));
  // Two spaces with nothing between them: an empty path is no program file.
  EXPECT_FALSE(words::program_update(
      "the guard for Tool was changed: its program file  changed, as it does after a normal update of Tool"));
  EXPECT_FALSE(words::program_update(""));
  // A name and a path may hold line feeds, and the name may itself hold the sentence's joints.
  EXPECT_EQ(words::program_update("the guard for A\nB was changed: its program file /p\nq changed, as it does after "
                                  "a normal update of A\nB"),
            (std::vector<std::string>{"A\nB"}));
  // Cutting at the first " was changed: its program file " would give the name "T", which is not
  // the name at the end. The right cut is the one where both names agree.
  const std::string joint = "T was changed: its program file x";
  EXPECT_EQ(
      words::program_update("the guard for " + joint +
                            " was changed: its program file /p changed, as it does after a normal update of " + joint),
      (std::vector<std::string>{joint}));
  EXPECT_EQ(words::names_text({"A", "B", "C"}), "A, B and C");
}

// Each placeholder filled with a short word, and something after the start, as a real reason has.
std::string filled_start(const std::string& start) {
  // "{a} is gone" comes out as "x is gonetail".
  std::string out;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (start[i] == '{') {
      out += "x";
      // Leaves the index on the closing brace, and the loop's own step moves past it. A start must
      // therefore close each brace it opens.
      i = start.find('}', i);
      continue;
    }
    out += start[i];
  }
  return out + "tail";
}

TEST(WhatToDo, EveryRowIsReachedByAReasonThatStartsWithItsOwnText) {
  const std::vector<words::TodoRow>& rows = words::todo_rows();
  // The exact count makes a row added or dropped show up here. Change it together with the table.
  ASSERT_EQ(rows.size(), 81u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const words::TodoRow& row = rows[i];
    // A part no row knows comes first, so the row's own part decides.
    std::string reason = "unmatched words first; " + filled_start(row.start);
    // A start filled in with "x" and a tail would not do for this row: the leading unmatched part
    // alone would keep the reason from being all updates.
    if (row.program_update) {
      // Read only when the whole red is updates, each sentence whole with its tool's name at the end.
      reason = "the guard for x was changed: its program file /p changed, as it does after a normal update of x";
    }
    // Red and amber are the two states a row can be for, and a row marked for both is tried in
    // both.
    for (State state : {State::RED, State::AMBER}) {
      if (!(state == State::RED ? row.red : row.amber)) continue;
      const Status status(state, reason);
      const std::optional<std::size_t> found = words::todo_row(status);
      // Stops here when no row is found, since the index is dereferenced just below.
      ASSERT_TRUE(found) << row.start;
      // A row whose every reason an earlier, wider row with the same line also takes (a foreign
      // guard file "for" a tool) is reached through that row; any other earlier match is a fault.
      EXPECT_LE(*found, i) << row.start;
      if (*found != i) {
        // An earlier row may take the reason only if the person reads the same advice from it.
        // Putting a wide row above a narrower one with another line fails here.
        EXPECT_EQ(rows[*found].line, row.line) << row.start;
      }
      // Ties the two entry points together: the line given must be that of the row found.
      EXPECT_EQ(what_to_do(status), row.line) << row.start;
    }
  }
}

// Whole reasons as the checks that make them word them, each read to the line its row gives: a
// maker's words and the table's start drifting apart shows here, whichever of them moved.
TEST(WhatToDo, ReasonsAsTheirMakersWriteThemFindTheirLines) {
  // The lines shared by several cases are written out here and not taken from the table, so a
  // changed line in the table fails the test.
  const std::string shut =
      "Close any program that has your engine folder open, then check again from the menu. If it stays red, ask "
      "whoever set up Pelorin on this computer for help.";
  const std::string settings =
      "If you did not change your agent's settings, ask whoever set up Pelorin on this computer for help first. If "
      "you did, open Connect and press Connect for your agent again.";
  const std::string again = "Press Check now. If it stays this way, quit Pelorin and open it again.";
  const std::string drill = "Run pelorin restore-drill, then press Check now.";
  const std::string clock = "Set this computer's clock to the right time, then press Check now.";
  // State and reason are kept apart, so that the loop can build a second status from the same
  // reason with other words in front.
  const struct {
    State state;
    std::string reason;
    std::string line;
  } cases[] = {
      {State::RED, "the app's own files changed since it was built: pelorin.exe",
       "Do not keep using this copy of Pelorin: install it again from the installer you were given, then open it."},
      {State::RED, "the guard record connect/guards/claude_code.json cannot be read: it is not in the expected form",
       shut},
      {State::RED, "the guard record connect/guards/claude_code.json was not written by Pelorin for you",
       "Do not connect again over it: ask whoever set up Pelorin on this computer for help."},
      {State::RED, "the Pelorin block is gone from /home/p/.claude/CLAUDE.md", settings},
      {State::RED, "the Pelorin PreToolUse hook is gone from /home/p/.claude/settings.json", settings},
      {State::RED, "/home/p/.claude/settings.json is gone", settings},
      {State::RED,
       "/home/p/.claude/settings.json is not readable JSON as the agent tool reads it: the agent tool would refuse "
       "this settings file, since it is not a JSON object",
       settings},
      {State::AMBER, "the restore drill could not be checked: the ledger cannot be read", again},
      {State::AMBER, "no restore drill has been run yet; run pelorin restore-drill to prove the backup restores",
       drill},
      {State::AMBER, "the last restore drill was Oct 1, more than 30 days ago; run pelorin restore-drill", drill},
      {State::RED,
       "a rollback to point 7 started and did not finish: its notes may be partly put back and its rollback row is "
       "not sealed; run the rollback again to finish it",
       "Open the rollback again, pick the same version and give your reason, to finish it. Nothing in the record was "
       "rewritten; what it replaced is kept in the backup folder. If you did not start a rollback, ask whoever set "
       "up Pelorin on this computer for help."},
      {State::AMBER, "the last run of Pelorin's nightly check is dated ahead of this computer's clock", clock},
      {State::AMBER, "the status of Pelorin's weekly pin cannot be read", again},
      {State::AMBER, "Pelorin's scheduled check-in has not run since it was scheduled at 9:00 AM",
       "Leave this computer on with Pelorin open so it can run, then press Check now."},
      {State::AMBER, "the outside pins could not be checked: the receipts could not be checked: gone",
       "Check that this computer is online, then press Pin now."},
      {State::AMBER, "your computer's clock is off by about 12 minutes", clock},
      {State::RED, "notes/a.md cannot be read (denied)", shut},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(what_to_do(Status(c.state, c.reason)), c.line) << c.reason;
    // Behind the calm words of a record that checks out, the same line.
    if (c.state == State::AMBER) {
      // The calm words match no row, so reading goes on to the next part and the advice is
      // unchanged.
      EXPECT_EQ(what_to_do(Status(c.state, "your record checks out on this computer; " + c.reason)), c.line)
          << c.reason;
    }
  }
}

// Red and amber with an unknown reason get the fallback line; grey and green get no line at all.
TEST(WhatToDo, FallbackAndTheStatesEachRowIsFor) {
  for (const std::string reason : {"nothing any row knows", "", "x"}) {
    // An empty reason is tried with green alone.
    if (!reason.empty()) {
      EXPECT_EQ(what_to_do(Status::red(reason)), words::FALLBACK);
      EXPECT_EQ(what_to_do(Status::amber(reason)), words::FALLBACK);
      EXPECT_EQ(what_to_do(Status::grey(reason)), "");
    }
    EXPECT_EQ(what_to_do(Status::green(reason)), "");
  }
  // The update sentence no longer stands alone, so the advice is that for changed settings, which
  // tells a person who did not make the change not to approve it.
  EXPECT_EQ(what_to_do(Status::red(UPDATE_PART + "; the guard for Tool was changed")),
            "If you changed your agent's settings yourself, press I Approve. If you did not, do not press it: ask "
            "whoever set up Pelorin on this computer for help.");
  EXPECT_EQ(what_to_do(Status::amber("your record checks out on this computer; the last run of verify is dated ahead "
                                     "of this computer's clock")),
            "Set this computer's clock to the right time, then press Check now.");
  // A red-only start is not read in an amber, and a placeholder never spans a line feed.
  EXPECT_EQ(what_to_do(Status::amber("changed, and you have not approved it: a.md")), words::FALLBACK);
  // Unlike the program update sentence above, where a name may hold a line feed, a table row does
  // not match across one, so this falls to the fallback.
  EXPECT_EQ(what_to_do(Status::red("the guard for a\nb is missing")), words::FALLBACK);
  // The first part that matches decides, left-trimmed.
  EXPECT_EQ(what_to_do(Status::amber("  no backup has been made yet; could not check: x")),
            "Open Backup from the menu and press Back up now.");
}

TEST(RingWords, PresenceWitnessWordsAndTheRing) {
  const Status green = Status::green();
  struct Case {
    std::optional<TimePoint> pinned;
    // False stands for a witness the person set up, which the words then say.
    bool listed;
    std::string here;
    std::string witness;
    std::string label;
  };
  // Exactly 24 hours still counts as fresh and one second more is old. A pin even one second ahead
  // of the clock is told as a future date, not as a fresh pin.
  const std::vector<Case> cases{
      {std::nullopt, true, "Not pinned yet", "Not pinned yet", "Record sealed, not pinned yet"},
      {WORDS_NOW - 24h, true, "Still here", "Pinned", "Record whole, sealed and witnessed"},
      {WORDS_NOW - 24h - 1s, true, "Pin older than 24 hours", "Pin is old", "Record sealed, pin older than 24 hours"},
      {WORDS_NOW + 1s, true, "Pin dated in the future", "Pin dated ahead", "Record sealed, pin dated in the future"},
      {WORDS_NOW - 1h, false, "Still here, pinned to a witness you set up", "Pinned",
       "Record whole, sealed, and pinned to a witness you set up"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(words::presence(green, true, c.pinned, WORDS_NOW, c.listed), c.here);
    const words::Ring ring = words::ring(green, true, c.pinned, WORDS_NOW, "", c.listed);
    EXPECT_EQ(ring.witness_word, c.witness);
    EXPECT_EQ(ring.label, c.label);
    // Compared with the exact words, so a fresh pin to a witness you set up leaves the inner ring
    // off, though its witness word is "Pinned" as well.
    EXPECT_EQ(ring.inner, c.here == "Still here");
    // Given the presence words, the tray's label must equal the ring's, so the two places do not
    // tell different stories.
    EXPECT_EQ(words::light_words(green, c.here), c.label);
  }
  // Presence is for a green only: an amber gives empty words even with a pin made this very
  // second.
  EXPECT_EQ(words::presence(Status::amber("x"), true, WORDS_NOW, WORDS_NOW), "");
  // Having no witness comes first: the pin time passed here does not change the answer.
  EXPECT_EQ(words::presence(green, false, WORDS_NOW, WORDS_NOW), "No witness yet");
  const words::Ring no_witness = words::ring(green, false, std::nullopt, WORDS_NOW);
  EXPECT_EQ(no_witness.need->main.label, "Set up a witness");
  // The status is green, yet the ring shows amber, because a missing witness is something the
  // person still has to set up.
  EXPECT_EQ(no_witness.state, "amber");

  const Status paused = Status::grey("the app was paused until 3:00 PM");
  // The card's headline "Checking is paused." is joined on in lower case and without its full
  // stop.
  EXPECT_EQ(words::ring(paused, true, WORDS_NOW, WORDS_NOW, words_of(paused).headline).label,
            "Not checking, checking is paused");
  EXPECT_EQ(words::light_words(paused), "Not checking, checking is paused");
  EXPECT_EQ(words::light_words(Status::grey("no agent is connected")),
            "No agent yet, connect your agent to turn this green");
  // A red that is only a program update gets its own words, so a normal update does not read as
  // "Something is wrong".
  EXPECT_EQ(words::light_words(Status::red(UPDATE_PART)), "Program changed, approve it if you expected it");
  EXPECT_EQ(words::light_words(Status::red("x")), "Something is wrong, see Needs you");
  EXPECT_EQ(words::light_words(Status::amber("x")), "Needs you, not confirmed right now");
}

// The cap is 127 characters, the three dots among them, which leaves 124 for the text. A comma
// left at the end goes too: 120 letters, a comma, a space and ten letters make 132, and come out
// as the 120 letters and the dots.
TEST(RingWords, CutKeepsWholeWordsWithinTheCap) {
  EXPECT_EQ(words::cut(std::string(200, 'a')), std::string(124, 'a') + "...");
  // Exactly at the cap nothing is cut and no dots are added.
  EXPECT_EQ(words::cut(std::string(127, 'a')), std::string(127, 'a'));
  // 120 letters, a space, then a word that the cut at 124 would break: the whole word goes.
  EXPECT_EQ(words::cut(std::string(120, 'a') + ", bbbbbbbbbb"), std::string(120, 'a') + "...");
  // The cut falls right before a space: the word is whole and stays.
  EXPECT_EQ(words::cut(std::string(117, 'a') + " cccccc ddddddddd"), std::string(117, 'a') + " cccccc...");
  // Characters, not bytes: 130 two-byte letters keep 124 of them.
  std::string wide;
  // One letter of two bytes in UTF-8. The 130 letters are 260 bytes, and a cut counted in bytes
  // would keep only 62 of them.
  for (int i = 0; i < 130; ++i) wide += "\xC3\xA9";
  std::string kept;
  for (int i = 0; i < 124; ++i) kept += "\xC3\xA9";
  EXPECT_EQ(words::cut(wide), kept + "...");
  // The cap holds for the title and the rest together. The title is plain ASCII, so size(), which
  // counts bytes, counts its characters too.
  EXPECT_LE(words::light_label(std::string(200, 't'), "sub").size(), words::TIP_CAP);
}

}  // namespace
}  // namespace desktop::testing
