// The memory door: per thread and per engine, nested, and refusing before anything is written.
#include "desktop/pelorin_desktop/sealing/memory_door.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/tests/program_run.h"

namespace desktop::testing {
namespace {

TEST(MemoryDoor, OnlyInsideOnThisThread) {
  TempFolder folder;
  Engine engine(folder.path());
  try {
    memory_door_check(engine, "memory/x.md");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "memory/x.md is under memory/, which is written only through its one write path (pelorin memory and "
                 "the app's own memory writes)");
  }
  memory_door_check(engine, "notes.txt");
  memory_door_check(engine, "memoryx/a.md");
  {
    MemoryDoor door(engine);
    { MemoryDoor again(engine); }
    memory_door_check(engine, "memory/x.md");
    bool other_refused = false;
    std::thread([&] {
      try {
        memory_door_check(engine, "memory/x.md");
      } catch (const Error&) {
        other_refused = true;
      }
    }).join();
    EXPECT_TRUE(other_refused);
  }
  EXPECT_THROW(memory_door_check(engine, "memory/x.md"), Error);
}

TEST(MemoryDoor, OneEnginesDoorLeavesAnotherShut) {
  TempFolder one;
  TempFolder two;
  Engine first(one.path());
  Engine second(two.path());
  const MemoryDoor door(first);
  memory_door_check(first, "memory/x.md");
  EXPECT_THROW(memory_door_check(second, "memory/x.md"), Error);
}

}  // namespace
}  // namespace desktop::testing
