/*
 * Quotes each word on its own, then joins them with single spaces.
 */
#include "desktop/pelorin_desktop/platform/quoted_command_line.h"

namespace desktop {
namespace {

std::string quoted_word(const std::string& word) {
  bool quote = word.empty() || word.find_first_of(" \t") != std::string::npos;
  std::string out;
  if (quote) out += '"';
  // Backslashes are held back until the next character shows whether they need doubling.
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // One backslash before a quote becomes three: two for itself, one for the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  if (quote) {
    // Left single, the last backslash would escape the closing quote.
    out.append(backslashes * 2, '\\');
    out += '"';
  } else {
    out.append(backslashes, '\\');
  }
  return out;
}

}  // namespace

std::string windows_command_line(const std::vector<std::string>& words) {
  std::string line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) line += ' ';
    line += quoted_word(words[i]);
  }
  return line;
}

}  // namespace desktop
