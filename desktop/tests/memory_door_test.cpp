// The memory door: per thread, nested, and refusing before anything is written.
#include "desktop/pelorin_desktop/sealing/memory_door.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::testing {
namespace {

TEST(MemoryDoor, OnlyInsideOnThisThread) {
  try {
    memory_door_check("memory/x.md");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "memory/x.md is under memory/, which is written only through its one write path (pelorin memory and "
                 "the app's own memory writes)");
  }
  memory_door_check("notes.txt");
  memory_door_check("memoryx/a.md");
  {
    MemoryDoor door;
    { MemoryDoor again; }
    memory_door_check("memory/x.md");
    bool other_refused = false;
    std::thread([&] {
      try {
        memory_door_check("memory/x.md");
      } catch (const Error&) {
        other_refused = true;
      }
    }).join();
    EXPECT_TRUE(other_refused);
  }
  EXPECT_THROW(memory_door_check("memory/x.md"), Error);
}

}  // namespace
}  // namespace desktop::testing
