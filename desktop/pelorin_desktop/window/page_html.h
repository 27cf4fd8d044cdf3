#pragma once
// The page handed to the web view as text: the page file with the theme's tokens, and the
// program's fonts carried inside as data, put where the page marks its style rules. The page
// loads nothing from anywhere.
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop::window {

// The page file in the web folder (the "web" folder beside the program).
inline constexpr std::string_view PAGE = "index.html";
// The page's fonts, in the web folder.
inline constexpr std::string_view FONTS_FOLDER = "fonts";
inline constexpr std::string_view THEME_MARK = "/* theme tokens */";

// The page's text: the page file read whole, its first THEME_MARK replaced by the theme's
// style rules, followed by the font rules when fonts is true; nothing else changes. A page
// that cannot be read, or is not UTF-8, raises desktop::Error.
std::string page_html(const std::filesystem::path& web_folder, bool fonts = true);

}  // namespace desktop::window
