#pragma once
// The page handed to the web view as text: the page file with each place's own files put where
// the page marks them, the theme's tokens, and the program's fonts carried inside as data. The
// page loads nothing from anywhere, and its Content-Security-Policy names the digest of the one
// script the assembled page holds, so no other script can run in it.
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop::window {

// The page file in the web folder (the "web" folder beside the program).
inline constexpr std::string_view PAGE = "index.html";
// The page's fonts, in the web folder.
inline constexpr std::string_view FONTS_FOLDER = "fonts";
// Each place's files, in the web folder: NAME.html (its section), NAME.css (its style rules) and
// NAME.js (its script, run inside the page's own, where the page's helpers are in reach).
inline constexpr std::string_view PLACES_FOLDER = "places";
inline constexpr std::string_view THEME_MARK = "/* theme tokens */";
inline constexpr std::string_view PLACES_MARK = "<!-- places -->";
inline constexpr std::string_view PLACES_STYLE_MARK = "/* places' styles */";
inline constexpr std::string_view PLACES_SCRIPT_MARK = "/* places' scripts */";
// In the page's Content-Security-Policy, where the digest of the assembled script goes.
inline constexpr std::string_view SCRIPT_HASH_MARK = "sha256-of-the-script";
// Help's licence and contact links, hidden unless the build names the site they open.
inline constexpr std::string_view SITE_LINKS_MARK = "id=\"site-links\" hidden";

// The page's text. The places' files are taken in the order of their names: the sections at
// PLACES_MARK, the style rules at PLACES_STYLE_MARK, and each script, in a function of its own,
// at PLACES_SCRIPT_MARK. Then the first THEME_MARK becomes the theme's style rules, followed by
// the font rules when fonts is true, SITE_LINKS_MARK loses its hidden when site_links is true,
// and SCRIPT_HASH_MARK the base64 SHA-256 of the text of the
// page's one script element. A mark the page does not hold leaves that part out; nothing else
// changes. A page or place file that cannot be read, is not UTF-8 or is too large, places'
// files with no mark to take them, or a digest mark with other than one script element raise
// desktop::Error.
std::string page_html(const std::filesystem::path& web_folder, bool fonts = true, bool site_links = false);

}  // namespace desktop::window
