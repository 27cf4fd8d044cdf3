#pragma once
// The person's theme choice file at the top of the engine folder: a JSON object with exactly
// the keys "v" (1) and "theme" ("light", "dark" or "auto"), on one line, "v" first, then a
// line feed. While the file is exactly that, it is the program's own and never sealed.
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop {

inline constexpr std::string_view THEME_FILE = "pelorin-app-theme.json";

// The file's bytes for a choice: {"v": 1, "theme": "dark"} and a line feed.
std::string theme_file_text(std::string_view theme);
// Whether the choice is one of the three.
bool is_theme_choice(std::string_view theme);

// True only when the path is a plain file (not a link), its bytes are UTF-8 JSON, and it is
// an object with exactly the two keys, "v" the whole number 1 and "theme" one of the three
// choices. Anything else, and anything that cannot be read, is not; it never fails.
bool is_own(const std::filesystem::path& path);

}  // namespace desktop
