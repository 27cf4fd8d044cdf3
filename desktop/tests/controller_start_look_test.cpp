// The look at the folder when watching starts, for a file whose sealed copy cannot be read then:
// held while it cannot be read, and kept held, never sealed by a pass, when it reads different
// once it can be read.
#include <gtest/gtest.h>

#include "controller_guard_fixture.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;

using StartLookTest = ControllerGuardTest;

TEST_F(StartLookTest, AFileUnreadableAtTheLookIsHeldAndNeverSealedWhenItDiffers) {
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
  EXPECT_TRUE(controller.found_at_start()->contains("notes/other.md"));
  // The one that differs is never sealed by a pass: it waits for the person.
  for (int i = 0; i < 3; ++i) {
    mono += 20;
    controller.poll();
  }
  EXPECT_EQ(read("sealed/notes/notes/other.md"), "sealed\n");
  EXPECT_EQ(controller.board().status().state(), State::RED);
}

}  // namespace
}  // namespace desktop::testing
