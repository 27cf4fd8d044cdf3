/*
 * Composes the tray's picture: the program's mark, faded for grey, then a ring and a
 * status-coloured disc in the lower right corner, then a glyph for the state on top. Mark supplies
 * the base, either resampled from its PNG and cached by size or drawn as a plain tile. Positions
 * derive from badge_box, whose ends are included pixels, and small sizes take separate branches
 * that stick to whole pixels.
 */
#include "desktop/pelorin_desktop/tray/tray_picture.h"

#include <algorithm>
#include <vector>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/file_bounds.h"
#include "desktop/pelorin_desktop/platform/bounded_file.h"
#include "desktop/pelorin_desktop/tray/png_codec.h"

namespace desktop::tray {
namespace {

// A grey picture's mark keeps two fifths of its opacity.
constexpr int FADE_KEPT = 2;
constexpr int FADE_OF = 5;

Picture tile(int size) {
  Picture picture(size, size, CLEAR);
  rounded_rect(picture, 0, 0, size - 1, size - 1, size / 5, rgb(value("mark-tile")));
  return picture;
}

// The seven segments' boxes in a cell, and the plus's upright: from (x, y) to (x + cw, y + h).
struct Cell {
  double x;
  double y;
  double cw;
  double h;
  double w;
};
// Segments a, g and d are the top, middle and bottom bars; f and b the upper left and right, e and
// c the lower left and right. p is the plus's upright, covering the middle half of the cell's
// height.
void segment(Picture& picture, const Cell& c, char which, Rgb ink) {
  const double half = c.h / 2;
  switch (which) {
    case 'a':
      return fill_rect(picture, c.x, c.y, c.x + c.cw, c.y + c.w, ink);
    case 'g':
      return fill_rect(picture, c.x, c.y + half - c.w / 2, c.x + c.cw, c.y + half + c.w / 2, ink);
    case 'd':
      return fill_rect(picture, c.x, c.y + c.h - c.w, c.x + c.cw, c.y + c.h, ink);
    case 'f':
      return fill_rect(picture, c.x, c.y, c.x + c.w, c.y + half, ink);
    case 'b':
      return fill_rect(picture, c.x + c.cw - c.w, c.y, c.x + c.cw, c.y + half, ink);
    case 'e':
      return fill_rect(picture, c.x, c.y + half, c.x + c.w, c.y + c.h, ink);
    case 'c':
      return fill_rect(picture, c.x + c.cw - c.w, c.y + half, c.x + c.cw, c.y + c.h, ink);
    case 'p':
      return fill_rect(picture, c.x + c.cw / 2 - c.w / 2, c.y + half / 2, c.x + c.cw / 2 + c.w / 2,
                       c.y + c.h - half / 2, ink);
    default:
      return;
  }
}

// '1' is absent because segment_digits draws it by itself; an unknown character gives no segments
// and leaves its cell blank.
std::string_view segments_of(char character) {
  switch (character) {
    case '0':
      return "abcdef";
    case '2':
      return "abged";
    case '3':
      return "abgcd";
    case '4':
      return "fgbc";
    case '5':
      return "afgcd";
    case '6':
      return "afgedc";
    case '7':
      return "abc";
    case '8':
      return "abcdefg";
    case '9':
      return "abcdfg";
    case '+':
      return "gp";
    default:
      return "";
  }
}

void segment_digits(Picture& picture, std::string_view text, double x, double y, double width, double height, double w,
                    Rgb ink) {
  if (text.empty()) return;
  const double k = static_cast<double>(text.size());
  const double step = width / k;
  // Several characters share the width, so their strokes are thinned. In a width of 12, two
  // characters get steps of 6 and cells of 5.1, the rest being the gap between them.
  const double stroke = std::max(1.0, w) * (text.size() > 1 ? 0.8 : 1.0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Cell cell{x + double(i) * step, y, 0.85 * step, height, stroke};
    // Drawn as a centred upright with a flag to the left and a foot, rather than as two segments
    // at the cell's right edge.
    if (text[i] == '1') {
      const double mid = cell.x + cell.cw / 2;
      fill_rect(picture, mid - stroke / 2, cell.y, mid + stroke / 2, cell.y + cell.h, ink);
      fill_rect(picture, mid - cell.cw / 2, cell.y, mid, cell.y + stroke, ink);
      fill_rect(picture, cell.x, cell.y + cell.h - stroke, cell.x + cell.cw, cell.y + cell.h, ink);
      continue;
    }
    for (char which : segments_of(text[i])) segment(picture, cell, which, ink);
  }
}

void glyph(Picture& picture, State state, int size, int count, const Box& box) {
  const Rgb ink = rgb(TRAY_GLYPH);
  const int d = box.x1 - box.x0;
  const double x0 = box.x0;
  const double y0 = box.y0;
  // d / 8 is a whole-number division, so a d of 29 gives a stroke of 3, and 14 gives the minimum
  // of 2.
  const double w = size < SMALL ? 1 : std::max(2, d / 8);
  switch (state) {
    case State::GREEN:
      line(picture, {{x0 + 0.25 * d, y0 + 0.52 * d}, {x0 + 0.43 * d, y0 + 0.70 * d}, {x0 + 0.76 * d, y0 + 0.32 * d}}, w,
           ink, true);
      return;
    case State::AMBER:
      // Whole-number points with width 1 and square ends cover single rows and columns fully and
      // their neighbours not at all; the round clock below would blur at this size.
      if (size < SMALL) {
        const double cx = box.x0 + d / 2;
        const double cy = box.y0 + d / 2;
        line(picture, {{cx, y0 + 2}, {cx, cy}, {double(box.x1 - 2), cy}}, 1, ink, false);
      } else {
        const double cx = x0 + d / 2.0;
        const double cy = y0 + d / 2.0;
        const double r = 0.3 * d;
        circle_outline(picture, {cx, cy}, r, w, ink);
        line(picture, {{cx, cy - 0.62 * r}, {cx, cy}, {cx + 0.55 * r, cy}}, w, ink, true);
      }
      return;
    case State::RED:
      if (size <= 32) {
        // fill_rect includes its end pixels, hence the -1 terms. For a box from 17 to 31 and a bar
        // of 2, the upright takes columns 23 to 24 and rows 19 to 26, and the dot rows 28 to 29,
        // leaving row 27 open between them.
        const int bar = size < SMALL ? 1 : static_cast<int>(w);
        const int left = box.x0 + d / 2 - bar / 2;
        fill_rect(picture, left, box.y0 + 2, left + bar - 1, box.y1 - 3 - bar, ink);
        fill_rect(picture, left, box.y1 - 1 - bar, left + bar - 1, box.y1 - 2, ink);
      } else {
        const double bx = x0 + 0.34 * d;
        fill_rect(picture, bx - w / 2, y0 + 0.22 * d, bx + w / 2, y0 + 0.6 * d, ink);
        fill_rect(picture, bx - w / 2, y0 + 0.68 * d, bx + w / 2, y0 + 0.68 * d + w, ink);
        segment_digits(picture, count_text(count), x0 + 0.5 * d, y0 + 0.24 * d, 0.3 * d, 0.52 * d, w, ink);
      }
      return;
    case State::GREY:
      line(picture, {{x0 + 0.22 * d, y0 + 0.78 * d}, {x0 + 0.78 * d, y0 + 0.22 * d}}, w, ink, false);
      return;
  }
}

}  // namespace

// Never fails over a missing or unreadable file: a failed read gives an empty Mark, and bytes that
// do not decode leave it without a source, so at() draws the tile in both cases.
Mark Mark::from_folder(const std::filesystem::path& assets) {
  try {
    return Mark(decode_png(read_plain_file_within(assets / MARK_FILE, STATE_FILE_MAX)));
  } catch (...) {
    caught_expected();
    return Mark();
  }
}

// The lock is held through the resize, so two threads do not resample the same size twice. The
// result is a copy, which lets icon_image draw on it without changing the cached picture.
Picture Mark::at(int size) const {
  if (!source_) return tile(size);
  std::lock_guard hold(lock_);
  auto found = sized_.find(size);
  if (found == sized_.end()) found = sized_.emplace(size, resize_lanczos(*source_, size, size)).first;
  return found->second;
}

// The badge sits flush with the right and bottom edges. By the first rule, size 32 gives a side of
// 15 and a box from 17 to 31.
Box badge_box(int size) {
  const int side = size >= SMALL ? size * 15 / 32 : size * 9 / 16;
  return {size - side, size - side, size - 1, size - 1};
}

// Picks a pixel on the disc that the glyph leaves free. By the first rule, size 32 gives (24, 18),
// one row above where the red upright starts.
Pixel badge_sample(int size) {
  const Box box = badge_box(size);
  const int d = box.x1 - box.x0;
  if (size >= SMALL) return {box.x0 + d / 2, box.y0 + std::max(1, d / 16)};
  return {box.x0 + d / 2 + 2, box.y1 - 1};
}

// Gives a single character: 0 and below read as "1", 9 as "9", and 10 or more as "+".
std::string count_text(int count) {
  const int n = std::max(1, count);
  return n < 10 ? std::to_string(n) : "+";
}

Picture icon_image(State state, int size, int count, const Mark& mark) {
  if (size <= 0) throw std::logic_error("a tray picture's size is above zero");
  Picture picture = mark.at(size);
  // Must come before the badge is drawn, so that only the mark fades and the badge keeps its full
  // opacity.
  if (state == State::GREY) scale_alpha(picture, FADE_KEPT, FADE_OF);
  const Box box = badge_box(size);
  const int ring = std::max(1, size / 32);
  // The ring is a larger disc that the status disc then covers. It grows only to the left and top,
  // because the box already touches the other two edges; at size 64 it is 2 pixels wide.
  fill_disc(picture, box.x0 - ring, box.y0 - ring, box.x1, box.y1, rgb(TRAY_RING));
  fill_disc(picture, box.x0, box.y0, box.x1, box.y1, status_rgb(state_value(state)));
  glyph(picture, state, size, count, box);
  return picture;
}

}  // namespace desktop::tray
