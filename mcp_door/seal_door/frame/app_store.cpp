/*
 * Throws a Refusal when the door serves the app's own store, otherwise does nothing.
 */
#include "mcp_door/seal_door/frame/app_store.h"

#include <string>

#include "mcp_door/seal_door/core/errors.h"

namespace door {

void refuse_writes_on_app_store(const Door& door) {
  if (door.is_app_store()) throw Refusal(std::string(APP_STORE_WRITES));
}

}  // namespace door
