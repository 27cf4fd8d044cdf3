#pragma once
// The tray's picture: the program's mark with a badge in its lower right corner, the badge in the
// status's colour with a glyph of its own for each state, so the states differ by shape as well
// as by colour; grey also fades the whole mark.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/tray/raster.h"

namespace desktop::tray {

inline constexpr int ICON_SIZE = 64;
// Below this size the badge is larger and the glyphs are one pixel wide.
inline constexpr int SMALL = 24;
inline constexpr std::string_view MARK_FILE = "pelorin.png";

// The mark's picture, read once, and its resized copies kept per size. Thread-safe.
class Mark {
 public:
  // No picture: every size gets the plain tile.
  Mark() = default;
  explicit Mark(std::optional<Picture> source) : source_(std::move(source)) {}
  // The mark from assets/pelorin.png in the folder given; an unreadable or missing file (or one
  // that is not a PNG) gives the plain tile.
  static Mark from_folder(const std::filesystem::path& assets);
  // The mark at size by size: the picture resized, or the tile in the mark-tile colour.
  Picture at(int size) const;

 private:
  std::optional<Picture> source_;
  mutable std::mutex lock_;
  mutable std::map<int, Picture> sized_;
};

struct Box {
  int x0;
  int y0;
  int x1;
  int y1;
  bool operator==(const Box&) const = default;
};
struct Pixel {
  int x;
  int y;
  bool operator==(const Pixel&) const = default;
};

// Where the badge sits in a picture of that size, ends included.
Box badge_box(int size = ICON_SIZE);
// A pixel of the badge that no glyph touches: there the picture is exactly the status's colour.
Pixel badge_sample(int size = ICON_SIZE);

// The picture for a state at size by size; count is the number a red shows above 32 pixels.
Picture icon_image(State state, int size = ICON_SIZE, int count = 0, const Mark& mark = Mark());

// What the picture shows for a red's count above 32 pixels: "1" to "9", or "+" from 10.
std::string count_text(int count);

}  // namespace desktop::tray
