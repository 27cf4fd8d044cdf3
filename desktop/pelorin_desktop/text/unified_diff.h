#pragma once
// A unified diff of two texts, line by line, in the form the diff tools print: "--- from",
// "+++ to", and hunks with their ranges and context lines, every line ending in a newline.
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// The texts' lines, each keeping its line end ("\n", "\r\n" or "\r").
std::vector<std::string> lines_keeping_ends(std::string_view text);

// Empty when the lines are the same.
std::string unified_diff(const std::vector<std::string>& from, const std::vector<std::string>& to,
                         std::string_view from_label, std::string_view to_label, std::size_t context = 3);

}  // namespace desktop
