// The tray icon over a tray library that records what it was given: the menu made from the
// rows with Open as the default and the status row doing nothing, the follower painting each
// status with its info (an older status never painted over a newer one), each click on a
// thread of its own, notifications, and the end of the session where the tray's window has one.
#include "desktop/pelorin_desktop/tray/tray_icon.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/tray/png_codec.h"
#include "fake_tray.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;

// The tests drive a tray icon through a StatusBoard and read back what a fake tray library
// recorded. Setting a status runs the icon's follower before set returns: it reads the TrayInfo,
// checks that the board has not moved on, and then hands over title, picture and menu, so checks
// can follow at once. The icon uses the fixture's board, info source and fake system, so each test
// declares the fixture before the icon and the icon is destroyed first.
struct TrayFixture {
  TempFolder pictures;
  FakeTraySystem system;
  StatusBoard board{Status::green()};
  // Counts calls to the source, which lets a test tell the read made at build from those made by
  // later paints.
  std::atomic<int> info_reads{0};
  tray::TrayInfo info{.count = 3, .backup_line = "Backed up 5 min ago, all good"};
  // Runs in the middle of an info read, before the info is returned, so a test can move the board
  // on while a paint is under way. Empty by default.
  std::function<void()> during_info{};

  tray::TrayParts parts() { return {.system = &system, .pictures = pictures.path()}; }
  tray::InfoSource source() {
    // Captures the fixture, not a copy of the info, so a change to info is seen at the next read.
    return [this] {
      ++info_reads;
      if (during_info) during_info();
      return info;
    };
  }
  // Copies the title while holding the fake's lock, so the result stays valid after the lock is
  // released.
  std::string title() {
    std::lock_guard hold(system.state->lock);
    return system.state->title;
  }
  std::filesystem::path picture() {
    std::lock_guard hold(system.state->lock);
    return system.state->picture;
  }
};

TEST(TrayIcon, BuiltForTheBoardsStatusWithTenItemsOpenFirstAndTheStatusRowInert) {
  TrayFixture f;
  std::atomic<int> opened{0};
  // Only open and quit get handlers, so the backup row below can show what a row without one looks
  // like.
  tray::Handlers handlers{{"open", [&] { ++opened; }}, {"quit", [] {}}};
  const auto icon = tray::build_tray(f.board, handlers, f.source(), f.parts());
  EXPECT_EQ(f.info_reads, 1);
  EXPECT_EQ(f.title(), tray::tooltip(Status::green()));
  EXPECT_EQ(f.picture(), f.pictures.path() / "tray-green.png");
  // Decoding the file from disk shows that a whole PNG was written, not just that a path was
  // handed over.
  std::ifstream file(f.picture(), std::ios::binary);
  const std::optional<tray::Picture> drawn = tray::decode_png(std::string(std::istreambuf_iterator<char>(file), {}));
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->width(), tray::ICON_SIZE);
  const std::vector<tray::NativeItem>& items = f.system.state->items;
  ASSERT_EQ(items.size(), 10u);
  EXPECT_TRUE(items[0].is_default);
  EXPECT_EQ(items[0].label(), "Open");
  // The status row is both disabled and without a click, while the backup row lacks a click just
  // because its handler is missing.
  EXPECT_FALSE(items[2].enabled);
  EXPECT_FALSE(items[2].click);
  EXPECT_FALSE(items[3].click) << "no handler was given for backup";
  EXPECT_EQ(items[3].label(), "Backed up 5 min ago, all good");
  EXPECT_EQ(items[4].label(), "See changes (3)");
  for (std::size_t i = 1; i < items.size(); ++i) EXPECT_FALSE(items[i].is_default);
}

TEST(TrayIcon, TheFollowerPaintsEachStatusWithItsInfoAndTheLabelsFollow) {
  TrayFixture f;
  const auto icon = tray::build_tray(f.board, {}, f.source(), f.parts());
  // A reference to the fake's own list, so the label checks after each set see the labels as they
  // are then.
  const std::vector<tray::NativeItem>& items = f.system.state->items;
  // Changing the info paints nothing by itself; the new values are read when the board is next
  // set.
  f.info.count = 12;
  f.info.backup_line.clear();
  const Status red = Status::red("notes/a.md was changed outside the app");
  f.board.set(red);
  // One read at build and one for this status.
  EXPECT_EQ(f.info_reads, 2);
  EXPECT_EQ(f.title(), tray::tooltip(red));
  // A count of 12 gives the key "red +", and the file name spells the plus as p.
  EXPECT_EQ(icon->picture_key(), "red +");
  EXPECT_EQ(f.picture(), f.pictures.path() / "tray-red-p.png");
  EXPECT_TRUE(std::filesystem::is_regular_file(f.picture()));
  EXPECT_EQ(items[4].label(), "See changes (12)");
  // An empty backup line is replaced by these words, so the row is not blank.
  EXPECT_EQ(items[3].label(), "Not backed up yet");
  EXPECT_EQ(items[2].label(), tray::status_row(red));
  EXPECT_EQ(f.system.state->rebuilds, 1);
  // The same picture again is not written again: the tray is handed nothing new.
  std::filesystem::remove(f.picture());
  // Another file name but the same state and count, so the key is still "red +". The deleted
  // picture staying away proves that it was not written again.
  f.board.set(Status::red("notes/b.md was changed outside the app"));
  EXPECT_FALSE(std::filesystem::exists(f.pictures.path() / "tray-red-p.png"));
  // The menu is still rebuilt for the second red, although its picture is not.
  EXPECT_EQ(f.system.state->rebuilds, 2);
}

TEST(TrayIcon, AnOlderStatusNeverPaintsOverANewerOne) {
  TrayFixture f;
  const auto icon = tray::build_tray(f.board, {}, f.source(), f.parts());
  const Status newer = Status::amber("could not check since 2:14 PM");
  // While the follower of the red reads its info, another thread's amber lands on the board and
  // paints itself; the red's follower then finds the board moved on and paints nothing.
  bool once = false;
  // The inner set reads the info too and so calls this again; without the flag it would recurse
  // without end.
  f.during_info = [&] {
    if (once) return;
    once = true;
    f.board.set(newer);
  };
  // The inner set runs on this same thread, in the middle of the red's paint, so a paint must not
  // hold a plain lock while it reads its info.
  f.board.set(Status::red("notes/a.md was changed outside the app"));
  EXPECT_EQ(f.title(), tray::tooltip(newer));
  EXPECT_EQ(icon->picture_key(), "amber");
  EXPECT_EQ(icon->rows()[2].label, tray::status_row(newer));
  // Two statuses were set but only one rebuild was made, the amber's.
  EXPECT_EQ(f.system.state->rebuilds, 1);
}

TEST(TrayIcon, AClickRunsItsHandlerOnAThreadOfItsOwn) {
  TrayFixture f;
  std::promise<void> release;
  // Shared, because a handler is held in a copyable function and a plain future cannot be copied.
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> ran;
  tray::Handlers handlers{{"check", [&ran, released] {
                             released.wait();
                             ran.set_value(std::this_thread::get_id());
                           }}};
  const auto icon = tray::build_tray(f.board, handlers, f.source(), f.parts());
  const tray::NativeItem& check = f.system.state->items[5];
  ASSERT_TRUE(check.click);
  // The click returns while the handler still waits.
  check.click();
  // Given only after the click has returned. A click that ran its handler on this thread would
  // wait here for ever.
  release.set_value();
  std::future<std::thread::id> done = ran.get_future();
  // The limit makes a handler that does not run fail the test instead of hanging it.
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_NE(done.get(), std::this_thread::get_id());
}

TEST(TrayIcon, NotificationsAndStopReportTheTraysAnswer) {
  TrayFixture f;
  const auto icon = tray::build_tray(f.board, {}, f.source(), f.parts());
  EXPECT_TRUE(icon->notify("A memory file changed.", "notes/a.md changed at 2:14 PM and was not approved."));
  ASSERT_EQ(f.system.state->notes.size(), 1u);
  EXPECT_EQ(f.system.state->notes[0].first, "A memory file changed.");
  // A failure in the tray library comes back as false, not as an exception.
  f.system.state->notes_fail = true;
  EXPECT_FALSE(icon->notify("t", "b"));
  icon->start();
  icon->stop();
  EXPECT_TRUE(f.system.state->started);
  EXPECT_TRUE(f.system.state->stopped);
}

// A tray whose own window keeps message handlers, as the Windows one does.
class WindowedTray : public FakeTray {
 public:
  using FakeTray::FakeTray;
  bool keeps_message_handlers() override { return true; }
  // Keeps one handler per message, so listening a second time replaces the first.
  void add_message_handler(int message, tray::MessageHandler handler) override { handlers[message] = handler; }
  std::map<int, tray::MessageHandler> handlers;
};
class WindowedTraySystem : public FakeTraySystem {
 public:
  // Does not own the tray, which is handed to the caller, so it is valid only while that tray
  // lives.
  WindowedTray* made = nullptr;
  std::unique_ptr<tray::NativeTray> create(tray::NativeSpec spec) override {
    // Called for what the base records; the tray it returns is dropped and a WindowedTray over the
    // same state takes its place.
    FakeTraySystem::create(std::move(spec));
    auto tray = std::make_unique<WindowedTray>(state);
    made = tray.get();
    return tray;
  }
};

TEST(TrayIcon, TheEndOfTheSessionReachesOnlyATrayWindowOnWindows) {
  StatusBoard board{Status::green()};
  std::atomic<bool> ending{false};
  int ends = 0;
  std::vector<std::string> said;
  const auto say = [&said](const std::string& line) { said.push_back(line); };
  {
    FakeTraySystem plain;
    const auto icon = tray::build_tray(board, {}, [] { return tray::TrayInfo{}; }, {.system = &plain});
    // This tray keeps no message handlers, so even on Windows there is nothing to listen with.
    for (System system : {System::other, System::macos, System::windows}) {
      EXPECT_FALSE(tray::listen_for_end(
          *icon, [&] { ++ends; }, ending, system, say));
    }
  }
  WindowedTraySystem windowed;
  const auto icon = tray::build_tray(board, {}, [] { return tray::TrayInfo{}; }, {.system = &windowed});
  EXPECT_FALSE(tray::listen_for_end(
      *icon, [&] { ++ends; }, ending, System::other, say));
  EXPECT_TRUE(windowed.made->handlers.empty());
  EXPECT_TRUE(tray::listen_for_end(
      *icon, [&] { ++ends; }, ending, System::windows, say));
  auto& handlers = windowed.made->handlers;
  // Answers 1, yes, and marks the session as ending before it is certain. The end message with 0
  // then takes the mark back without quitting, and with 1 it quits.
  EXPECT_EQ(handlers.at(tray::WM_QUERYENDSESSION)(0, 0), 1);
  EXPECT_TRUE(ending);
  EXPECT_EQ(handlers.at(tray::WM_ENDSESSION)(0, 0), 0);
  EXPECT_FALSE(ending);
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(handlers.at(tray::WM_ENDSESSION)(1, 0), 0);
  EXPECT_EQ(ends, 1);
  // A close request quits as well and sets the mark again, which brings the quits to two.
  EXPECT_EQ(handlers.at(tray::WM_CLOSE)(0, 0), 0);
  EXPECT_TRUE(ending);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(said, (std::vector<std::string>{"the system asked whether the session may end; the tray said yes",
                                            "the system said the session goes on",
                                            "the system said the session ends; the app quits",
                                            "the tray was asked to close; the app quits"}));
  // A log that cannot be written changes no answer.
  EXPECT_TRUE(tray::listen_for_end(
      *icon, [] {}, ending, System::windows, [](const std::string&) { system_failure("the window log is full"); }));
  // The close above left this true, so it is cleared to show that the handler sets it even when
  // its log line throws.
  ending = false;
  EXPECT_EQ(handlers.at(tray::WM_QUERYENDSESSION)(0, 0), 1);
  EXPECT_TRUE(ending);
}

}  // namespace
}  // namespace desktop::testing
