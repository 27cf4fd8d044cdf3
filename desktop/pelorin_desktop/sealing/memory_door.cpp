/*
 * Counts, per thread and per engine, how many memory doors are open, and refuses paths under
 * memory/ while the count is 0. It is a count and not a flag so that closing an inner door (2 to
 * 1) leaves the outer one open.
 */
#include "desktop/pelorin_desktop/sealing/memory_door.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"

namespace desktop {

MemoryDoor::MemoryDoor(Engine& engine) : engine_(engine) {
  PerThread<int>& depth = engine_.kept().memory_door_depth;
  depth.set(depth.get() + 1);
}

MemoryDoor::~MemoryDoor() {
  PerThread<int>& depth = engine_.kept().memory_door_depth;
  depth.set(depth.get() - 1);
}

bool inside_memory_door(Engine& engine) { return engine.kept().memory_door_depth.get() > 0; }

void memory_door_check(Engine& engine, std::string_view rel) {
  if (rel.starts_with(MEMORY_DIR) && !inside_memory_door(engine)) {
    refuse(std::string(rel) +
           " is under memory/, which is written only through its one write path (pelorin memory and the app's own "
           "memory writes)");
  }
}

}  // namespace desktop
