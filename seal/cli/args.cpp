#include "seal/cli/args.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace seal::cli {

const std::vector<std::string>& Args::all(const std::string& name) const {
  static const std::vector<std::string> none;
  auto it = values.find(name);
  return it == values.end() ? none : it->second;
}

bool looks_like_option(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  std::size_t at = 1;
  bool digit = false;
  for (; at < word.size(); ++at) {
    if (word[at] >= '0' && word[at] <= '9')
      digit = true;
    else if (word[at] != '.')
      return true;
  }
  return !digit;
}

Args parse_args(const ArgShape& shape, const std::vector<std::string>& words) {
  Args args;
  std::vector<std::string> plain;
  bool options_over = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (options_over || !looks_like_option(w)) {
      plain.push_back(w);
      continue;
    }
    if (w == "--") {
      options_over = true;
      continue;
    }
    if (w == "-h" || w == "--help") {
      args.help = true;
      continue;
    }
    std::string name = w, value;
    bool inline_value = false;
    if (auto eq = w.find('='); eq != std::string::npos && w.rfind("--", 0) == 0) {
      name = w.substr(0, eq);
      value = w.substr(eq + 1);
      inline_value = true;
    }
    auto opt =
        std::find_if(shape.options.begin(), shape.options.end(), [&](const Option& o) { return o.name == name; });
    if (opt == shape.options.end()) {
      args.leftover.push_back(w);
      continue;
    }
    if (opt->metavar.empty()) {
      if (inline_value) throw UsageError("argument " + name + ": ignored explicit argument '" + value + "'");
      args.values[name].push_back("true");
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= words.size() || looks_like_option(words[i + 1]))
        throw UsageError("argument " + name + ": expected one argument");
      value = words[++i];
    }
    auto& slot = args.values[name];
    if (!opt->repeated) slot.clear();
    slot.push_back(value);
  }
  if (args.help) return args;

  std::size_t next = 0;
  std::vector<std::string> missing;
  for (const auto& p : shape.positionals) {
    if (p.count == Positional::one) {
      if (next < plain.size())
        args.values[p.name].push_back(plain[next++]);
      else
        missing.push_back(p.name);
    } else if (p.count == Positional::optional) {
      if (next < plain.size()) args.values[p.name].push_back(plain[next++]);
    } else {
      auto& slot = args.values[p.name];
      while (next < plain.size()) slot.push_back(plain[next++]);
    }
  }
  for (const auto& o : shape.options)
    if (o.required && !args.has(o.name)) missing.push_back(o.name);
  if (!missing.empty()) {
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    throw UsageError("the following arguments are required: " + list);
  }
  while (next < plain.size()) args.leftover.push_back(plain[next++]);
  return args;
}

std::string usage_line(const std::string& prog, const ArgShape& shape) {
  std::string line = "usage: " + prog + " [-h]";
  for (const auto& o : shape.options) {
    std::string one = o.name + (o.metavar.empty() ? "" : " " + o.metavar);
    if (o.repeated) one += " [" + o.name + " " + o.metavar + " ...]";
    line += o.required ? " " + one : " [" + one + "]";
  }
  for (const auto& p : shape.positionals) {
    if (p.count == Positional::one)
      line += " " + p.name;
    else if (p.count == Positional::optional)
      line += " [" + p.name + "]";
    else
      line += " [" + p.name + " ...]";
  }
  return line;
}

std::string help_text(const std::string& prog, const std::string& description, const ArgShape& shape) {
  std::vector<std::pair<std::string, std::string>> positionals,
      options = {{"-h, --help", "show this help message and exit"}};
  for (const auto& p : shape.positionals) positionals.emplace_back(p.name, p.help);
  for (const auto& o : shape.options) options.emplace_back(o.name + (o.metavar.empty() ? "" : " " + o.metavar), o.help);
  std::string text = usage_line(prog, shape) + "\n\n" + description + "\n";
  if (!positionals.empty()) text += "\npositional arguments:\n" + help_columns(positionals);
  return text + "\noptions:\n" + help_columns(options);
}

std::string help_columns(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::size_t width = 0;
  for (const auto& [name, help] : rows) width = std::max(width, name.size());
  std::string text;
  for (const auto& [name, help] : rows) text += "  " + name + std::string(width - name.size() + 2, ' ') + help + "\n";
  return text;
}

WholeText whole_number_text(const std::string& name, const std::string& value) {
  WholeText out;
  std::size_t at = 0;
  if (at < value.size() && (value[at] == '-' || value[at] == '+')) out.negative = value[at++] == '-';
  const std::string digits = value.substr(at);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError("argument " + name + ": invalid int value: '" + value + "'");
  const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  out.negative = out.negative && digits.substr(first) != "0";
  out.decimal = (out.negative ? "-" : "") + digits.substr(first);
  long long n = 0;
  const char* end = out.decimal.data() + out.decimal.size();
  auto [stop, ec] = std::from_chars(out.decimal.data(), end, n);
  if (ec == std::errc() && stop == end) out.value = n;
  return out;
}

long long whole_number(const std::string& name, const std::string& value) {
  const WholeText read = whole_number_text(name, value);
  if (!read.value) throw UsageError("argument " + name + ": invalid int value: '" + value + "'");
  return *read.value;
}

double decimal_number(const std::string& name, const std::string& value) {
  // The shape is checked first, so from_chars never meets a form it would read but a person
  // would not write as a number (inf, nan, hex).
  std::size_t at = 0;
  auto digits = [&] {
    const std::size_t from = at;
    while (at < value.size() && value[at] >= '0' && value[at] <= '9') ++at;
    return at - from;
  };
  if (at < value.size() && (value[at] == '-' || value[at] == '+')) ++at;
  const std::size_t sign = at;
  std::size_t mantissa = digits();
  if (at < value.size() && value[at] == '.') {
    ++at;
    mantissa += digits();
  }
  bool reads = mantissa > 0;
  if (reads && at < value.size() && (value[at] == 'e' || value[at] == 'E')) {
    ++at;
    if (at < value.size() && (value[at] == '-' || value[at] == '+')) ++at;
    reads = digits() > 0;
  }
  double n = 0;
  if (reads && at == value.size()) {
    // from_chars takes no plus sign; the sign is put back by hand.
    const char* end = value.data() + value.size();
    auto [stop, ec] = std::from_chars(value.data() + sign, end, n);
    reads = ec == std::errc() && stop == end && std::isfinite(n);
    if (sign > 0 && value[0] == '-') n = -n;
  } else {
    reads = false;
  }
  if (!reads) throw UsageError("argument " + name + ": invalid float value: '" + value + "'");
  return n;
}

}  // namespace seal::cli
