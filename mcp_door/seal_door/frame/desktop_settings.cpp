/*
 * Reads the app's pin settings through the engine the door supplies, reporting unusable ones as a
 * door Refusal.
 */
#include "mcp_door/seal_door/frame/desktop_settings.h"

#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "mcp_door/seal_door/core/errors.h"

namespace door {

std::filesystem::path app_settings_folder(const Door& door) { return door.app_engine().root(); }

std::optional<desktop::pins::Settings> desktop_settings(const Door& door) {
  try {
    // An empty result passes through unchanged; only a desktop::Error is turned into a refusal.
    return desktop::pins::read_settings(door.app_engine());
  } catch (const desktop::Error& e) {
    throw Refusal(std::string("the Pelorin app's pin settings cannot be used, so nothing was pinned: ") + e.what());
  }
}

}  // namespace door
