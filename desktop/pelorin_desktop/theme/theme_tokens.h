#pragma once
// The one token set every screen takes its colours and fonts from: each token has a light and a
// dark value, and screens hold no colour of their own. The page gets them as CSS custom
// properties; the tray gets the four status colours as RGB, always from the light values.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace desktop {

struct Token {
  std::string_view name;
  std::string_view light;
  std::string_view dark;
};

// In the order the style text writes them.
inline constexpr std::array<Token, 19> TOKENS{{
    {"ground", "#F5F5F7", "#0B0B0E"},     {"raised", "#FCFCFD", "#17171C"},
    {"line", "#E1E1E6", "#2A2A31"},       {"control-border", "#8A8A95", "#6E6E7A"},
    {"ink", "#17171C", "#F1F1F4"},        {"ink-soft", "#4A4A55", "#B5B5BF"},
    {"caption", "#5F5F6B", "#9C9CA8"},    {"accent", "#127A3E", "#4ADE80"},
    {"focus", "#127A3E", "#4ADE80"},      {"button", "#127A3E", "#4ADE80"},
    {"button-ink", "#FCFCFD", "#0B0B0E"}, {"button-hover", "#0E6532", "#6EE7A0"},
    {"ok", "#127A3E", "#4ADE80"},         {"attention", "#A14A00", "#FBBF24"},
    {"unknown", "#5F5F6B", "#A1A1AA"},    {"bad", "#B42318", "#F87171"},
    {"mark-tile", "#13233A", "#13233A"},  {"mark-outer", "#E0A73C", "#E0A73C"},
    {"mark-inner", "#E8EEF3", "#E8EEF3"},
}};

inline constexpr std::string_view DEFAULT_THEME = "dark";
inline constexpr std::array<std::string_view, 3> CHOICES{"light", "dark", "auto"};

// The token of each light state's badge colour, by state word.
struct TrayStatus {
  std::string_view state;
  std::string_view token;
};
inline constexpr std::array<TrayStatus, 4> TRAY_STATUS{{
    {"green", "ok"},
    {"amber", "attention"},
    {"red", "bad"},
    {"grey", "unknown"},
}};
inline constexpr std::string_view TRAY_RING = "#F7F3EA";
inline constexpr std::string_view TRAY_GLYPH = "#FFFDF8";

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};
struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
  bool operator==(const Rgba&) const = default;
};
// The transparent ground of the tray picture when the mark's own picture is missing.
inline constexpr Rgba CLEAR{0, 0, 0, 0};

inline constexpr std::string_view DISPLAY_STACK = "\"Space Grotesk\", \"Segoe UI\", system-ui, sans-serif";
inline constexpr std::string_view BODY_STACK = "\"IBM Plex Sans\", \"Segoe UI\", system-ui, sans-serif";
inline constexpr std::string_view MONO_STACK = "ui-monospace, \"Cascadia Mono\", Consolas, monospace";

// The token's dark value when theme is "dark", otherwise its light value. A name that is not
// a token is a fault of the caller (std::logic_error).
std::string_view value(std::string_view name, std::string_view theme = DEFAULT_THEME);
// "#RRGGBB" (either case) as three numbers; anything else is a fault of the caller
// (std::logic_error), since every colour given here is one of the constants above.
Rgb rgb(std::string_view hex);
// The badge colour of a state word: the light value of its TRAY_STATUS token, whatever the
// page's theme. A word that is not a state is a fault of the caller (std::logic_error).
Rgb status_rgb(std::string_view state);
// The page's style text: the light block, then the dark block.
std::string css();

}  // namespace desktop
