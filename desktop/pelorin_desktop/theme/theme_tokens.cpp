/*
 * Looks up the theme's colours, parses them and writes them as CSS custom properties, all from the
 * constant tables in the header. status_rgb goes from state to token, through value to a hex
 * string, and through rgb to numbers. Unknown names and malformed colours throw std::logic_error.
 */
#include "desktop/pelorin_desktop/theme/theme_tokens.h"

#include <stdexcept>

namespace desktop {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The opening must bring its own brace, since only the closing one is written here.
void append_block(std::string& out, std::string_view opening, bool dark) {
  out += opening;
  out += '\n';
  for (const Token& token : TOKENS) {
    out += "  --";
    out += token.name;
    out += ": ";
    out += dark ? token.dark : token.light;
    out += ";\n";
  }
  out += "  --font-display: ";
  out += DISPLAY_STACK;
  out += ";\n  --font-body: ";
  out += BODY_STACK;
  out += ";\n  --font-mono: ";
  out += MONO_STACK;
  out += ";\n}\n";
}

}  // namespace

std::string_view value(std::string_view name, std::string_view theme) {
  for (const Token& token : TOKENS) {
    // Only "dark" picks the dark value; "auto" gets the light one.
    if (token.name == name) return theme == "dark" ? token.dark : token.light;
  }
  throw std::logic_error("no theme token is named " + std::string(name));
}

Rgb rgb(std::string_view hex) {
  if (hex.size() != 7 || hex[0] != '#') throw std::logic_error("not a colour: " + std::string(hex));
  int parts[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hex_digit(hex[1 + 2 * i]);
    const int low = hex_digit(hex[2 + 2 * i]);
    if (high < 0 || low < 0) throw std::logic_error("not a colour: " + std::string(hex));
    // For "#127A3E" the second pair is 7 and A, so green is 7 * 16 + 10 = 122.
    parts[i] = high * 16 + low;
  }
  return {static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
          static_cast<std::uint8_t>(parts[2])};
}

Rgb status_rgb(std::string_view state) {
  for (const TrayStatus& tray : TRAY_STATUS) {
    if (tray.state == state) return rgb(value(tray.token, "light"));
  }
  throw std::logic_error("not a status state: " + std::string(state));
}

std::string css() {
  std::string out;
  out.reserve(2048);
  append_block(out, ":root {", false);
  // The attribute makes this selector the more specific one, so its values win over the light
  // block when data-theme is "dark".
  append_block(out, ":root[data-theme=\"dark\"] {", true);
  return out;
}

}  // namespace desktop
