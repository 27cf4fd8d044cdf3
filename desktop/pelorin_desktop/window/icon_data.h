#pragma once
// The tray's picture for the page, as a data address the page can show.
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/tray/tray_picture.h"

namespace desktop::window {

// "data:image/png;base64," and the 64-pixel picture of the state word ("green", "amber", "red"
// or "grey") with the count; any other word is refused (desktop::Error).
std::string icon_data(std::string_view state, int count = 0, const tray::Mark& mark = tray::Mark());

}  // namespace desktop::window
