#pragma once
// The one picture a PDF page carries: an 8-bit RGB PNG without interlace, whose compressed data
// goes into the PDF as it is (the PDF decodes it with the PNG predictors), so no image decoder
// is needed, only each chunk's CRC checked.
#include <cstdint>
#include <string>
#include <string_view>

namespace desktop::pdf {

struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The IDAT bodies joined: the zlib stream of filtered rows.
  std::string data;
};

// The picture of a PNG file's bytes; any other PNG, a damaged one or one cut short is refused
// (desktop::Error, refused) with a sentence saying which.
PngImage png_image(std::string_view data);

}  // namespace desktop::pdf
