#include "desktop/pelorin_desktop/tray/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::tray {
namespace {

// A mark larger than this on either side is no picture for a tray.
constexpr png_uint_32 LARGEST_SIDE = 4096;

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void no_flush(png_structp) {}

// Errors end in the encoder's setjmp; warnings are of no use to anyone here.
void quiet_warning(png_structp, png_const_charp) {}

// Only plain values live in this frame, so the library's long jump skips nothing to destroy.
bool encode_into(std::string& out, const Picture& picture, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_bytes, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()), static_cast<png_uint_32>(picture.height()), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string encode_png(const Picture& picture) {
  if (picture.width() <= 0 || picture.height() <= 0) throw std::logic_error("an empty picture has no PNG");
  std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height()));
  // libpng takes the rows as writable pointers but only reads them while writing.
  auto* first = const_cast<png_bytep>(picture.bytes().data());
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = first + y * std::size_t(picture.width()) * 4;
  std::string out;
  out.reserve(std::size_t(picture.width()) * picture.height() + 256);
  if (!encode_into(out, picture, rows.data())) system_failure("the picture could not be encoded as PNG");
  return out;
}

std::optional<Picture> decode_png(std::string_view bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return std::nullopt;
  if (image.width == 0 || image.height == 0 || image.width > LARGEST_SIDE || image.height > LARGEST_SIDE) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  Picture picture(static_cast<int>(image.width), static_cast<int>(image.height));
  if (png_image_finish_read(&image, nullptr, picture.bytes().data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

}  // namespace desktop::tray
