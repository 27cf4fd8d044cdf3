/*
 * Reads a command's words against its table of WordSpec entries and gives back the values, or a
 * finished text to print. read_words makes one pass that settles options and sets positional words
 * aside, then hands those out in table order and reports what is missing or left over. The usage,
 * help and refusal texts are built from the same table, so a changed entry changes both the
 * reading and the help. read_sub_command looks at the first word alone and leaves the rest to its
 * caller.
 */
#include "desktop/pelorin_desktop/app/word_parser.h"

#include <algorithm>

#include "desktop/pelorin_desktop/app/say.h"

namespace desktop {
namespace {

// The column where help texts begin. The -h line written out in read_sub_command is padded by hand
// to this same column, so the two must change together.
constexpr std::size_t HELP_AT = 24;

bool is_option(const WordSpec& spec) { return spec.name.starts_with("-"); }

// The key an option's value is stored under: "--base-dir" becomes "base_dir". Callers must ask
// WordsRead::value for this form; positional words keep their name as it stands.
std::string key_of(const WordSpec& spec) {
  std::string key = spec.name;
  key.erase(0, key.find_first_not_of('-'));
  std::replace(key.begin(), key.end(), '-', '_');
  return key;
}

std::string metavar(const WordSpec& spec) {
  if (!spec.choices.empty()) {
    std::string list = "{";
    // The opening brace is already in the list, so a size above 1 means a choice was added and a
    // comma is due.
    for (const std::string& choice : spec.choices) list += (list.size() > 1 ? "," : "") + choice;
    return list + "}";
  }
  std::string upper = key_of(spec);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return upper;
}

WordsRead refused_with(const WordCommand& command, std::string_view message) {
  WordsRead read;
  read.outcome = WordsRead::Outcome::refused;
  read.text = refusal_text(command, message);
  return read;
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "'" : ", '") + name + "'";
  return list;
}

void help_entry(std::string& out, const std::string& names, std::string_view help) {
  std::string line = "  " + names;
  if (help.empty()) {
    out += line + "\n";
    return;
  }
  // Two blanks must fit before the help: names of 20 characters make 22 with the indent and stay
  // on the line, 21 push the help to the next one.
  if (line.size() + 2 <= HELP_AT) {
    line.resize(HELP_AT, ' ');
  } else {
    line += "\n" + std::string(HELP_AT, ' ');
  }
  out += line + std::string(help) + "\n";
}

}  // namespace

std::optional<std::string> WordsRead::value(std::string_view name) const {
  const auto at = values.find(name);
  return at == values.end() ? std::nullopt : std::optional<std::string>(at->second);
}

std::string usage_of(const WordCommand& command) {
  std::string usage = "usage: " + command.prog + " [-h]";
  for (const WordSpec& spec : command.specs) {
    if (!is_option(spec)) continue;
    const std::string part = spec.name + " " + metavar(spec);
    usage += spec.required ? " " + part : " [" + part + "]";
  }
  for (const WordSpec& spec : command.specs) {
    if (!is_option(spec)) usage += " " + spec.name;
  }
  return usage + "\n";
}

std::string help_of(const WordCommand& command) {
  std::string out = usage_of(command);
  if (!command.description.empty()) out += "\n" + command.description + "\n";
  const bool positionals =
      std::any_of(command.specs.begin(), command.specs.end(), [](const WordSpec& s) { return !is_option(s); });
  if (positionals) {
    out += "\npositional arguments:\n";
    for (const WordSpec& spec : command.specs) {
      if (!is_option(spec)) help_entry(out, spec.name, spec.help);
    }
  }
  out += "\noptions:\n";
  help_entry(out, "-h, --help", "show this help message and exit");
  for (const WordSpec& spec : command.specs) {
    if (is_option(spec)) help_entry(out, spec.name + " " + metavar(spec), spec.help);
  }
  if (!command.closing.empty()) out += "\n" + command.closing + "\n";
  return out;
}

std::string refusal_text(const WordCommand& command, std::string_view message) {
  return usage_of(command) + command.prog + ": error: " + std::string(message) + "\n";
}

WordsRead read_words(const WordCommand& command, const std::vector<std::string>& words) {
  WordsRead read;
  std::vector<std::string> positional;
  std::vector<std::string> unknown;
  bool options_end = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // The first "--" is dropped and makes each later word positional, even "-h" or a second "--".
    if (!options_end && word == "--") {
      options_end = true;
      continue;
    }
    if (options_end || !word_is_option(word)) {
      positional.push_back(word);
      continue;
    }
    if (word == "-h" || word == "--help") {
      // Help wins over unknown options and missing words, which are reported after the loop, but
      // not over a bad value met earlier in the words.
      read.outcome = WordsRead::Outcome::help;
      read.text = help_of(command);
      return read;
    }
    const std::size_t equals = word.find('=');
    // Without an equals sign find gives npos, and the whole word is the name. Names must match in
    // full; a shortened option lands among the unknown.
    const std::string name = word.substr(0, equals);
    const auto spec = std::find_if(command.specs.begin(), command.specs.end(),
                                   [&](const WordSpec& s) { return is_option(s) && s.name == name; });
    if (spec == command.specs.end()) {
      unknown.push_back(word);
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < words.size() && !word_is_option(words[i + 1])) {
      // A separate value may not look like an option, so "-x" has to be given as "--list=-x",
      // while "-5" passes either way. The index moves on so that the value is not read again as a
      // word.
      value = words[++i];
    } else {
      return refused_with(command, "argument " + name + " " + metavar(*spec) + ": expected one argument");
    }
    if (!spec->choices.empty() && std::find(spec->choices.begin(), spec->choices.end(), value) == spec->choices.end()) {
      return refused_with(command, "argument " + name + " " + metavar(*spec) + ": invalid choice: '" + value +
                                       "' (choose from " + quoted_list(spec->choices) + ")");
    }
    // An option given twice keeps its last value.
    read.values[key_of(*spec)] = value;
  }
  std::size_t next = 0;
  std::vector<std::string> missing;
  for (const WordSpec& spec : command.specs) {
    if (is_option(spec)) continue;
    if (next < positional.size()) {
      read.values[spec.name] = positional[next++];
    } else {
      missing.push_back(spec.name);
    }
  }
  for (; next < positional.size(); ++next) unknown.push_back(positional[next]);
  for (const WordSpec& spec : command.specs) {
    if (is_option(spec) && spec.required && !read.values.contains(key_of(spec))) {
      missing.push_back(spec.name);
    }
  }
  // Missing words are reported before unknown ones: with both, the person sees the missing list
  // alone, positional words first and then required options.
  if (!missing.empty()) {
    std::string list;
    for (const std::string& name : missing) list += (list.empty() ? "" : ", ") + name;
    return refused_with(command, "the following arguments are required: " + list);
  }
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& word : unknown) list += (list.empty() ? "" : " ") + word;
    return refused_with(command, "unrecognized arguments: " + list);
  }
  return read;
}

WordsRead read_sub_command(const SubCommands& sub, const std::vector<std::string>& words) {
  std::string names;
  for (const std::string& name : sub.names) names += (names.empty() ? "" : ",") + name;
  const std::string usage = "usage: " + sub.prog + " [-h] {" + names + "} ...\n";
  WordsRead read;
  const auto refused = [&](const std::string& message) {
    read.outcome = WordsRead::Outcome::refused;
    read.text = usage + sub.prog + ": error: " + message + "\n";
    return read;
  };
  if (words.empty()) return refused("the following arguments are required: command");
  const std::string& first = words.front();
  if (first == "-h" || first == "--help") {
    read.outcome = WordsRead::Outcome::help;
    read.text = usage + (sub.description.empty() ? "" : "\n" + sub.description + "\n") +
                "\npositional arguments:\n  {" + names +
                "}\n\noptions:\n  -h, --help            show this help "
                "message and exit\n";
    return read;
  }
  if (std::find(sub.names.begin(), sub.names.end(), first) == sub.names.end()) {
    // An option in the command's place is reported as a missing command; "-5", which does not read
    // as an option, is an invalid choice.
    if (word_is_option(first)) return refused("the following arguments are required: command");
    return refused("argument command: invalid choice: '" + first + "' (choose from " + quoted_list(sub.names) + ")");
  }
  read.values["command"] = first;
  return read;
}

bool word_is_option(std::string_view word) {
  if (!word.starts_with('-') || word.size() < 2 || word.find(' ') != std::string_view::npos) return false;
  // Digits and dots alone after the dash make a value: "-5" and "-1.5" are values, "-1e5" and "--"
  // are options.
  return !std::all_of(word.begin() + 1, word.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

int say_not_read(const WordsRead& read) {
  // Takes off the line feed that help and refusal texts end with. A read whose outcome is run has
  // no text and does not belong here.
  const std::string text = read.text.substr(0, read.text.size() - 1);
  if (read.outcome == WordsRead::Outcome::help) {
    say(text);
  } else {
    say_error(text);
  }
  return 2;
}

}  // namespace desktop
