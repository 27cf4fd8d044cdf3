// What the tray shows beside the light: whether the count must be read, the count kept for a
// minute while the same non-red status repeats, and the guard's count for the badge.
#include "desktop/pelorin_desktop/app/tray_info.h"

#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::testing {
namespace {

TEST(TrayInfo, WhetherTheCountMustBeRead) {
  struct Case {
    Status status;
    bool reads;
  };
  const Case cases[] = {
      {Status::green(), false},
      {Status::amber("could not check: the disk is busy"), true},
      {Status::amber("could not check since 2:14 PM"), true},
      {Status::amber("could not seal: notes/a.md"), true},
      {Status::amber("no witness yet"), false},
      {Status::red("notes/a.md was changed"), true},
      {Status::grey("paused"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(waiting_may_show(c.status), c.reads) << c.status.line();
}

TEST(TrayInfo, AStaleAmberSetEvery15SecondsReadsTheFolderOnceAMinute) {
  TrayCount kept;
  int reads = 0;
  const auto read = [&reads]() -> std::optional<int> { return ++reads; };
  const Status stale = Status::amber("could not check since 2:14 PM");
  // Sixteen turns 15 seconds apart, from 0 to 225 seconds: minutes 0, 1, 2 and 3.
  for (int turn = 0; turn < 16; ++turn) kept.count(stale, turn * 15.0, read);
  EXPECT_EQ(reads, 4);
  // The kept count is the one read in that minute.
  EXPECT_EQ(kept.count(stale, 239.0, read), 4);
  // A new line, a red and a green: a new read, a read every time, and none.
  EXPECT_EQ(kept.count(Status::amber("could not check since 2:15 PM"), 239.0, read), 5);
  const Status red = Status::red("notes/a.md was changed");
  kept.count(red, 240.0, read);
  kept.count(red, 240.0, read);
  EXPECT_EQ(reads, 7);
  EXPECT_EQ(kept.count(Status::green(), 240.0, read), 0);
  EXPECT_EQ(reads, 7);
  // No engine folder: 0; a read that fails: 0.
  EXPECT_EQ(kept.count(red, 300.0, [] { return std::optional<int>(); }), 0);
  EXPECT_EQ(kept.count(red, 300.0, []() -> std::optional<int> { system_failure("the folder is gone"); }), 0);
}

TEST(TrayInfo, TheGuardsCountForTheBadge) {
  const std::string first = "the guard for Claude Code was changed: a hook was removed";
  const std::string second = "the guard for Claude Code was changed: a hook was added";
  connecting::GuardView view;
  view.red = {first, second};
  guard::Finding finding;
  finding.tool = "claude-code";
  finding.file = "~/.claude/settings.json";
  view.findings = {finding, finding};
  view.problems = {"the guard's trace could not be written: disk full"};
  const std::string joined = first + "; " + second;
  connecting::GuardView unrelated = view;
  unrelated.red = {"the guard for Codex was changed: a hook was removed"};
  struct Case {
    Status status;
    std::optional<connecting::GuardView> view;
    int count;
  };
  const Case cases[] = {
      {Status::red(joined), view, 2},
      {Status::red("notes/a.md was changed; " + joined), view, 2},
      {Status::red(first), std::nullopt, 1},
      {Status::red("notes/a.md was changed; a guard file x exists that this app did not write"), std::nullopt, 1},
      {Status::red(joined), unrelated, 1},
      {Status::red("notes/a.md was changed"), view, 0},
      {Status::red("notes/a.md mentions the guard for Claude Code"), std::nullopt, 0},
      {Status::amber(joined), view, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(guard_count(c.status, c.view), c.count) << c.status.line();
  // A kept comparison that names nothing still counts at least 1.
  connecting::GuardView empty;
  empty.red = {first};
  EXPECT_EQ(guard_count(Status::red(first), empty), 1);
}

}  // namespace
}  // namespace desktop::testing
