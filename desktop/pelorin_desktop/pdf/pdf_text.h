#pragma once
// The texts of a PDF as the built-in Courier font prints them: which characters it shows as
// themselves (Windows-1252, the font's WinAnsiEncoding), the rest written as <U+XXXX>, control
// characters refused, and each line broken into the pieces that fit the page's width.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::pdf {

// Letter pages in PDF points, 72 to the inch.
inline constexpr int PAGE_WIDTH = 612;
inline constexpr int PAGE_HEIGHT = 792;
inline constexpr int MARGIN = 54;
// The font size and the line-to-line distance are written into the page as these texts.
inline constexpr std::string_view FONT_SIZE = "8.5";
inline constexpr int LEADING = 11;
// Characters a line holds: the whole part of (612 - 2 * 54) / (8.5 * 0.6).
inline constexpr std::size_t COLUMNS = 98;
// Lines a page holds: the whole part of (792 - 2 * 54) / 11.
inline constexpr std::size_t ROWS = 62;
inline constexpr int IMAGE_SIDE = 72;

// The first page's opening line when any character had to be written as its number.
inline constexpr std::string_view NOTICE =
    "Characters the PDF font cannot show are written as <U+XXXX>, their number. The zip holds the exact text.";

// A text holding a control character: a printed page cannot show it, so nothing is made.
class NotPrintable : public Error {
 public:
  NotPrintable();
};

// Whether the font shows the character as itself.
bool shown(char32_t ch);

// The text (UTF-8) with every character the font does not show written as <U+XXXX>, the code
// point in upper-case hex of at least four digits. A byte run that is not UTF-8 counts as the
// replacement character U+FFFD.
std::string plain(std::string_view text);

// The text's lines (one final line feed dropped, split at line feeds), each as the pieces it is
// printed in: a line longer than `columns` characters breaks after the last space among its
// first `columns` characters (the space stays at the piece's end), or at `columns` characters
// when there is none. Joined again, a line's pieces are the line exactly.
std::vector<std::vector<std::string>> layout(std::string_view text, std::size_t columns = COLUMNS);

// The pages of the texts, each text from a new page, each page a list of at most ROWS lines as
// the font's Windows-1252 bytes. Refuses with NotPrintable before anything else; when any
// character was written as its number, the first page opens with NOTICE and an empty line.
std::vector<std::vector<std::string>> pages_of(const std::vector<std::string>& texts);

}  // namespace desktop::pdf
