#pragma once
// A PDF file made from plain texts and at most one picture. Every byte follows from the texts
// and the picture alone: nothing in the file depends on the time or on chance, so the same input
// always gives the same file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::pdf {

// The PDF of the texts, each from a new page, with the picture (a PNG file's bytes) drawn at the
// top right of the first page when one is given. Refuses (NotPrintable, the picture's refusals)
// before anything is made.
std::string render(const std::vector<std::string>& texts, std::optional<std::string_view> png = std::nullopt);

}  // namespace desktop::pdf
