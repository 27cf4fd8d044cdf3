/*
 * Reads the program's option words into an outcome the caller can act on, and builds the usage and
 * help texts from the same table, so what is accepted and what is shown stay in step.
 * parse_options looks each long option up in SPECS, hands a recognised one to store, and checks
 * the pairings once the loop is done. It prints nothing and runs nothing: help, version and
 * refusals come back as text in Parsed. command_word and names_connect_door are separate tests on
 * the raw words and take no part in the parsing.
 */
#include "desktop/pelorin_desktop/app/command_line.h"

#include <algorithm>

#include "desktop/pelorin_desktop/app/word_parser.h"
#include "desktop/pelorin_desktop/core/release.h"

namespace desktop {
namespace {

constexpr std::string_view PROGRAM = "pelorin";
constexpr std::string_view DESCRIPTION = "Pelorin desktop app";
constexpr std::string_view EPILOG =
    "pelorin show-change FILE: show how an engine file differs from its sealed copy, and what you can do about it; "
    "it writes nothing and approves nothing.";
constexpr std::size_t WIDTH = 78;
constexpr std::size_t HELP_COLUMN = 24;

struct OptionSpec {
  std::string_view name;
  // The value's word in the help; empty for a switch.
  std::string_view value;
  std::string_view help;
};

// Usage and help list the options in this order. A new entry also needs its line in store, or it
// parses and is then dropped; -h is handled by hand in parse_options, usage_text and help_text
// because it has no row here.
constexpr OptionSpec SPECS[] = {
    {"--self-test", "", "check the app and exit, opening nothing"},
    {"--report", "FILE", "with --self-test: write the report to this file, not the temporary folder"},
    {"--setup", "", "set up the engine folder and report"},
    {"--person", "PERSON", "the person's name, for the first setup"},
    {"--agent", "AGENT", "the agent's name, for the first setup"},
    {"--backup-to", "BACKUP_TO", "the backup folder, outside the engine folder"},
    {"--acknowledge-wipe", "REASON",
     "with --setup: start a sealed record that was wiped again, with your reason, sealed with the first row of the "
     "new record"},
    {"--wake", "", "print the wake order for an agent and exit"},
    {"--job", "JOB", "run one job: verify, pin (the weekly pin), or heartbeat"},
    {"--schedule", "", "put the jobs on the system's scheduler"},
    {"--unschedule", "", "take the jobs off the system's scheduler"},
    {"--leave-engine-folder", "", "with --unschedule: write nothing in the engine folder (what the uninstaller runs)"},
    {"--watch", "", "watch and seal the engine folder in this terminal, with no window (any system)"},
    {"--status", "", "print the status line once and exit"},
    {"--background", "", "start quietly in the tray with no window, as the app does when you sign in"},
    {"--connect-door", "APP", "write the seal door's entry into an AI app's MCP config (APP list to see them)"},
    {"--support-report", "", "print a report for support, with no note names, note text, keys or full paths, and exit"},
    {"--version", "", "show program's version number and exit"},
};

// The words of a text laid into lines of at most width characters, each after indent.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  // A word longer than width is kept whole on a line of its own, the one case where a line exceeds
  // width. For the last word find gives npos, which min turns into the text's end.
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    at = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string invocation(const OptionSpec& spec) {
  return spec.value.empty() ? std::string(spec.name) : std::string(spec.name) + " " + std::string(spec.value);
}

const OptionSpec* find_spec(std::string_view name) {
  // Only the full name matches: a shortened --stat finds nothing and ends among the unrecognized
  // arguments.
  for (const OptionSpec& spec : SPECS) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// The message follows the full usage text as "pelorin: error: ...". Options read before the
// refusal are not carried over; the result holds the defaults.
Parsed refused(const std::string& message) {
  Parsed parsed;
  parsed.outcome = Parsed::Outcome::refused;
  parsed.text = usage_text() + std::string(PROGRAM) + ": error: " + message + "\n";
  return parsed;
}

// A name without a line here changes nothing; --version has none because parse_options answers it
// earlier. A repeated option overwrites its earlier value.
void store(Options& options, std::string_view name, const std::optional<std::string>& value) {
  if (name == "--self-test") options.self_test = true;
  if (name == "--report") options.report = value;
  if (name == "--setup") options.setup = true;
  if (name == "--person") options.person = value;
  if (name == "--agent") options.agent = value;
  if (name == "--backup-to") options.backup_to = value;
  if (name == "--acknowledge-wipe") options.acknowledge_wipe = value;
  if (name == "--wake") options.wake = true;
  if (name == "--job") options.job = value;
  if (name == "--schedule") options.schedule = true;
  if (name == "--unschedule") options.unschedule = true;
  if (name == "--leave-engine-folder") options.leave_engine_folder = true;
  if (name == "--watch") options.watch = true;
  if (name == "--status") options.status = true;
  if (name == "--background") options.background = true;
  if (name == "--connect-door") options.connect_door = value;
  if (name == "--support-report") options.support_report = true;
}

}  // namespace

std::optional<std::string> command_word(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  for (std::string_view word : COMMAND_WORDS) {
    if (words.front() == word) return words.front();
  }
  return std::nullopt;
}

bool names_connect_door(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& word) {
    // The "=" belongs to the prefix, so a longer name such as --connect-doors does not match.
    return word == "--connect-door" || word.starts_with("--connect-door=");
  });
}

std::string usage_text() {
  const std::string head = "usage: " + std::string(PROGRAM) + " ";
  std::vector<std::string> parts{"[-h]"};
  for (const OptionSpec& spec : SPECS) parts.push_back("[" + invocation(spec) + "]");
  std::string out = head;
  std::size_t line_length = head.size();
  bool first = true;
  for (const std::string& part : parts) {
    // Parts are never split. After the 15 characters of head, the parts up to [--person PERSON]
    // bring the line to 77; [--agent AGENT] would need 16 more, past 78, so it starts a new line
    // indented by 15.
    if (!first && line_length + 1 + part.size() > WIDTH) {
      out += "\n" + std::string(head.size(), ' ');
      line_length = head.size();
      first = true;
    }
    if (!first) {
      out += ' ';
      ++line_length;
    }
    out += part;
    line_length += part.size();
    first = false;
  }
  return out + "\n";
}

std::string help_text() {
  std::string out = usage_text() + "\n" + std::string(DESCRIPTION) + "\n\noptions:\n";
  const auto entry = [&out](const std::string& names, std::string_view help) {
    std::string line = "  " + names;
    const std::vector<std::string> lines = wrapped(help, WIDTH - HELP_COLUMN);
    // At least two blanks must separate the names from the help. "  --connect-door APP" is 20
    // characters and is padded to 24; "  --acknowledge-wipe REASON" is 27, so its help starts on
    // the next line.
    if (line.size() + 2 <= HELP_COLUMN) {
      line.resize(HELP_COLUMN, ' ');
    } else {
      line += "\n" + std::string(HELP_COLUMN, ' ');
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) line += "\n" + std::string(HELP_COLUMN, ' ');
      line += lines[i];
    }
    out += line + "\n";
  };
  entry("-h, --help", "show this help message and exit");
  for (const OptionSpec& spec : SPECS) entry(invocation(spec), spec.help);
  out += "\n";
  for (const std::string& line : wrapped(EPILOG, WIDTH)) out += line + "\n";
  return out;
}

// Goes left to right, and the first -h, --help, --version or misuse of a known option ends the
// reading at once, even after unrecognized words. Those words are gathered and refused after the
// loop, ahead of the pairing checks. No words at all gives run with the defaults.
Parsed parse_options(const std::vector<std::string>& words) {
  Parsed parsed;
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      // Whatever follows -- is refused, since the program takes no plain arguments here; the --
      // itself is not listed, and with nothing after it is accepted.
      unknown.insert(unknown.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      break;
    }
    if (word == "-h" || word == "--help") {
      parsed.outcome = Parsed::Outcome::help;
      parsed.text = help_text();
      return parsed;
    }
    if (!word.starts_with("--")) {
      unknown.push_back(word);
      continue;
    }
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const OptionSpec* spec = find_spec(name);
    if (spec == nullptr) {
      unknown.push_back(word);
      continue;
    }
    if (name == "--version") {
      if (equals != std::string::npos)
        return refused("argument --version: ignored explicit argument '" + word.substr(equals + 1) + "'");
      parsed.outcome = Parsed::Outcome::version;
      parsed.text = std::string(APP_NAME) + " " + std::string(VERSION) + "\n";
      return parsed;
    }
    std::optional<std::string> value;
    if (spec->value.empty()) {
      if (equals != std::string::npos) {
        return refused("argument " + name + ": ignored explicit argument '" + word.substr(equals + 1) + "'");
      }
    } else if (equals != std::string::npos) {
      // --person= gives a present but empty value. A value for which word_is_option holds can be
      // given only in this form.
      value = word.substr(equals + 1);
    } else if (i + 1 < words.size() && !word_is_option(words[i + 1])) {
      value = words[++i];
    } else {
      return refused("argument " + name + ": expected one argument");
    }
    store(parsed.options, name, value);
  }
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& word : unknown) list += (list.empty() ? "" : " ") + word;
    return refused("unrecognized arguments: " + list);
  }
  // These tests ask whether an option was given, not what its value holds, and run after the loop
  // so that paired options may come in either order.
  const Options& o = parsed.options;
  if (o.leave_engine_folder && !o.unschedule) {
    return refused("--leave-engine-folder goes with --unschedule, which is the only run that uses it");
  }
  if (o.acknowledge_wipe && !o.setup) {
    return refused("--acknowledge-wipe goes with --setup, which is the only run that uses it");
  }
  if (o.report && !o.self_test) return refused("--report goes with --self-test");
  return parsed;
}

}  // namespace desktop
