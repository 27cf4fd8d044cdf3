#pragma once
// A command line split into words as a POSIX shell reads it, without running or expanding
// anything: blanks end words, quotes and backslashes are taken out as the shell takes them out,
// and "$", "`", "~", "*" and the like stay plain characters. Neither the guard nor the witness
// client's command may expand what it reads, so the system's word expansion (which also
// substitutes) is never used.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

struct ShellWords {
  std::vector<std::string> words;
  // Why the text cannot be split: "no closing quotation" or "no escaped character".
  std::optional<std::string> error;
};

// Whether a "#" where a word would start begins a comment, as in a shell script or a hook's
// command, or is a plain character, as in a command the person typed into a settings field.
enum class ShellComments : bool { plain, read };

// The rules, as the shell reads them:
//   - blank, tab and line feed outside quotes end a word;
//   - a "#" where a word would start begins a comment to the end of its line (when comments
//     are read);
//   - outside quotes a backslash keeps the next character as it is, and a backslash before a
//     line feed joins the lines; a backslash at the very end cannot be read;
//   - single quotes keep everything up to the next single quote as it is;
//   - inside double quotes a backslash is taken out only before "$", "`", '"', "\" or a line
//     feed (which it joins away) and stays otherwise;
//   - a quote left open cannot be read, and neither can a backslash at the very end inside
//     one. An empty pair of quotes is an empty word.
ShellWords split_shell_words(std::string_view text, ShellComments comments = ShellComments::read);

}  // namespace desktop
