/*
 * Draws every state's badge in memory and builds the menu rows for it, throwing CheckFailed at the
 * first mismatch. The check is handed out as a function only when the tray's object lies in the
 * program folder, so a caller has to test the result for empty before calling it.
 */
#include "desktop/pelorin_desktop/app/tray_self_check.h"

#include <set>
#include <vector>

#include "desktop/pelorin_desktop/app/tray_object.h"
#include "desktop/pelorin_desktop/self_test/self_test.h"
#include "desktop/pelorin_desktop/tray/png_codec.h"
#include "desktop/pelorin_desktop/tray/tray_picture.h"
#include "desktop/pelorin_desktop/tray/tray_rows.h"

namespace desktop {

void check_tray_pictures_and_rows() {
  // Equal entries collapse in a set, so fewer entries than states means two badges share the same
  // greys and alpha.
  std::set<std::vector<int>> greys;
  for (State state : STATES) {
    const tray::Picture picture = tray::icon_image(state, tray::ICON_SIZE, 1);
    const tray::Pixel at = tray::badge_sample();
    const Rgb want = status_rgb(state_value(state));
    if (picture.at(at.x, at.y) != Rgba{want.red, want.green, want.blue, 255})
      throw self_testing::CheckFailed("the " + std::string(state_value(state)) + " badge is not its colour");
    if (!tray::decode_png(tray::encode_png(picture)))
      throw self_testing::CheckFailed("the " + std::string(state_value(state)) + " picture does not read back");
    std::vector<int> grey;
    const std::vector<std::uint8_t>& bytes = picture.bytes();
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      // The weights add up to 1000, so grey stays within 0 to 255: pure red gives 255 * 299 / 1000
      // = 76, pure green 149.
      grey.push_back((bytes[i] * 299 + bytes[i + 1] * 587 + bytes[i + 2] * 114) / 1000);
      grey.push_back(bytes[i + 3]);
    }
    greys.insert(std::move(grey));
  }
  if (greys.size() != STATES.size()) throw self_testing::CheckFailed("two badges look the same without colour");
  for (State state : STATES) {
    const std::vector<tray::Row> rows = tray::menu_rows(Status(state, "self-test"));
    if (rows.size() != tray::ACTIONS.size()) throw self_testing::CheckFailed("the tray menu does not have ten rows");
    // The size was compared first, which keeps the index into ACTIONS in range.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].action != tray::ACTIONS[i]) throw self_testing::CheckFailed("the tray menu's rows are out of order");
    }
  }
}

std::function<void()> tray_check_for(const std::filesystem::path& program_folder) {
  std::error_code ec;
  // With the error code passed, a failed lookup reads as no object instead of throwing.
  if (!std::filesystem::is_regular_file(program_folder / TRAY_OBJECT, ec)) return {};
  return check_tray_pictures_and_rows;
}

}  // namespace desktop
