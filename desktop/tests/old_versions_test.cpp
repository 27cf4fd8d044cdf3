// The old versions setting: the choice file read strictly and kept crash-safe, the trim of a
// set-up engine folder under the choice in force with what a pin keeps, the notice of the last
// trim, and the Settings card. The expected bytes were worked out with python3's json.
#include "desktop/pelorin_desktop/old_versions/old_versions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/pin_settings/record_name.h"
#include "desktop/pelorin_desktop/pin_state/kept_count.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "engine_folder_fixture.h"

namespace desktop::old_versions {
namespace {

namespace fs = std::filesystem;
using testing::EngineFolderTest;
using namespace std::chrono_literals;

// The failure a call ends in, and its kind.
std::pair<std::string, ErrorKind> failure(const std::function<void()>& step) {
  // Only an Error is caught here. Anything else thrown by the step passes through and fails the
  // test that made the call.
  try {
    step();
  } catch (const Error& e) {
    return {e.what(), e.kind()};
  }
  // A step that throws nothing gives an empty message, so a comparison with a real refusal text
  // fails instead of passing by accident.
  return {"", ErrorKind::refused};
}

// Both paths are worked out from the root on each call and nothing is created, so a test can first
// put a file, a link or a folder in the place it wants to try.
class OldVersions : public EngineFolderTest {
 protected:
  fs::path choice() const { return root / "jobs" / "old-versions.json"; }
  fs::path notice() const { return root / "jobs" / "old-versions-notice.json"; }
};

TEST_F(OldVersions, OnlyTheAppsOwnChoiceFileTurnsForeverOn) {
  // No engine at all and an engine with no choice file give the same default: off, decided on this
  // computer.
  EXPECT_EQ(read_choice(nullptr), (Choice{false, "this computer"}));
  EXPECT_EQ(read_choice(&engine()), (Choice{false, "this computer"}));
  struct Case {
    std::string bytes;
    bool forever;
  };
  // Key order does not matter, but types do. The forever value must be a JSON boolean, so "yes"
  // and 1 count as off, and v must be the integer 2, so "2", 2.0 and 1 turn the whole file down. A
  // repeated key is refused even when both values agree.
  const std::vector<Case> cases = {
      {R"({"forever": true, "v": 2})", true},
      {R"({"v":2,"forever":false})", false},
      {R"({"forever": "yes", "v": 2})", false},
      {R"({"forever": 1, "v": 2})", false},
      {R"({"forever": true, "v": 1})", false},
      {R"({"forever": true, "v": "2"})", false},
      {R"({"forever": true, "v": 2.0})", false},
      {R"({"forever": true})", false},
      {R"([true])", false},
      {"not json", false},
      {R"({"forever": true, "v": 2, "v": 2})", false},
  };
  for (const Case& c : cases) {
    put("jobs/old-versions.json", c.bytes);
    EXPECT_EQ(read_choice(&engine()).forever, c.forever) << c.bytes;
  }
  // The target holds bytes that turned the setting on in the first case, so the off answer below
  // can only come from the choice file being a link.
  put("elsewhere.json", R"({"forever": true, "v": 2})");
  // The last case's file must go first, because a link cannot be created over an existing name.
  fs::remove(choice());
  fs::create_symlink(root / "elsewhere.json", choice());
  EXPECT_FALSE(read_choice(&engine()).forever);
  EXPECT_FALSE(policy_of(read_choice(&engine())).forever());
  EXPECT_TRUE(policy_of({true, "this computer"}).forever());
}

TEST_F(OldVersions, SavingKeepsTheExactBytesAndRefusesAnythingButOnOrOff) {
  EXPECT_EQ(save_choice(engine(), true).forever, true);
  EXPECT_FALSE(save_choice(engine(), true).offered);
  // The keys are in sorted order with a space after each colon and comma, and the file ends in a
  // newline.
  EXPECT_EQ(read_at(choice()), "{\"forever\": true, \"v\": 2}\n");
  EXPECT_TRUE(read_choice(&engine()).forever);
  EXPECT_EQ(choice_bytes(false), "{\"forever\": false, \"v\": 2}\n");
  // The message quotes the refused value as JSON, so the three end in "yes" with its quotes, 1,
  // and null for the empty value.
  for (const nlohmann::json& bad : {nlohmann::json("yes"), nlohmann::json(1), nlohmann::json()}) {
    EXPECT_EQ(failure([&] { save_choice(engine(), bad); }),
              std::make_pair("keep old versions forever is on or off, not " + bad.dump(), ErrorKind::refused));
  }
  // The refused saves have left the earlier choice as it was.
  EXPECT_TRUE(read_choice(&engine()).forever);
  EXPECT_FALSE(offer_to_account(engine(), true));
  EXPECT_EQ(account_choice(engine()), std::nullopt);
}

TEST_F(OldVersions, WhatStandsInTheWayOfTheChoiceIsRefusedAsTheFileSystems) {
  EXPECT_EQ(
      failure([&] {
        // This engine points at a folder that was never made. The answer is a system failure, not
        // a refusal of the value, since true is a valid choice.
        Engine gone(root / "gone");
        save_choice(gone, true);
      }),
      std::make_pair(std::string("the engine folder was not found, so the choice cannot be kept"), ErrorKind::system));
  fs::create_directories(root / "elsewhere");
  // With jobs as a link, a write that followed it would land in the elsewhere folder, which is why
  // that folder is checked afterwards.
  fs::create_directory_symlink(root / "elsewhere", root / "jobs");
  EXPECT_EQ(failure([&] { save_choice(engine(), true); }),
            std::make_pair(std::string("jobs in the engine folder is not a plain folder, so the choice cannot be kept"),
                           ErrorKind::system));
  EXPECT_FALSE(fs::exists(root / "elsewhere" / "old-versions.json"));
  // Removing the link leaves its target alone. The next call then makes jobs a real folder, with a
  // folder standing where the choice file belongs.
  fs::remove(root / "jobs");
  fs::create_directories(choice());
  EXPECT_EQ(failure([&] { save_choice(engine(), true); }).first,
            "old-versions.json in the engine folder is not a plain file, so it cannot be kept");
  fs::remove(choice());
  // The link's target does not exist, so a save that wrote through the link would create
  // target.json. Its absence below shows that the link was not followed.
  fs::create_symlink(root / "elsewhere" / "target.json", choice());
  EXPECT_EQ(failure([&] { save_choice(engine(), true); }).first,
            "old-versions.json in the engine folder is not a plain file, so it cannot be kept");
  EXPECT_FALSE(fs::exists(root / "elsewhere" / "target.json"));
  // No temporary file is left behind by a refusal.
  for (const auto& entry : fs::directory_iterator(root / "jobs"))
    EXPECT_EQ(entry.path().filename(), "old-versions.json");
}

// ---- the trim ----

class OldVersionsTrim : public OldVersions {
 protected:
  void SetUp() override {
    OldVersions::SetUp();
    setup(engine(), {.person = "Ana", .agent = "Bo"});
    // Six versions of one note: five old ones, two more than the rule keeps.
    for (int i = 0; i < 6; ++i) seal_now(engine(), "notes.txt", "version " + std::to_string(i) + "\n", "watcher");
  }
  // Folders are skipped and only files counted. The walk throws if the versions folder is missing,
  // so this is for use after versions have been sealed.
  std::size_t versions() const {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / "sealed" / "versions"))
      count += entry.is_regular_file() ? 1 : 0;
    return count;
  }
  // A fixed moment, not the clock: 1000 hours is 41 days and 16 hours, which gives 2026-06-17
  // 04:00 UTC.
  const TimePoint at = *parse_utc_seconds("2026-05-06T12:00:00Z") + 1000h;
};

TEST_F(OldVersionsTrim, TheRuleTrimsAndItsNoticeIsKeptForTheCard) {
  const std::size_t before = versions();
  const Trimmed trimmed = trim_now(engine(), at);
  EXPECT_TRUE(trimmed.done);
  ASSERT_TRUE(trimmed.notice);
  EXPECT_LT(versions(), before);
  const std::optional<Notice> kept = read_notice(&engine());
  ASSERT_TRUE(kept);
  // The stored time drops the seconds: 2026-06-17T04:00:00Z is kept as "2026-06-17 04:00 UTC".
  EXPECT_EQ(kept->at, utc_seconds_text(at).substr(0, 10) + " " + utc_seconds_text(at).substr(11, 5) + " UTC");
  // This is a starts-with check, because the kept text may go on after the trim's own notice with
  // where it looked.
  EXPECT_EQ(kept->notice.rfind(*trimmed.notice, 0), 0u);
  EXPECT_EQ(read_at(notice()), notice_bytes(at, kept->notice));
  const nlohmann::json card = view(engine());
  EXPECT_EQ(card["notice"], kept->notice);
  EXPECT_EQ(card["notice_at"], *kept->at);
  EXPECT_EQ(card["forever"], false);
  EXPECT_EQ(card["from"], "this computer");
}

TEST_F(OldVersionsTrim, ForeverTrimsNothingAndTheLastNoticeStays) {
  trim_now(engine(), at);
  const std::string last = read_at(notice());
  // The first trim has already brought the note down to what the rule keeps. These four seals give
  // the rule something to trim again, without which an unchanged count would prove nothing.
  for (int i = 6; i < 10; ++i) seal_now(engine(), "notes.txt", "version " + std::to_string(i) + "\n", "watcher");
  save_choice(engine(), true);
  const std::size_t before = versions();
  const Trimmed forever = trim_now(engine(), at + 24h);
  EXPECT_EQ(forever.notice, std::nullopt);
  EXPECT_EQ(versions(), before);
  // A trim that does nothing under forever must not blank or rewrite the notice, since the card
  // goes on showing the last real trim.
  EXPECT_EQ(read_at(notice()), last);
  EXPECT_EQ(view(engine())["notice"], read_notice(&engine())->notice);
  EXPECT_EQ(view(engine())["disk_line"], seal::FOREVER_LINE);
}

TEST_F(OldVersionsTrim, APinnedRecordWithNeitherFolderTrimsNothingAndSaysWhy) {
  EXPECT_FALSE(was_pinned(engine()));
  // A sealed count under the engine's own namespace is enough to mark the record as pinned, though
  // no pins folder is there to say which versions a pin needs.
  pins::save_high(engine(), pins::pin_namespace(engine()), 2, "pin");
  EXPECT_TRUE(was_pinned(engine()));
  const std::size_t before = versions();
  const Trimmed held = trim_now(engine(), at);
  EXPECT_EQ(versions(), before);
  ASSERT_TRUE(held.notice);
  EXPECT_EQ(held.notice->rfind("No old version was trimmed: ", 0), 0u) << *held.notice;
  EXPECT_EQ(read_notice(&engine())->notice, *held.notice);
  // With the pins folder there the trim goes on, and the notice says where it looked.
  fs::create_directories(root / "pins");
  // The earlier count still serves as the baseline, because the held trim removed nothing. One of
  // the two folders is enough to go on, and the line names receipts among the places looked at.
  const Trimmed looked = trim_now(engine(), at);
  EXPECT_LT(versions(), before);
  ASSERT_TRUE(looked.notice);
  ASSERT_EQ(looked.lines.size(), 1u);
  EXPECT_NE(looked.lines[0].find("receipts"), std::string::npos) << looked.lines[0];
  EXPECT_EQ(read_notice(&engine())->notice, *looked.notice + "\nWhere it looked: " + looked.lines[0] + ".");
}

TEST_F(OldVersionsTrim, ACountThatCannotBeReadCountsAsPinned) {
  // The namespace is a number here, so the record cannot be matched to any engine. Doubt is
  // settled as pinned, the side that keeps versions.
  seal_now(engine(), "pinning_high.json", "{\"v\": 1, \"namespace\": 7}", "pin");
  EXPECT_TRUE(was_pinned(engine()));
  // A readable count for another namespace says nothing about this engine, so it no longer counts
  // as pinned.
  seal_now(engine(), "pinning_high.json", pins::high_bytes("another-name", 4), "pin");
  EXPECT_FALSE(was_pinned(engine()));
}

TEST_F(OldVersions, NoLedgerYetTrimsNothingAndWritesNothing) {
  // This fixture never runs setup, so there is no ledger. The done flag is what tells this apart
  // from a trim that ran.
  const Trimmed none = trim_now(engine(), *parse_utc_seconds("2026-05-06T12:00:00Z"));
  EXPECT_FALSE(none.done);
  EXPECT_EQ(none.notice, std::nullopt);
  EXPECT_FALSE(fs::exists(notice()));
  EXPECT_EQ(read_notice(&engine()), std::nullopt);
}

TEST_F(OldVersions, TheNoticeIsReadOnlyInItsOwnForm) {
  const TimePoint at = *parse_utc_seconds("2026-05-06T12:00:00Z");
  // The line break inside the notice is escaped, so the file remains a single line.
  EXPECT_EQ(notice_bytes(at, "Trimmed 2 old versions.\nWhere it looked: x."),
            "{\"at\": \"2026-05-06 12:00 UTC\", \"notice\": \"Trimmed 2 old versions.\\nWhere it looked: x.\", \"v\": "
            "1}\n");
  // In turn: a wrong version, a notice that is not text, a list instead of an object, and JSON cut
  // short.
  for (const std::string& foreign : {std::string(R"({"notice": "x", "v": 2})"), std::string(R"({"notice": 3, "v": 1})"),
                                     std::string("[1]"), std::string("{")}) {
    put("jobs/old-versions-notice.json", foreign);
    EXPECT_EQ(read_notice(&engine()), std::nullopt) << foreign;
  }
  // The time may be missing. The notice is still read, and the card then carries a null notice_at.
  put("jobs/old-versions-notice.json", R"({"notice": "kept", "v": 1})");
  EXPECT_EQ(read_notice(&engine())->notice, "kept");
  EXPECT_EQ(read_notice(&engine())->at, std::nullopt);
  EXPECT_EQ(read_notice(nullptr), std::nullopt);
  const nlohmann::json card = view(engine());
  EXPECT_EQ(card["title"], "Old versions");
  EXPECT_EQ(card["toggle"], "Keep old versions forever");
  EXPECT_EQ(card["local_line"], "Old versions are kept on this computer only. They are not part of your backups.");
  EXPECT_EQ(card["notice_at"], nullptr);
}

TEST(OldVersionsRules, TheHeartbeatJournalIsNotKeptAndTrimsAreDueHourly) {
  const LedgerRows rows = ledger_rows(
      "{\"by\":\"heartbeat\",\"path\":\"journal/HEARTBEAT.md\"}\n{\"by\":\"person\",\"path\":\"journal/"
      "HEARTBEAT.md\"}\n"
      "{\"by\":\"heartbeat\",\"path\":\"journal/other.md\"}\n");
  // The path decides, not the author: the person's row for the heartbeat journal is left out as
  // well, while another journal file written by the heartbeat is kept.
  EXPECT_TRUE(not_kept((*rows)[0]));
  EXPECT_TRUE(not_kept((*rows)[1]));
  EXPECT_FALSE(not_kept((*rows)[2]));
  const TimePoint now = *parse_utc_seconds("2026-05-06T12:00:00Z");
  EXPECT_TRUE(trim_due(std::nullopt, now));
  EXPECT_FALSE(trim_due(now - 10min, now));
  // The hour's edge is inclusive: 3599 seconds after the last trim is too early and 3600 is due.
  EXPECT_FALSE(trim_due(now - 3599s, now));
  EXPECT_TRUE(trim_due(now - 3600s, now));
  // A last trim that lies in the future, as after the clock is set back, counts as due. Otherwise
  // trimming would wait until the clock caught up.
  EXPECT_TRUE(trim_due(now + 1min, now));
  Engine nowhere("/nowhere");
  EXPECT_TRUE(kept_marks(nowhere).empty());
}

}  // namespace
}  // namespace desktop::old_versions
