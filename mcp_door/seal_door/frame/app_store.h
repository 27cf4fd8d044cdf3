#pragma once
// The Pelorin app's own store (the engine folder's "sealed" folder) is read through the door
// but never written: a row the door added there would come without the app's saved head and
// pending marker, and the app's light would read it as a change made outside the app.
#include <string_view>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

inline constexpr std::string_view APP_STORE_WRITES =
    "This needs a person at this computer: this store is the Pelorin app's own, and the app writes its own record; "
    "nothing was written. Use the app to change it";

// Refuses (door::Refusal) a write or a correction on the app's own store, before anything in
// the store is looked at.
void refuse_writes_on_app_store(const Door& door);

}  // namespace door
