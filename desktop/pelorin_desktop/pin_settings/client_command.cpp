/*
 * Turns a saved or typed witness client command into a list of words, and such a list back into
 * one line. Typed text is split by the rules of the system passed in, while a JSON list is taken
 * word by word. Both ways end in the same test, so a caller gets at least one word and none that
 * is blank.
 */
#include "desktop/pelorin_desktop/pin_settings/client_command.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/quoted_command_line.h"
#include "desktop/pelorin_desktop/text/shell_words.h"
#include "desktop/pelorin_desktop/text/unicode.h"

namespace desktop::pins {
namespace {

constexpr std::string_view CANNOT_SPLIT = "the witness client command cannot be split: ";

// A typed Windows command: runs of blanks and tabs end words, and a word that starts with a
// quote is everything up to the matching closing quote, both quotes and any blank inside
// included; a backslash is a plain character.
std::vector<std::string> windows_words(std::string_view text) {
  // For example, "C:\a b\c.exe" -x 'p q' gives three words: C:\a b\c.exe without its quotes, -x,
  // and 'p q' with its single quotes kept.
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      // The search is for the same kind of quote that opened the word. The word ends at that quote
      // even with no blank after it, so "a"b gives a and b.
      const std::size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) refuse(std::string(CANNOT_SPLIT) + "no closing quotation");
      words.emplace_back(text.substr(i, close + 1 - i));
      i = close + 1;
      continue;
    }
    // A quote further inside a word has no meaning here, so a"b c splits at the blank into a"b and
    // c.
    const std::size_t end = text.find_first_of(" \t", i);
    words.emplace_back(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    i = end == std::string_view::npos ? text.size() : end;
  }
  // A path with blanks is typed in double quotes, which are not part of the program's name.
  for (std::string& word : words)
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
  return words;
}

std::vector<std::string> split_typed(std::string_view text, System system) {
  if (system == System::windows) return windows_words(text);
  ShellWords split = split_shell_words(text, ShellComments::plain);
  if (split.error) refuse(std::string(CANNOT_SPLIT) + *split.error);
  return std::move(split.words);
}

bool posix_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("@%+=:,./-_").find(c) != std::string_view::npos;
}

std::string posix_quoted(const std::string& word) {
  // An empty word needs the pair of quotes, or it would vanish from the line when split again.
  if (word.empty()) return "''";
  bool plain = true;
  for (const char c : word) plain = plain && posix_plain(c);
  if (plain) return word;
  std::string out = "'";
  // A single quote cannot stand inside single quotes, so the quoting is closed, the quote put in
  // double quotes, and the quoting opened again: it's becomes 'it'"'"'s'.
  for (const char c : word) out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::vector<std::string> client_words(const nlohmann::json& command, System system) {
  std::vector<std::string> words;
  if (command.is_string()) {
    words = split_typed(command.get_ref<const std::string&>(), system);
  } else if (command.is_array()) {
    // A list entry that is not text is kept as its JSON, so the number 5 becomes the word 5.
    for (const nlohmann::json& word : command)
      words.push_back(word.is_string() ? word.get<std::string>() : word.dump());
  } else {
    refuse(std::string(CLIENT_EMPTY));
  }
  if (words.empty()) refuse(std::string(CLIENT_EMPTY));
  // Needed even after a split: a typed pair of double quotes on Windows comes out as an empty
  // word, and a list can hold one too.
  for (const std::string& word : words)
    if (strip_space(word).empty()) refuse(std::string(CLIENT_EMPTY));
  return words;
}

std::string client_text(const std::vector<std::string>& words, System system) {
  if (system == System::windows) return windows_command_line(words);
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += posix_quoted(word);
  }
  return line;
}

}  // namespace desktop::pins
