// The tray's words and menu rows: ten rows in the actions' order for every status, the status
// row's time and words, the backup line's stand-in, the count, and the tip's cap.
#include "desktop/pelorin_desktop/tray/tray_rows.h"

#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/words/status_words.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;

// A zone with offset 0 at every moment, so the clock times expected below stay the same whatever
// zone the computer is in.
const ZoneOffset UTC = [](std::int64_t) { return 0; };

// One status for each of the four states. The loops below run over this list, so a new state needs
// an entry here to be covered by them.
std::vector<Status> every_state() {
  return {Status::green(), Status::amber("could not check: the disk is busy"),
          Status::red("notes/a.md was changed outside the app"), Status::grey("paused")};
}

TEST(TrayRows, TenRowsInTheActionsOrderForEveryStatus) {
  for (const Status& status : every_state()) {
    const std::vector<tray::Row> rows = tray::menu_rows(status, 3, std::nullopt, "Backed up 5 min ago, all good");
    // Stops the test on a wrong count, since the lines below index rows by fixed places.
    ASSERT_EQ(rows.size(), tray::ACTIONS.size()) << status.line();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].action, tray::ACTIONS[i]) << status.line();
      // Only the status row is disabled; only Open is the default.
      EXPECT_EQ(rows[i].enabled, rows[i].action != "status") << rows[i].action;
      EXPECT_EQ(rows[i].is_default, rows[i].action == "open") << rows[i].action;
    }
    // The status label is copied from the row itself, so this list proves nothing about it; the
    // next test checks that row's words. The loop below indexes the list by the number of rows, so
    // it must grow together with tray::ACTIONS.
    const std::vector<std::string> fixed{"Open",
                                         "Quit",
                                         rows[2].label,
                                         "Backed up 5 min ago, all good",
                                         "See changes (3)",
                                         "Check now",
                                         "Make a proof bundle",
                                         "Pause checking for 1 hour",
                                         "Settings",
                                         "Help"};
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].label, fixed[i]);
  }
}

TEST(TrayRows, StatusRowSaysTheWordsTheHeadlineAndTheTimeOfTheCheck) {
  const Status green = Status::green();
  const std::string headline = words::words(green).headline;
  // With an empty headline the rows expected below would no longer show that the status words are
  // there at all.
  ASSERT_FALSE(headline.empty());
  // 2026-03-05 14:14 UTC.
  const TimePoint checked = TimePoint(std::chrono::sys_days(std::chrono::year{2026} / 3 / 5)) + 14h + 14min;
  struct Case {
    std::optional<TimePoint> checked;
    std::string here;
    std::string row;
  };
  // Without a time the row says "just now". The third argument goes in front with a full stop and
  // a blank, and adds nothing when empty. 14:14 less 14 hours is 00:14, which must read 12:14 AM
  // and not 0:14 AM.
  const Case cases[] = {
      {std::nullopt, "", headline + " Checked just now."},
      {checked, "", headline + " Checked 2:14 PM."},
      {checked, "Still here", "Still here. " + headline + " Checked 2:14 PM."},
      {checked - 14h, "No witness yet", "No witness yet. " + headline + " Checked 12:14 AM."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tray::status_row(green, c.checked, c.here, UTC), c.row);
    // The menu must carry the same sentence through unchanged; the status row is the third, index
    // 2.
    EXPECT_EQ(tray::menu_rows(green, 0, c.checked, "", c.here, UTC)[2].label, c.row);
  }
  for (const Status& status : every_state()) {
    EXPECT_TRUE(tray::status_row(status).ends_with(" Checked just now.")) << status.line();
  }
}

TEST(TrayRows, AnEmptyBackupLineSaysNotBackedUpYet) {
  EXPECT_EQ(tray::menu_rows(Status::green())[3].label, "Not backed up yet");
  EXPECT_EQ(tray::menu_rows(Status::green())[4].label, "See changes (0)");
}

TEST(TrayRows, TheTipIsTheLightsLineCutTo127Characters) {
  // 6 + 300 + 31 = 337 characters, well past the cap. They are all ASCII, so size() counts
  // characters as well as bytes here.
  const std::string long_reason = "notes/" + std::string(300, 'x') + ".md was changed outside the app";
  for (const Status& status : {Status::red(long_reason), Status::amber("could not check: " + long_reason)}) {
    const std::string tip = tray::tooltip(status);
    EXPECT_LE(tip.size(), 127u) << tip;
    EXPECT_FALSE(tip.empty());
  }
  // Characters, not bytes: a tip of two-byte letters keeps 127 of them whole.
  const std::string wide = tray::tooltip(Status::red(std::string(200, 'x')), std::string(200, 'x'));
  // The cap holds for the whole tip, also when the second argument alone is longer than it.
  EXPECT_LE(wide.size(), 127u);
  std::string accents;
  // The two bytes of U+00E9, so 200 letters take 400 bytes and a cut by bytes would give a
  // different length from a cut by characters.
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
  const std::string tip = tray::tooltip(Status::red("notes/" + accents + ".md was changed"));
  std::size_t characters = 0;
  // Counts the bytes that start a character. A UTF-8 continuation byte has 10 as its top bits:
  // 0xA9 & 0xC0 is 0x80 and is passed over, while 0xC3 & 0xC0 is 0xC0 and counts.
  for (unsigned char c : tip) characters += (c & 0xC0) != 0x80;
  EXPECT_LE(characters, 127u);
  // A last byte whose top bits are 11 would be a lead byte parted from its continuation.
  EXPECT_NE(static_cast<unsigned char>(tip.back()) & 0xC0, 0xC0) << "cut inside a character";
  // For this green the tip is the light's line alone; the second argument does not show.
  EXPECT_EQ(tray::tooltip(Status::green(), "Still here"), "Record whole, sealed and witnessed");
}

}  // namespace
}  // namespace desktop::testing
