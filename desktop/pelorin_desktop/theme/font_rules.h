#pragma once
// The fonts delivered with the page, carried inside its style text so the page loads nothing
// from anywhere.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop {

struct FontFile {
  std::string_view family;
  int weight = 400;
  std::string_view file;
};

inline constexpr std::array<FontFile, 6> FONTS{{
    {"Space Grotesk", 400, "space-grotesk-400.woff2"},
    {"Space Grotesk", 500, "space-grotesk-500.woff2"},
    {"Space Grotesk", 700, "space-grotesk-700.woff2"},
    {"IBM Plex Sans", 400, "plex-sans-400.woff2"},
    {"IBM Plex Sans", 500, "plex-sans-500.woff2"},
    {"IBM Plex Sans", 700, "plex-sans-700.woff2"},
}};

// One @font-face line per font file of FONTS found in the folder (the fonts folder beside the
// desktop library), in order, each ending with a line feed; a file that is missing or cannot
// be read is left out, so the page falls back to the system's fonts. Never fails.
std::string font_css(const std::filesystem::path& fonts_folder);

// Bytes in standard Base64, with padding.
std::string base64(std::string_view bytes);

}  // namespace desktop
