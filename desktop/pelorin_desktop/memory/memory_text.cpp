/*
 * Walks UTF-8 text one character at a time, so the memory code can trim, count, cut and compare it
 * without splitting a character. Trimming and the visibility test go through skip_space and
 * char_at, which take their step from char_width; counting looks at the bytes alone. Nothing here
 * keeps state, and malformed bytes are stepped over, not refused.
 */
#include "desktop/pelorin_desktop/memory/memory_text.h"

#include <optional>

#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::memory {
namespace {

// The length of the UTF-8 character that starts at at (1 for a stray byte).
std::size_t char_width(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

}  // namespace

char32_t char_at(std::string_view text, std::size_t at, std::size_t& width) {
  // The width is at least one, even for a malformed byte, so a loop that adds it moves on each
  // time. Decoding just this slice keeps one bad byte from spoiling its neighbours.
  width = char_width(text, at);
  const std::optional<std::u32string> point = decode_utf8(text.substr(at, width));
  return point && point->size() == 1 ? (*point)[0] : U'\uFFFD';
}

bool is_utf8_text(std::string_view text) { return decode_utf8(text).has_value(); }

bool letter_or_digit(char32_t c) {
  const std::string_view category = general_category(c);
  return category[0] == 'L' || category[0] == 'N';
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    std::size_t width = 0;
    if (!is_text_space(char_at(text, at, width))) break;
    at += width;
  }
  return at;
}

std::string strip_space_start(std::string_view text) { return std::string(text.substr(skip_space(text, 0))); }

std::string strip_space(std::string_view text) {
  const std::size_t from = skip_space(text, 0);
  std::size_t end = from;
  for (std::size_t at = from; at < text.size();) {
    std::size_t width = 0;
    // The end moves only past a character that is not white space, so inner blanks stay: " a b "
    // gives from 1 and end 4, which is "a b".
    if (!is_text_space(char_at(text, at, width))) end = at + width;
    at += width;
  }
  return std::string(text.substr(from, end - from));
}

bool has_visible(std::string_view text) { return skip_space(text, 0) < text.size(); }

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    // Continuation bytes carry the top bits 10, so this counts the bytes that start a character.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string cut_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) at += char_width(text, at);
  return std::string(text.substr(0, at));
}

std::string lf_only(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    out += text[at];
  }
  return out;
}

std::string line_feeds_only(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '\r') {
      out += text[at++];
      continue;
    }
    std::size_t run_end = at;
    while (run_end < text.size() && text[run_end] == '\r') ++run_end;
    // CR CR LF loses both carriage returns here, where lf_only would leave one. A run with no line
    // feed after it is kept whole.
    if (run_end == text.size() || text[run_end] != '\n') out.append(text.substr(at, run_end - at));
    at = run_end;
  }
  return out;
}

std::string strip_line_feeds(std::string_view text) {
  const std::size_t from = text.find_first_not_of('\n');
  if (from == std::string_view::npos) return {};
  return std::string(text.substr(from, text.find_last_not_of('\n') - from + 1));
}

std::string quoted_literal(std::string_view value) { return python_repr(value); }

}  // namespace desktop::memory
