#pragma once
// The command line reader: positionals and options of one command, read the way people
// expect of a command line ("--name value" or "--name=value", "--" ends the options, "-h"
// asks for help, a word like "-1" is a value). Words it does not know are left over for the
// caller to report.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace seal::cli {

// A usage error: the reader's message.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Positional {
  std::string name;  // also its metavariable, e.g. "REASON"
  enum Count { one, optional, any } count = one;
  std::string help;
};

struct Option {
  std::string name;     // "--key"
  std::string metavar;  // "KEY"; empty for a flag
  bool required = false;
  bool repeated = false;  // every use is kept, in order
  std::string help;
};

struct ArgShape {
  std::vector<Positional> positionals;
  std::vector<Option> options;
};

struct Args {
  std::map<std::string, std::vector<std::string>> values;  // by positional name or option name
  std::vector<std::string> leftover;
  bool help = false;

  bool has(const std::string& name) const { return values.count(name) != 0; }
  std::optional<std::string> get(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
  }
  const std::vector<std::string>& all(const std::string& name) const;
};

// Reads words against shape; UsageError for a missing value or argument.
Args parse_args(const ArgShape& shape, const std::vector<std::string>& words);

// "usage: <prog> [-h] [--opt OPT] POS [OPT2]" for the shape.
std::string usage_line(const std::string& prog, const ArgShape& shape);
// The usage line and one line per argument with its help.
std::string help_text(const std::string& prog, const std::string& description, const ArgShape& shape);
// Lines of "  <name>  <help>", the helps lined up in one column.
std::string help_columns(const std::vector<std::pair<std::string, std::string>>& rows);

// The two kinds of number a line gives. A whole number is an optional sign and decimal
// digits; a decimal number is an optional sign, digits with an optional fraction, and an
// optional exponent ("1", "-0.5", ".25", "2e3"). Nothing else reads: no spaces around
// the value, no hex, no "inf" or "nan". A value that does not read is the UsageError
// "argument <name>: invalid int value: '<value>'" (or "invalid float value"), so every
// command reads numbers the same way.

// A whole number that fits in 64 bits; one past that does not read.
long long whole_number(const std::string& name, const std::string& value);

// A whole number of any size, as the line gives it: its value when it fits in 64 bits, and
// its decimal form (a minus sign when negative, no plus sign, no leading zeros) always.
struct WholeText {
  std::optional<long long> value;  // none past 64 bits
  bool negative = false;
  std::string decimal;
};
WholeText whole_number_text(const std::string& name, const std::string& value);

// A finite decimal number; one too large for a double does not read.
double decimal_number(const std::string& name, const std::string& value);

// True for a word that is an option name rather than a value: it starts with "-" and is not
// a negative number.
bool looks_like_option(const std::string& word);

}  // namespace seal::cli
