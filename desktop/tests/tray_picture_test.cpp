// The tray's pictures, checked pixel by pixel after their PNG is decoded apart from our code:
// the badge's place at each size, each state's colour where no glyph reaches, the four told
// apart without colour, the red's count and "!", the plain tile when the mark is missing, the
// grey's fade, and the mark's resize.
#include "desktop/pelorin_desktop/tray/tray_picture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/pelorin_desktop/tray/png_codec.h"
#include "png_decoded.h"

namespace desktop::testing {
namespace {

using tray::Box;
using tray::icon_image;
using tray::Pixel;

struct StateColour {
  State state;
  const char* hex;
};
constexpr StateColour STATE_COLOURS[] = {
    {State::GREEN, "#127A3E"}, {State::AMBER, "#A14A00"}, {State::RED, "#B42318"}, {State::GREY, "#5F5F6B"}};

constexpr std::string_view GLYPH = "#FFFDF8";

TEST(TrayPicture, BadgeBoxAndSampleBySize) {
  struct Case {
    int size;
    Box box;
    Pixel sample;
  };
  // Worked by hand: D = size*15/32 from 24 up, else size*9/16; d = D - 1.
  const Case cases[] = {
      {16, {7, 7, 15, 15}, {13, 14}},   {23, {11, 11, 22, 22}, {18, 21}}, {24, {13, 13, 23, 23}, {18, 14}},
      {32, {17, 17, 31, 31}, {24, 18}}, {64, {34, 34, 63, 63}, {48, 35}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tray::badge_box(c.size), c.box) << c.size;
    EXPECT_EQ(tray::badge_sample(c.size), c.sample) << c.size;
  }
}

TEST(TrayPicture, EveryStateHasExactlyItsColourAtTheSampleAtEverySize) {
  const int sizes[] = {16, 23, 24, 32, 64};
  std::vector<std::string> pngs;
  for (int size : sizes) {
    for (const StateColour& s : STATE_COLOURS) pngs.push_back(tray::encode_png(icon_image(s.state, size, 1)));
  }
  const std::vector<Decoded> decoded = decode_independently(pngs);
  ASSERT_EQ(decoded.size(), pngs.size());
  std::size_t i = 0;
  for (int size : sizes) {
    for (const StateColour& s : STATE_COLOURS) {
      const Decoded& d = decoded[i++];
      ASSERT_EQ(d.width, size);
      ASSERT_EQ(d.height, size);
      const Pixel at = tray::badge_sample(size);
      EXPECT_EQ(d.at(at.x, at.y), opaque(s.hex)) << size << " " << state_value(s.state);
    }
  }
}

TEST(TrayPicture, TheFourStatesDifferInGreyLevels) {
  std::vector<std::string> pngs;
  for (const StateColour& s : STATE_COLOURS) pngs.push_back(tray::encode_png(icon_image(s.state, 64, 1)));
  const std::vector<Decoded> decoded = decode_independently(pngs);
  ASSERT_EQ(decoded.size(), 4u);
  std::vector<std::vector<int>> grey(4);
  for (std::size_t k = 0; k < 4; ++k) {
    for (std::size_t i = 0; i < decoded[k].rgba.size(); i += 4) {
      const auto& p = decoded[k].rgba;
      // ITU-R 601 luma, as a picture turned to grey levels; alpha counts as a level of its own.
      grey[k].push_back((p[i] * 299 + p[i + 1] * 587 + p[i + 2] * 114) / 1000);
      grey[k].push_back(p[i + 3]);
    }
  }
  for (std::size_t a = 0; a < 4; ++a) {
    for (std::size_t b = a + 1; b < 4; ++b) EXPECT_NE(grey[a], grey[b]) << a << " " << b;
  }
}

TEST(TrayPicture, ARedShowsItsCountAbove32PixelsAndTheMarkAloneBelow) {
  // At 64 the digit's cell starts at (48.5, 40.96), 7.4 wide and 15.1 high, stroke 3: "1" is an
  // upright with a flag and a base, "+" a crossbar with a short upright.
  const Rgba glyph = opaque(GLYPH);
  const Rgba red = opaque("#B42318");
  struct Case {
    int count;
    Rgba upright_top;   // (52, 42): the "1"'s upright, above the plus
    Rgba base;          // (55, 55): the "1"'s base, below the plus
    Rgba crossbar_end;  // (55, 49): the plus's crossbar, right of the "1"'s upright
  };
  const Case cases[] = {{0, glyph, glyph, red}, {1, glyph, glyph, red}, {12, red, red, glyph}, {10, red, red, glyph}};
  std::vector<std::string> pngs;
  for (const Case& c : cases) pngs.push_back(tray::encode_png(icon_image(State::RED, 64, c.count)));
  pngs.push_back(tray::encode_png(icon_image(State::RED, 32, 0)));
  pngs.push_back(tray::encode_png(icon_image(State::RED, 32, 12)));
  const std::vector<Decoded> decoded = decode_independently(pngs);
  ASSERT_EQ(decoded.size(), pngs.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(decoded[i].at(52, 42), cases[i].upright_top) << cases[i].count;
    EXPECT_EQ(decoded[i].at(55, 55), cases[i].base) << cases[i].count;
    EXPECT_EQ(decoded[i].at(55, 49), cases[i].crossbar_end) << cases[i].count;
  }
  // At 32: "!" alone, a bar at x 23 and 24 from y 19 to 26 and a dot at y 28 to 29; right of
  // it the badge is plain, whatever the count.
  const Decoded& small = decoded[std::size(cases)];
  EXPECT_EQ(small.at(23, 22), glyph);
  EXPECT_EQ(small.at(24, 28), glyph);
  EXPECT_EQ(small.at(23, 27), red);
  for (int y = 20; y <= 28; ++y) {
    for (int x = 26; x <= 29; ++x) EXPECT_EQ(small.at(x, y), red) << x << "," << y;
  }
  EXPECT_EQ(small.rgba, decoded[std::size(cases) + 1].rgba);
}

TEST(TrayPicture, AMissingOrBrokenMarkGivesThePlainTileAndGreyFadesIt) {
  TempFolder assets;
  const tray::Mark missing = tray::Mark::from_folder(assets.path());
  std::ofstream(assets.path() / "pelorin.png", std::ios::binary) << "not a picture";
  const tray::Mark broken = tray::Mark::from_folder(assets.path());
  const std::vector<Decoded> decoded =
      decode_independently({tray::encode_png(icon_image(State::GREEN, 64, 0, missing)),
                            tray::encode_png(icon_image(State::GREEN, 64, 0, broken)),
                            tray::encode_png(icon_image(State::GREY, 64, 0, missing))});
  ASSERT_EQ(decoded.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(decoded[i].at(10, 10), opaque("#13233A"));
    EXPECT_EQ(decoded[i].at(32, 8), opaque("#13233A"));
    // The rounded corner leaves the square's corner clear.
    EXPECT_EQ(decoded[i].at(0, 0).alpha, 0);
    EXPECT_EQ(decoded[i].at(48, 35), opaque("#127A3E"));
  }
  // Grey keeps two fifths of the mark's opacity, rounded down: 255 * 2 / 5 = 102.
  EXPECT_EQ(decoded[2].at(10, 10), (Rgba{0x13, 0x23, 0x3A, 102}));
  EXPECT_EQ(decoded[2].at(48, 35), opaque("#5F5F6B"));
}

TEST(TrayPicture, TheProgramsOwnMarkCarriesTheBadge) {
  const tray::Mark mark = tray::Mark::from_folder(std::filesystem::path(DESKTOP_TEST_SOURCE_DIR).parent_path() /
                                                  "pelorin_desktop" / "assets");
  const std::vector<Decoded> decoded = decode_independently({tray::encode_png(icon_image(State::AMBER, 64, 0, mark))});
  ASSERT_EQ(decoded.size(), 1u);
  // The mark's light middle, not the plain tile, and the badge over it.
  EXPECT_GT(decoded[0].at(28, 28).red, 200);
  EXPECT_EQ(decoded[0].at(48, 35), opaque("#A14A00"));
}

TEST(TrayPicture, TheMarkIsResizedWithoutDarkEdges) {
  // A 128-pixel mark: its left half clear black, its right half opaque white. Resized to 64 the
  // edge softens in opacity only; colour from clear pixels would darken it.
  tray::Picture source(128, 128, CLEAR);
  for (int y = 0; y < 128; ++y) {
    for (int x = 64; x < 128; ++x) source.put(x, y, {255, 255, 255, 255});
  }
  const tray::Mark mark(tray::decode_png(tray::encode_png(source)));
  const tray::Picture sized = mark.at(64);
  ASSERT_EQ(sized.width(), 64);
  for (int x = 28; x < 36; ++x) {
    const Rgba p = sized.at(x, 10);
    if (p.alpha == 0) continue;
    EXPECT_GE(p.red, 254) << x;
    EXPECT_EQ(p.red, p.green);
  }
  EXPECT_EQ(sized.at(10, 10).alpha, 0);
  EXPECT_EQ(sized.at(50, 10), (Rgba{255, 255, 255, 255}));
  EXPECT_GT(sized.at(32, 10).alpha, 0);
  EXPECT_LT(sized.at(31, 10).alpha, 255);
}

TEST(TrayPicture, EncodedPicturesReadBackAsDrawn) {
  const tray::Picture drawn = icon_image(State::AMBER, 64, 0);
  const std::string png = tray::encode_png(drawn);
  const std::optional<tray::Picture> read = tray::decode_png(png);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bytes(), drawn.bytes());
  const std::vector<Decoded> decoded = decode_independently({png});
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].rgba, drawn.bytes());
  for (const std::string& bad : {std::string(), std::string("\x89PNG\r\n\x1a\n"), png.substr(0, png.size() / 2)}) {
    EXPECT_FALSE(tray::decode_png(bad)) << bad.size();
  }
}

}  // namespace
}  // namespace desktop::testing
