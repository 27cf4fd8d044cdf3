/*
 * Splits a command line in one pass from left to right. Each branch of the loop takes one kind of
 * character and moves the index past it, so quoted, escaped and plain pieces that touch gather in
 * one word until a blank outside quotes or the end of the text finishes it. Text that cannot be
 * read returns at once with the error set and the words finished so far still in the result.
 */
#include "desktop/pelorin_desktop/text/shell_words.h"

namespace desktop {
namespace {

bool shell_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

ShellWords split_shell_words(std::string_view text, ShellComments comments) {
  ShellWords out;
  std::string word;
  // Whether a word has begun: a pair of quotes alone makes an empty word.
  bool in_word = false;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (shell_blank(c)) {
      if (in_word) {
        out.words.push_back(std::move(word));
        // A moved-from string has no promised content, so it is emptied before the next word.
        word.clear();
        in_word = false;
      }
      ++i;
      continue;
    }
    // In a#b the mark is a plain character, since a word has begun. The line feed is left for the
    // blank branch.
    if (c == '#' && !in_word && comments == ShellComments::read) {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= n) {
        out.error = "no escaped character";
        return out;
      }
      // A joined line neither begins nor ends a word.
      if (text[i + 1] != '\n') {
        word += text[i + 1];
        in_word = true;
      }
      i += 2;
      continue;
    }
    if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) {
        out.error = "no closing quotation";
        return out;
      }
      word.append(text.substr(i + 1, close - i - 1));
      in_word = true;
      i = close + 1;
      continue;
    }
    if (c == '"') {
      in_word = true;
      ++i;
      bool closed = false;
      while (i < n) {
        const char d = text[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        if (d == '\\' && i + 1 >= n) {
          out.error = "no escaped character";
          return out;
        }
        if (d == '\\') {
          const char e = text[i + 1];
          if (e == '$' || e == '`' || e == '"' || e == '\\') {
            word += e;
            i += 2;
            continue;
          }
          if (e == '\n') {
            i += 2;
            continue;
          }
        }
        word += d;
        ++i;
      }
      if (!closed) {
        out.error = "no closing quotation";
        return out;
      }
      continue;
    }
    word += c;
    in_word = true;
    ++i;
  }
  if (in_word) out.words.push_back(std::move(word));
  return out;
}

}  // namespace desktop
