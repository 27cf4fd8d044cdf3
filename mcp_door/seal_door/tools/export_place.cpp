#include "mcp_door/seal_door/tools/export_place.h"

#include "desktop/pelorin_desktop/own_files/output_names.h"
#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/core/utc_text.h"
#include "mcp_door/seal_door/platform/door_files.h"

namespace door {

std::string store_part(const std::filesystem::path& store_folder) {
  return desktop::name_part(store_folder.filename().string(), "store");
}

std::filesystem::path export_place(const Door& door, std::string_view what, std::string_view suffix) {
  const std::filesystem::path exports = door.store_folder() / "exports";
  if (files::is_link(exports)) throw Refusal(std::string(EXPORTS_LINK));
  // One level: the store folder above it exists. A plain file at the name fails here, as the
  // system's own error.
  if (!files::folder_at(exports)) std::filesystem::create_directory(exports);
  const std::string stem = store_part(door.store_folder()) + "-" + std::string(what) + "-" + compact_utc(door.now());
  std::filesystem::path place = exports / (stem + std::string(suffix));
  for (int n = 2; files::anything_at(place); ++n)
    place = exports / (stem + "-" + std::to_string(n) + std::string(suffix));
  return place;
}

}  // namespace door
