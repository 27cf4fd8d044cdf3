/*
 * Decodes UTF-8, maps it to the font's single bytes and cuts it into lines and pages. pages_of()
 * checks every text for control characters, then encodes, and only then lays out, so a character
 * written as its number takes the room of all its printed digits. layout() cuts by code points
 * instead, so there the same character counts as one column. Both share lay_out(), a template over
 * the character type.
 */
#include "desktop/pelorin_desktop/pdf/pdf_text.h"

#include <array>
#include <cstdint>

#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::pdf {
namespace {

// Windows-1252's bytes 0x80 to 0x9F; 0 where the code page leaves a byte undefined.
constexpr std::array<char32_t, 32> HIGH_BYTES = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr char32_t REPLACEMENT = 0xFFFD;

// The font's byte for a character it shows, or -1.
int font_byte(char32_t ch) {
  // ASCII and 0xA0 to 0xFF have the same numbers in Windows-1252 as in Unicode. Control characters
  // below 0x80 pass here as well; pages_of() refuses them through is_control().
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<int>(ch);
  for (std::size_t i = 0; i < HIGH_BYTES.size(); ++i) {
    // The euro sign, 0x20AC at index 0, becomes byte 0x80, and 0x2122 at index 25 becomes 0x99.
    if (HIGH_BYTES[i] != 0 && HIGH_BYTES[i] == ch) return static_cast<int>(0x80 + i);
  }
  return -1;
}

// The line feed is let through because lay_out() splits at it; a tab or a carriage return is
// refused.
bool is_control(char32_t ch) { return (ch < 32 && ch != '\n') || ch == 127 || (ch >= 0x80 && ch <= 0x9F); }

// The code points of UTF-8 text; each run of bytes that is not UTF-8 (a lead byte and the
// continuation bytes that could still belong to it) becomes one U+FFFD.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t need = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, so they fall to the last branch with stray
    // continuation bytes and leads above 0xF4.
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1, value = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2, value = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3, value = lead & 0x07, lowest = 0x10000;
    } else {
      out.push_back(REPLACEMENT);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool good = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
        good = false;
        break;
      }
      value = (value << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
      // Overlong forms, surrogates and values past U+10FFFF show at the second byte.
      if (k == 0) {
        // The bits still to come are taken as zero, which is enough to judge the range: E0 80
        // gives 0, below 0x800; ED A0 gives 0xD800, a surrogate; F4 90 gives 0x110000, past the
        // end.
        const char32_t top = value << (6 * (need - 1));
        if (top < lowest || (top >= 0xD800 && top <= 0xDFFF) || top > 0x10FFFF) {
          good = false;
          break;
        }
      }
    }
    if (!good) {
      out.push_back(REPLACEMENT);
      // The byte that did not fit is read again as a possible lead, so no good character is
      // swallowed: E2 82 41 gives one U+FFFD and then A.
      i = (j == i + 1) ? i + 1 : j;
      continue;
    }
    out.push_back(value);
    i = j;
  }
  return out;
}

void append_number(std::string& out, char32_t c) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string digits;
  // Runs until the value is used up and there are at least four digits: 0x3B1 gives 03B1, 0x1F600
  // gives 1F600.
  for (char32_t v = c; v != 0 || digits.size() < 4; v >>= 4) digits.insert(digits.begin(), HEX[v & 0xF]);
  out += "<U+";
  out += digits;
  out += '>';
}

// The pieces of each line of a text whose characters are its units (bytes of the font, or code
// points), appended to lines.
template <class Char>
void lay_out(std::basic_string_view<Char> text, std::size_t columns,
             std::vector<std::vector<std::basic_string<Char>>>& lines) {
  // Just one line feed is dropped, so "a\n\n" still gives "a" and an empty line. An empty text
  // gives one empty line.
  if (!text.empty() && text.back() == Char('\n')) text.remove_suffix(1);
  while (true) {
    const std::size_t end = text.find(Char('\n'));
    std::basic_string_view<Char> line = text.substr(0, end);
    std::vector<std::basic_string<Char>> pieces;
    // A line of exactly `columns` characters stays whole. `columns` must be at least 1, or the cut
    // would be 0 and the loop would not end; layout() turns 0 into 1 for this reason.
    while (line.size() > columns) {
      const std::size_t space = line.substr(0, columns).rfind(Char(' '));
      // With 4 columns, "ab cd" has its last space at index 2, so the cut is 3 and the pieces are
      // "ab " and "cd".
      const std::size_t cut = space == std::basic_string_view<Char>::npos ? columns : space + 1;
      pieces.emplace_back(line.substr(0, cut));
      line.remove_prefix(cut);
    }
    pieces.emplace_back(line);
    lines.push_back(std::move(pieces));
    if (end == std::basic_string_view<Char>::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

NotPrintable::NotPrintable()
    : Error(ErrorKind::refused, "the text holds a control character, which a printed page cannot show") {}

bool shown(char32_t ch) { return font_byte(ch) >= 0; }

std::string plain(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Nothing is refused here: line feeds and other control characters below 0x80 come out as they
  // went in.
  for (const char32_t ch : code_points(text)) {
    if (shown(ch)) {
      append_utf8(out, ch);
    } else {
      append_number(out, ch);
    }
  }
  return out;
}

std::vector<std::vector<std::string>> layout(std::string_view text, std::size_t columns) {
  std::vector<std::vector<std::u32string>> wide;
  const std::u32string points = code_points(text);
  lay_out(std::u32string_view(points), columns == 0 ? 1 : columns, wide);
  std::vector<std::vector<std::string>> lines;
  lines.reserve(wide.size());
  for (const auto& pieces : wide) {
    auto& line = lines.emplace_back();
    for (const auto& piece : pieces) {
      auto& out = line.emplace_back();
      for (const char32_t ch : piece) append_utf8(out, ch);
    }
  }
  return lines;
}

std::vector<std::vector<std::string>> pages_of(const std::vector<std::string>& texts) {
  std::vector<std::u32string> decoded;
  decoded.reserve(texts.size());
  for (const auto& text : texts) {
    // Bytes that are not UTF-8 are U+FFFD by now, which is no control character, so they end up
    // printed as <U+FFFD> and do not cause a refusal.
    decoded.push_back(code_points(text));
    for (const char32_t ch : decoded.back()) {
      if (is_control(ch)) throw NotPrintable();
    }
  }
  // Each text in the font's bytes, every character it does not show written as its number.
  bool replaced = false;
  std::vector<std::string> encoded;
  encoded.reserve(decoded.size());
  for (const auto& points : decoded) {
    auto& out = encoded.emplace_back();
    out.reserve(points.size());
    for (const char32_t ch : points) {
      const int byte = font_byte(ch);
      if (byte >= 0) {
        out.push_back(static_cast<char>(byte));
      } else {
        append_number(out, ch);
        replaced = true;
      }
    }
  }
  std::vector<std::vector<std::string>> pages;
  for (std::size_t t = 0; t < encoded.size(); ++t) {
    std::vector<std::vector<std::string>> lines;
    // A replaced character in any text brings the notice to the head of the first one. At 104
    // characters the notice breaks into two rows, so with the blank one it takes three of the
    // page's 62.
    if (t == 0 && replaced) {
      lay_out(NOTICE, COLUMNS, lines);
      // The blank row needs one empty piece; a line with no pieces would vanish when the lines are
      // flattened below.
      lines.emplace_back().emplace_back();
    }
    lay_out(std::string_view(encoded[t]), COLUMNS, lines);
    std::vector<std::string> pieces;
    for (auto& line : lines) {
      for (auto& piece : line) pieces.push_back(std::move(piece));
    }
    // 62 pieces fill one page and a 63rd opens a second. The test for 0 gives every text at least
    // one page.
    for (std::size_t at = 0; at < pieces.size() || at == 0; at += ROWS) {
      auto& page = pages.emplace_back();
      for (std::size_t i = at; i < pieces.size() && i < at + ROWS; ++i) page.push_back(std::move(pieces[i]));
      if (page.empty()) page.emplace_back();
    }
  }
  return pages;
}

}  // namespace desktop::pdf
