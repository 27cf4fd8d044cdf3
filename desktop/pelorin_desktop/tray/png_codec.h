#pragma once
// The tray's pictures as PNG files, through libpng: 8-bit RGBA out, and any PNG read in as
// 8-bit RGBA.
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/tray/raster.h"

namespace desktop::tray {

// The picture as an 8-bit RGBA PNG without interlace. A failure of the library is a
// desktop::Error of the system kind.
std::string encode_png(const Picture& picture);
// The PNG's picture as RGBA; none when the bytes are not a PNG libpng can read.
std::optional<Picture> decode_png(std::string_view bytes);

}  // namespace desktop::tray
