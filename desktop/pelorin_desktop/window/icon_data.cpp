/*
 * Draws a state word's picture in memory and carries it as PNG bytes in base64, so the page can
 * show it without a file; an unknown word is refused before anything is drawn.
 */
#include "desktop/pelorin_desktop/window/icon_data.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/theme/font_rules.h"
#include "desktop/pelorin_desktop/tray/png_codec.h"

namespace desktop::window {

std::string icon_data(std::string_view state, int count, const tray::Mark& mark) {
  const std::optional<State> known = state_of_value(state);
  if (!known) refuse("there is no tray picture for the state \"" + std::string(state) + "\"");
  return "data:image/png;base64," + base64(tray::encode_png(tray::icon_image(*known, tray::ICON_SIZE, count, mark)));
}

}  // namespace desktop::window
