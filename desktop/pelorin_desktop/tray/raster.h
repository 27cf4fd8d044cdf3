#pragma once
// A small RGBA raster and the few shapes the tray's pictures are drawn from. Coordinates are
// the pictures' own: a whole number names a pixel, so a shape's ends given as pixels include
// those pixels; edges are smoothed by how much of each pixel a shape covers.
#include <cstdint>
#include <vector>

#include "desktop/pelorin_desktop/theme/theme_tokens.h"

namespace desktop::tray {

struct Point {
  double x = 0;
  double y = 0;
};

// Straight (not premultiplied) RGBA, row by row from the top.
class Picture {
 public:
  Picture() = default;
  // A picture of width by height, every pixel fill.
  Picture(int width, int height, Rgba fill = CLEAR);

  int width() const { return width_; }
  int height() const { return height_; }
  Rgba at(int x, int y) const;
  void put(int x, int y, Rgba colour);
  // The bytes, four per pixel, row by row.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

  // Lays colour over the pixel as much as cover (0 to 1) says; cover 1 leaves exactly colour.
  void blend(int x, int y, Rgb colour, double cover);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// The rectangle from (x0, y0) to (x1, y1), both ends' pixels included.
void fill_rect(Picture& picture, double x0, double y0, double x1, double y1, Rgb colour);
// The disc inside the box from (x0, y0) to (x1, y1), ends included.
void fill_disc(Picture& picture, double x0, double y0, double x1, double y1, Rgb colour);
// A ring of the given width inside the circle of radius r around centre.
void circle_outline(Picture& picture, Point centre, double r, double width, Rgb colour);
// A line through the points; round joints and ends when round, else square-cut ends.
void line(Picture& picture, const std::vector<Point>& points, double width, Rgb colour, bool round);
// A rectangle from (x0, y0) to (x1, y1), ends included, with corners of the given radius.
void rounded_rect(Picture& picture, double x0, double y0, double x1, double y1, double radius, Rgb colour);
// Every pixel's alpha times numerator / denominator, rounded down.
void scale_alpha(Picture& picture, int numerator, int denominator);
// The picture resampled to width by height with a three-lobed Lanczos filter, on premultiplied
// colour so transparent pixels lend no colour to the edges.
Picture resize_lanczos(const Picture& source, int width, int height);

}  // namespace desktop::tray
