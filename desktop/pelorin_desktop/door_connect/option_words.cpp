/*
 * Sorts command-line words into positional words, flags and valued options, in one pass from left
 * to right, and stops at the first word that does not fit, leaving what was read so far in the
 * caller's record.
 */
#include "desktop/pelorin_desktop/door_connect/option_words.h"

namespace desktop::door_connect {

std::optional<std::string> read_option_words(const std::vector<std::string>& words, const std::set<std::string>& valued,
                                             const std::set<std::string>& flags, std::size_t positional_allowed,
                                             OptionWords& into) {
  bool only_positional = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (only_positional || word == "-" || !word.starts_with("-")) {
      if (into.positional.size() == positional_allowed) return "unrecognized arguments: " + word;
      into.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      only_positional = true;
      continue;
    }
    if (flags.contains(word)) {
      into.flags.insert(word);
      continue;
    }
    const std::size_t equals = word.find('=');
    // Only the first "=" splits, so "--root=a=b" gives "a=b", and "--root=" gives an empty value.
    const std::string name = word.substr(0, equals);
    if (!valued.contains(name)) return "unrecognized arguments: " + word;
    if (equals != std::string::npos) {
      into.values[name] = word.substr(equals + 1);
    } else if (i + 1 < words.size() && !words[i + 1].starts_with("--")) {
      into.values[name] = words[++i];
    } else {
      return "argument " + name + ": expected one argument";
    }
  }
  return std::nullopt;
}

}  // namespace desktop::door_connect
