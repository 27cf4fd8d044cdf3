// The look at the folder when watching starts, for a file that cannot be compared with its
// sealed copy then (the copy in the way, or a pipe at the file's own name): held while it cannot
// be read, let go once it reads the same as its copy, and kept held, never sealed by a pass,
// when it reads different.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "controller_guard_fixture.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

using StartLookTest = ControllerGuardTest;

TEST_F(StartLookTest, AFileUnreadableAtTheLookIsLetGoWhenItReadsTheSameAndHeldWhenItDiffers) {
  seal_now(engine(), "notes/same.md", "same\n", "setup");
  seal_now(engine(), "notes/other.md", "sealed\n", "setup");
  // A folder where each sealed copy stands: the look cannot read either copy's bytes.
  for (const char* rel : {"notes/same.md", "notes/other.md"}) {
    const fs::path copy = root() / "sealed" / "notes" / rel;
    fs::rename(copy, copy.string() + ".away");
    fs::create_directory(copy);
  }
  Controller controller(inputs());
  controller.set_watching_here(true);
  controller.poll();
  EXPECT_EQ(controller.found_at_start(), (PathSet{"notes/other.md", "notes/same.md"}));
  EXPECT_TRUE(controller.hold().contains("notes/same.md"));

  for (const char* rel : {"notes/same.md", "notes/other.md"}) {
    const fs::path copy = root() / "sealed" / "notes" / rel;
    fs::remove(copy);
    fs::rename(copy.string() + ".away", copy);
  }
  put("notes/other.md", "changed while it could not be read\n");
  controller.poll();
  // The one that reads the same as its copy again is let go; the one that differs stays held.
  EXPECT_EQ(controller.found_at_start(), (PathSet{"notes/other.md"}));
  EXPECT_FALSE(controller.hold().contains("notes/same.md"));
  // The one that differs is never sealed by a pass: it waits for the person.
  for (int i = 0; i < 3; ++i) {
    mono += 20;
    controller.poll();
  }
  EXPECT_EQ(read("sealed/notes/notes/other.md"), "sealed\n");
  EXPECT_EQ(controller.board().status().state(), State::RED);

  // Let go, a later change to it is the watcher's to seal like any other.
  put("notes/same.md", "written while watched\n");
  for (int i = 0; i < 3; ++i) {
    mono += 20;
    controller.poll();
  }
  EXPECT_EQ(read("sealed/notes/notes/same.md"), "written while watched\n");
}

// A pipe put where a sealed file stood, while nothing watched, could not be compared: held from
// the look, and when a file with new bytes later takes the pipe's place it still waits for the
// person; one that takes it back to the sealed bytes is let go. No read ever waits on the pipe.
TEST_F(StartLookTest, APipeAtAFileNameWhileNothingWatchedKeepsTheFileHeld) {
  seal_now(engine(), "notes/piped.md", "sealed\n", "setup");
  seal_now(engine(), "notes/back.md", "kept\n", "setup");
  for (const char* rel : {"notes/piped.md", "notes/back.md"}) {
    fs::remove(root() / rel);
    ASSERT_EQ(::mkfifo((root() / rel).c_str(), 0600), 0);
  }
  Controller controller(inputs());
  controller.set_watching_here(true);
  controller.poll();
  EXPECT_EQ(controller.found_at_start(), (PathSet{"notes/back.md", "notes/piped.md"}));

  for (const char* rel : {"notes/piped.md", "notes/back.md"}) fs::remove(root() / rel);
  put("notes/piped.md", "new bytes nobody approved\n");
  put("notes/back.md", "kept\n");
  for (int i = 0; i < 3; ++i) {
    mono += 20;
    controller.poll();
  }
  EXPECT_EQ(controller.found_at_start(), (PathSet{"notes/piped.md"}));
  EXPECT_EQ(read("sealed/notes/notes/piped.md"), "sealed\n");
  const Status shown = controller.board().status();
  EXPECT_EQ(shown.state(), State::RED);
  EXPECT_NE(shown.reason().find("notes/piped.md"), std::string::npos) << shown.reason();
}

}  // namespace
}  // namespace desktop::testing
