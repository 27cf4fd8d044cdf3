#pragma once
// A small reader for the command lines of the program's command words (check-text, memory,
// mistake): options that each take one value, positional words, a choice list, required
// options, and the help and error texts in the same form as the program's own parser.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

struct WordSpec {
  // "--type" for an option, "fact" for a positional word.
  std::string name;
  std::string help;
  std::vector<std::string> choices{};
  bool required = false;
};

struct WordCommand {
  std::string prog;  // "pelorin memory add"
  std::string description;
  std::vector<WordSpec> specs;
  // Said at the end of the help, after the options; empty: nothing.
  std::string closing{};
};

struct WordsRead {
  enum class Outcome { run, help, refused };
  Outcome outcome = Outcome::run;
  // The help (for standard output) or the usage and the error (for standard error).
  std::string text;
  // The options given, by their names without the dashes, and the positional words by name.
  std::map<std::string, std::string, std::less<>> values;

  std::optional<std::string> value(std::string_view name) const;
};

WordsRead read_words(const WordCommand& command, const std::vector<std::string>& words);

// Prints the reader's message of a read that did not end in a run: help on standard output,
// an error on standard error. Gives the exit code, 2.
int say_not_read(const WordsRead& read);

// Whether a word on a command line reads as an option rather than a value: a dash and more, not
// a negative number, and (as the usual parsers have it) no blank inside.
bool word_is_option(std::string_view word);

// The usage line, and the whole help.
std::string usage_of(const WordCommand& command);
std::string help_of(const WordCommand& command);

// The usage and "{prog}: error: {message}", for a refusal met outside the reader.
std::string refusal_text(const WordCommand& command, std::string_view message);

// The form of a command with sub-commands: "usage: {prog} [-h] {a,b,c} ..." and its help.
struct SubCommands {
  std::string prog;
  std::string description;
  std::vector<std::string> names;
};
// Reads the sub-command word: help or refusal, or run with the word under "command".
WordsRead read_sub_command(const SubCommands& sub, const std::vector<std::string>& words);

}  // namespace desktop
