#pragma once
// The memory door: a path under memory/ is sealed only from inside the memory write path,
// which enters the engine's door for its thread; any other seal of such a path is refused
// before anything is taken or written.
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// Inside the engine's door for this thread while the value lives; doors nest.
class MemoryDoor {
 public:
  explicit MemoryDoor(Engine& engine);
  ~MemoryDoor();
  MemoryDoor(const MemoryDoor&) = delete;
  MemoryDoor& operator=(const MemoryDoor&) = delete;

 private:
  Engine& engine_;
};

// Whether this thread is inside the engine's door.
bool inside_memory_door(Engine& engine);

// Refuses a path under memory/ outside the door: "{rel} is under memory/, which is written
// only through its one write path (pelorin memory and the app's own memory writes)".
void memory_door_check(Engine& engine, std::string_view rel);

}  // namespace desktop
