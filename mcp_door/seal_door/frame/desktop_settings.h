#pragma once
// The Pelorin app's pin settings for the door's store, read with the desktop library's own
// reader. The app keeps them in its engine folder, and its own store is that folder's
// "sealed" folder: so for the app's own store the settings (and the pin request files beside
// them) are the engine folder's, and for any other store those of the store folder itself.
#include <filesystem>
#include <optional>

#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "mcp_door/seal_door/frame/door.h"

namespace door {

// The folder whose pinning.json counts for the door's store, where the door leaves its pin
// requests too.
std::filesystem::path app_settings_folder(const Door& door);

// The settings; none when there is no pinning.json there or it says pinning is off. Settings
// that cannot be used are refused (door::Refusal): "the Pelorin app's pin settings cannot be
// used, so nothing was pinned: " and the reader's sentence.
std::optional<desktop::pins::Settings> desktop_settings(const Door& door);

}  // namespace door
