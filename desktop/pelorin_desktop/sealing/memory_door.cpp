#include "desktop/pelorin_desktop/sealing/memory_door.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"

namespace desktop {
namespace {

thread_local int door_depth = 0;

}  // namespace

MemoryDoor::MemoryDoor() { ++door_depth; }

MemoryDoor::~MemoryDoor() { --door_depth; }

bool inside_memory_door() { return door_depth > 0; }

void memory_door_check(std::string_view rel) {
  if (rel.starts_with(MEMORY_DIR) && !inside_memory_door()) {
    refuse(std::string(rel) +
           " is under memory/, which is written only through its one write path (pelorin memory and the app's own "
           "memory writes)");
  }
}

}  // namespace desktop
