/*
 * Walks a PNG chunk by chunk and keeps its size and compressed data without unpacking them. Each
 * chunk's length is checked first, then its CRC, and only then is its content used; the format is
 * judged after the walk. The code relies on refuse() not returning.
 */
#include "desktop/pelorin_desktop/pdf/png_image.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/text/crc32.h"

namespace desktop::pdf {
namespace {

constexpr std::string_view SIGNATURE = "\x89PNG\r\n\x1a\n";

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

PngImage png_image(std::string_view data) {
  if (data.substr(0, SIGNATURE.size()) != SIGNATURE) refuse("the picture is not a PNG file");
  PngImage image;
  bool have_header = false;
  bool have_data = false;
  unsigned depth = 0, colour = 0, interlace = 0;
  std::size_t at = SIGNATURE.size();
  // `at` never passes the end, so the subtraction cannot wrap. Fewer than 8 bytes left over end
  // the walk without a refusal.
  while (data.size() - at >= 8) {
    // Held in 64 bits so that adding 4 cannot wrap: in 32 bits, 0xFFFFFFFF + 4 would be 3 and pass
    // the check.
    const std::uint64_t length = big_endian(data, at);
    const std::string_view type = data.substr(at + 4, 4);
    const std::size_t body = at + 8;
    if (length + 4 > data.size() - body) refuse("the PNG file is cut short");
    // A chunk's CRC covers its type and body but not its length.
    const std::string_view checked = data.substr(at + 4, 4 + length);
    if (crc32(checked) != big_endian(data, body + length))
      refuse("the PNG file is damaged: a part of it fails its check");
    const std::string_view content = data.substr(body, length);
    at = body + length + 4;
    if (type == "IHDR") {
      if (length != 13) refuse("the PNG file's header is not the size a PNG header is");
      image.width = big_endian(content, 0);
      image.height = big_endian(content, 4);
      depth = static_cast<unsigned char>(content[8]);
      colour = static_cast<unsigned char>(content[9]);
      interlace = static_cast<unsigned char>(content[12]);
      have_header = true;
    } else if (type == "IDAT") {
      // Several IDAT chunks are one zlib stream cut up, so they are joined in file order with
      // nothing between.
      image.data.append(content);
      have_data = true;
    } else if (type == "IEND") {
      break;
    }
  }
  if (!have_header || !have_data) refuse("the PNG file has no picture in it");
  if (depth != 8 || colour != 2 || interlace != 0 || image.width == 0 || image.height == 0) {
    refuse("the PNG is not 8 bit RGB without interlace");
  }
  return image;
}

}  // namespace desktop::pdf
