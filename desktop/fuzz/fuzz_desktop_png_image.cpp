// Any bytes as the stamp's picture: the chunk walk answers a picture or one of its refusals,
// never reads past the data, and a picture it takes is 8-bit RGB with a size and some data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/pdf/png_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<std::string> SENTENCES = {
      "the picture is not a PNG file",
      "the PNG file is cut short",
      "the PNG file is damaged: a part of it fails its check",
      "the PNG file's header is not the size a PNG header is",
      "the PNG file has no picture in it",
      "the PNG is not 8 bit RGB without interlace",
  };
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const desktop::pdf::PngImage image = desktop::pdf::png_image(bytes);
    if (image.width == 0 || image.height == 0 || image.data.size() > bytes.size()) std::abort();
  } catch (const desktop::Error& e) {
    if (!SENTENCES.contains(e.what())) std::abort();
  }
  return 0;
}
