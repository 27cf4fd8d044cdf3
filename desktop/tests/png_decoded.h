#pragma once
// PNG files decoded apart from the program's code: python3 reads the chunks, inflates the IDAT
// with zlib and unfilters the rows (png_pixels.py), and hands back every pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/platform/child_process.h"
#include "desktop/pelorin_desktop/theme/theme_tokens.h"
#include "program_run.h"

namespace desktop::testing {

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  Rgba at(int x, int y) const {
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

inline Rgba opaque(std::string_view hex) {
  const Rgb c = rgb(hex);
  return {c.red, c.green, c.blue, 255};
}

// Each PNG's pixels, decoded in one run of the script; an empty list when it failed (the
// failure is recorded in the test).
inline std::vector<Decoded> decode_independently(const std::vector<std::string>& pngs) {
  TempFolder folder;
  std::vector<std::string> words{"/usr/bin/env", "python3", std::string(DESKTOP_TEST_SOURCE_DIR) + "/png_pixels.py"};
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    const std::filesystem::path file = folder.path() / (std::to_string(i) + ".png");
    std::ofstream(file, std::ios::binary) << pngs[i];
    words.push_back(file.string());
  }
  ChildRun child;
  child.program = words;
  const ChildResult run = run_child(child);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<Decoded> out;
  if (run.exit_code != 0) return out;
  for (const nlohmann::json& one : nlohmann::json::parse(run.out)) {
    Decoded d{one["width"], one["height"], {}};
    const std::string hex = one["rgba"];
    d.rgba.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      d.rgba.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace desktop::testing
