/*
 * Draws smoothed shapes into a straight-alpha RGBA picture and resamples such pictures. A shape
 * function takes a bounded pixel range from span, works out how much of each pixel is covered, and
 * hands that fraction to Picture::blend, which clips and composites it. fill_rect uses true area
 * overlap, while the curved shapes and lines use the distance from the pixel's centre to the edge,
 * so a centre on the edge gets half cover. Resizing runs apart from this: premultiply, filter
 * across, filter down, then divide the alpha out again.
 */
#include "desktop/pelorin_desktop/tray/raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace desktop::tray {
namespace {

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// Clamps before rounding because the Lanczos filter has negative lobes and can overshoot: 260
// becomes 255 and -3 becomes 0 instead of wrapping round.
std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

// How much of the pixel span [at, at + 1) lies in [from, to).
double overlap(int at, double from, double to) { return clamp01(std::min(to, at + 1.0) - std::max(from, double(at))); }

// The pixels a shape spanning [from, to) on one axis may touch, kept inside the picture.
struct Span {
  int first;
  int last;
};
// Both ends are inclusive and widened a little, since smoothing reaches half a pixel past an edge:
// 2.5 to 5 in a picture 10 wide gives 1 to 5. A shape wholly outside gives first above last, so
// the callers' loops do not run.
Span span(double from, double to, int extent) {
  return {std::max(0, static_cast<int>(std::floor(from)) - 1), std::min(extent - 1, static_cast<int>(std::ceil(to)))};
}

// Distance from p to the segment a-b, and how far along it p falls (0 at a, the length at b).
struct Along {
  double away;
  double along;
  double length;
};
// away is taken to the endless line through a and b, and along is not clamped, so line() must
// handle points past the ends itself. With a (0, 0), b (4, 0) and p (6, 3) it gives away 3, along
// 6, length 4. Equal ends return early to avoid dividing by zero.
Along measure(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  if (length == 0) return {std::hypot(p.x - a.x, p.y - a.y), 0, 0};
  const double along = ((p.x - a.x) * dx + (p.y - a.y) * dy) / length;
  const double away = std::abs((p.x - a.x) * dy - (p.y - a.y) * dx) / length;
  return {away, along, length};
}

// Zero is answered apart because the formula would be 0 / 0 there. At other whole numbers the
// weight is practically 0, so resizing to the same size keeps each pixel's own value.
double lanczos(double x) {
  constexpr double LOBES = 3.0;
  if (x == 0) return 1.0;
  if (x <= -LOBES || x >= LOBES) return 0.0;
  const double pi_x = std::numbers::pi * x;
  return LOBES * std::sin(pi_x) * std::sin(pi_x / LOBES) / (pi_x * pi_x);
}

// For each output position, the first source index and the normalised weights of the sources.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  // One flat table: the weights of output i start at i * stride, and only the first count[i] of
  // them are in use.
  std::vector<double> weights;
  int stride = 0;
};
// When shrinking, the filter is stretched so that it takes in all the source pixels an output
// pixel stands for; when enlarging it stays three pixels to each side. From 64 to 16 the scale is
// 4, the support 12 and the stride 25; output 8 has its centre at 34 and reads sources 22 to 45.
Taps taps_for(int in, int out) {
  const double scale = double(in) / out;
  const double stretch = std::max(1.0, scale);
  const double support = 3.0 * stretch;
  Taps taps;
  taps.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
  taps.first.resize(out);
  taps.count.resize(out);
  taps.weights.assign(std::size_t(out) * taps.stride, 0.0);
  for (int i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * scale;
    const int from = std::max(0, static_cast<int>(centre - support + 0.5));
    const int to = std::min(in, static_cast<int>(centre + support + 0.5));
    double total = 0;
    int n = 0;
    for (int j = from; j < to && n < taps.stride; ++j, ++n) {
      const double w = lanczos((j + 0.5 - centre) / stretch);
      taps.weights[std::size_t(i) * taps.stride + n] = w;
      total += w;
    }
    // Taps cut off at the picture's border would sum to something other than 1; dividing by the
    // total keeps a flat colour flat right up to the edge.
    if (total != 0) {
      for (int k = 0; k < n; ++k) taps.weights[std::size_t(i) * taps.stride + k] /= total;
    }
    taps.first[i] = from;
    taps.count[i] = n;
  }
  return taps;
}

}  // namespace

// The sizes are clamped in the initialiser because bytes_ is allocated before the body's check
// runs; a negative size turned into size_t would ask for a huge buffer instead of reaching the
// throw.
Picture::Picture(int width, int height, Rgba fill)
    : width_(width), height_(height), bytes_(std::size_t(std::max(0, width)) * std::max(0, height) * 4) {
  if (width < 0 || height < 0) throw std::logic_error("a picture's size cannot be negative");
  for (std::size_t at = 0; at < bytes_.size(); at += 4) {
    bytes_[at] = fill.red;
    bytes_[at + 1] = fill.green;
    bytes_[at + 2] = fill.blue;
    bytes_[at + 3] = fill.alpha;
  }
}

// Neither this nor put checks its coordinates, so callers must stay inside the picture; blend does
// its own check first.
Rgba Picture::at(int x, int y) const {
  const std::size_t i = (std::size_t(y) * width_ + x) * 4;
  return {bytes_[i], bytes_[i + 1], bytes_[i + 2], bytes_[i + 3]};
}

void Picture::put(int x, int y, Rgba colour) {
  const std::size_t i = (std::size_t(y) * width_ + x) * 4;
  bytes_[i] = colour.red;
  bytes_[i + 1] = colour.green;
  bytes_[i + 2] = colour.blue;
  bytes_[i + 3] = colour.alpha;
}

// Source-over on straight alpha. Half cover of red on opaque white gives below 0.5, alpha 1 and
// green 127.5, stored as 128; on a clear pixel the red stays pure and only alpha is halved.
// Returning early on cover 0 also keeps the division by alpha away from zero.
void Picture::blend(int x, int y, Rgb colour, double cover) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || cover <= 0) return;
  if (cover >= 1) {
    put(x, y, {colour.red, colour.green, colour.blue, 255});
    return;
  }
  const std::size_t i = (std::size_t(y) * width_ + x) * 4;
  const double below = bytes_[i + 3] / 255.0 * (1 - cover);
  const double alpha = cover + below;
  const auto mix = [&](std::uint8_t top, std::uint8_t under) { return (top * cover + under * below) / alpha; };
  bytes_[i] = to_byte(mix(colour.red, bytes_[i]));
  bytes_[i + 1] = to_byte(mix(colour.green, bytes_[i + 1]));
  bytes_[i + 2] = to_byte(mix(colour.blue, bytes_[i + 2]));
  bytes_[i + 3] = to_byte(alpha * 255);
}

// Adding 1 turns the included last pixel into an open end: 2 to 4 covers [2, 5), three full
// pixels, while a start of 2.5 leaves pixel 2 half covered.
void fill_rect(Picture& picture, double x0, double y0, double x1, double y1, Rgb colour) {
  const double right = x1 + 1;
  const double bottom = y1 + 1;
  const Span xs = span(x0, right, picture.width());
  const Span ys = span(y0, bottom, picture.height());
  for (int y = ys.first; y <= ys.last; ++y) {
    const double down = overlap(y, y0, bottom);
    if (down <= 0) continue;
    for (int x = xs.first; x <= xs.last; ++x) picture.blend(x, y, colour, down * overlap(x, x0, right));
  }
}

void fill_disc(Picture& picture, double x0, double y0, double x1, double y1, Rgb colour) {
  const double rx = (x1 - x0 + 1) / 2;
  const double ry = (y1 - y0 + 1) / 2;
  if (rx <= 0 || ry <= 0) return;
  const double cx = x0 + rx;
  const double cy = y0 + ry;
  const double small = std::min(rx, ry);
  const Span xs = span(x0, x1 + 1, picture.width());
  const Span ys = span(y0, y1 + 1, picture.height());
  for (int y = ys.first; y <= ys.last; ++y) {
    for (int x = xs.first; x <= xs.last; ++x) {
      const double dx = (x + 0.5 - cx) / rx;
      const double dy = (y + 0.5 - cy) / ry;
      // The distance is measured in units of the radii and scaled back to pixels by the smaller
      // one. That is exact for a circle and an approximation for an ellipse.
      const double outside = (std::sqrt(dx * dx + dy * dy) - 1) * small;
      picture.blend(x, y, colour, clamp01(0.5 - outside));
    }
  }
}

void circle_outline(Picture& picture, Point centre, double r, double width, Rgb colour) {
  const double cx = centre.x + 0.5;
  const double cy = centre.y + 0.5;
  const Span xs = span(cx - r, cx + r, picture.width());
  const Span ys = span(cy - r, cy + r, picture.height());
  for (int y = ys.first; y <= ys.last; ++y) {
    for (int x = xs.first; x <= xs.last; ++x) {
      const double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // The smaller of two covers: inside the outer edge and outside the inner one. With r 5 and
      // width 2, cover is full from distance 3.5 to 4.5 and half at 3 and 5.
      const double cover = std::min(clamp01(r - distance + 0.5), clamp01(distance - (r - width) + 0.5));
      picture.blend(x, y, colour, cover);
    }
  }
}

void line(Picture& picture, const std::vector<Point>& points, double width, Rgb colour, bool round) {
  if (points.empty()) return;
  std::vector<Point> at;
  at.reserve(points.size());
  double left = points[0].x, right = left, top = points[0].y, bottom = top;
  for (const Point& p : points) {
    at.push_back({p.x + 0.5, p.y + 0.5});
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  const double half = width / 2;
  const Span xs = span(left + 0.5 - half, right + 0.5 + half, picture.width());
  const Span ys = span(top + 0.5 - half, bottom + 0.5 + half, picture.height());
  for (int y = ys.first; y <= ys.last; ++y) {
    for (int x = xs.first; x <= xs.last; ++x) {
      const Point p{x + 0.5, y + 0.5};
      double cover = 0;
      // The second condition lets a single point through once, as a segment of no length, which
      // draws a dot when round is set.
      for (std::size_t i = 0; i + 1 < at.size() || (i == 0 && at.size() == 1); ++i) {
        const Point a = at[i];
        const Point b = at.size() == 1 ? a : at[i + 1];
        const Along m = measure(p, a, b);
        double here;
        if (round) {
          const double t = std::clamp(m.along, 0.0, m.length);
          const double nearest = m.length == 0 ? m.away : std::hypot(m.away, m.along - t);
          here = clamp01(half - nearest + 0.5);
        } else {
          // Square ends fade over one pixel about each end point, by the distance along the
          // segment to the nearer end.
          here = clamp01(half - m.away + 0.5) * clamp01(std::min(m.along, m.length - m.along) + 0.5);
        }
        // The segments' covers are merged by maximum and blended once; blending each in turn would
        // darken the smoothed pixels where segments meet.
        cover = std::max(cover, here);
      }
      picture.blend(x, y, colour, cover);
    }
  }
}

void rounded_rect(Picture& picture, double x0, double y0, double x1, double y1, double radius, Rgb colour) {
  const double cx = (x0 + x1 + 1) / 2;
  const double cy = (y0 + y1 + 1) / 2;
  const double hx = (x1 - x0 + 1) / 2;
  const double hy = (y1 - y0 + 1) / 2;
  const double r = std::clamp(radius, 0.0, std::min(hx, hy));
  const Span xs = span(x0, x1 + 1, picture.width());
  const Span ys = span(y0, y1 + 1, picture.height());
  for (int y = ys.first; y <= ys.last; ++y) {
    for (int x = xs.first; x <= xs.last; ++x) {
      const double qx = std::abs(x + 0.5 - cx) - (hx - r);
      const double qy = std::abs(y + 0.5 - cy) - (hy - r);
      // Signed distance to the edge, from qx and qy measured against the corner arc's centre. For
      // a 32-pixel square with radius 6, pixel (0, 0) has both at 5.5, so it lies about 1.8
      // outside and stays untouched.
      const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
      picture.blend(x, y, colour, clamp01(0.5 - outside));
    }
  }
}

// Starts at byte 3, the first alpha, and leaves colours alone. The numerator must not exceed the
// denominator, or the result may not fit a byte; 255 at 2 / 5 gives 102.
void scale_alpha(Picture& picture, int numerator, int denominator) {
  std::vector<std::uint8_t>& bytes = picture.bytes();
  for (std::size_t at = 3; at < bytes.size(); at += 4)
    bytes[at] = static_cast<std::uint8_t>(bytes[at] * numerator / denominator);
}

Picture resize_lanczos(const Picture& source, int width, int height) {
  if (width <= 0 || height <= 0) throw std::logic_error("a picture is resized to a size above zero");
  Picture out(width, height);
  if (source.width() == 0 || source.height() == 0) return out;
  const int in_w = source.width();
  const int in_h = source.height();
  std::vector<double> premultiplied(std::size_t(in_w) * in_h * 4);
  const std::vector<std::uint8_t>& src = source.bytes();
  for (std::size_t i = 0; i < premultiplied.size(); i += 4) {
    const double alpha = src[i + 3] / 255.0;
    premultiplied[i] = src[i] * alpha;
    premultiplied[i + 1] = src[i + 1] * alpha;
    premultiplied[i + 2] = src[i + 2] * alpha;
    premultiplied[i + 3] = src[i + 3];
  }
  // The across pass keeps the source's height, so wide is the new width by the old height. Values
  // stay doubles between the passes, which avoids rounding twice.
  const Taps across = taps_for(in_w, width);
  std::vector<double> wide(std::size_t(width) * in_h * 4, 0.0);
  for (int y = 0; y < in_h; ++y) {
    for (int x = 0; x < width; ++x) {
      double* target = &wide[(std::size_t(y) * width + x) * 4];
      for (int k = 0; k < across.count[x]; ++k) {
        const double w = across.weights[std::size_t(x) * across.stride + k];
        const double* from = &premultiplied[(std::size_t(y) * in_w + across.first[x] + k) * 4];
        for (int c = 0; c < 4; ++c) target[c] += w * from[c];
      }
    }
  }
  const Taps down = taps_for(in_h, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (int k = 0; k < down.count[y]; ++k) {
        const double w = down.weights[std::size_t(y) * down.stride + k];
        const double* from = &wide[(std::size_t(down.first[y] + k) * width + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += w * from[c];
      }
      const double alpha = std::clamp(sum[3], 0.0, 255.0);
      // No alpha means no colour to recover, and dividing by it would fail.
      if (alpha <= 0) {
        out.put(x, y, CLEAR);
        continue;
      }
      // Reverses the premultiplying: red 200 at alpha 51 was carried as 40, and 255 / 51 brings it
      // back to 200.
      const double undo = 255.0 / alpha;
      out.put(x, y, {to_byte(sum[0] * undo), to_byte(sum[1] * undo), to_byte(sum[2] * undo), to_byte(alpha)});
    }
  }
  return out;
}

}  // namespace desktop::tray
