#pragma once
// The command-line reading the connect step's two fronts share: options that take a value
// ("--name VALUE" or "--name=VALUE"), options that take none, and the rest as positional
// words; the error's message, as the usage line's reader words it, when the words do not fit.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace desktop::door_connect {

struct OptionWords {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;

  std::optional<std::string> value(const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional(found->second);
  }
  bool has(const std::string& name) const { return flags.contains(name); }
};

// words read into `into`. positional_allowed: how many words may stand without an option;
// "--" ends the options.
std::optional<std::string> read_option_words(const std::vector<std::string>& words, const std::set<std::string>& valued,
                                             const std::set<std::string>& flags, std::size_t positional_allowed,
                                             OptionWords& into);

}  // namespace desktop::door_connect
