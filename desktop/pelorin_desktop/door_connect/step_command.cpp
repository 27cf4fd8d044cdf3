/*
 * Runs the connect step from a command line: it reads the words, settles the backup folder, then
 * connects or undoes one configuration file. Writing is decided by a confirm function handed to
 * the step, which answers yes by itself under --yes and otherwise reads one line of input. The
 * exit code is 0 when the file was written or restored, or help was shown, 1 when the step ended
 * without a change, and 2 for a usage error or an Error from the step.
 */
#include "desktop/pelorin_desktop/door_connect/step_command.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/door_connect/ai_apps.h"
#include "desktop/pelorin_desktop/door_connect/config_backups.h"
#include "desktop/pelorin_desktop/door_connect/connect_step.h"
#include "desktop/pelorin_desktop/door_connect/option_words.h"

namespace desktop::door_connect {
namespace {

const char* const USAGE =
    "usage: pelorin-seal-mcp-connect [-h] [--root ROOT] [--command COMMAND] [--yes] [--undo] [--backup-dir FOLDER] "
    "CONFIG [ROOT]\n";

std::string help_text() {
  return std::string(USAGE) +
         "\nadd the seal MCP server to an agent config, one key, after showing the diff\n\n"
         "positional arguments:\n"
         "  CONFIG               the agent config file (.mcp.json or claude_desktop_config.json)\n"
         "  ROOT                 the engine folder the server speaks for (an existing folder)\n\n"
         "options:\n"
         "  -h, --help           show this help message and exit\n"
         "  --root ROOT          the same folder, the older form\n"
         "  --command COMMAND    the server command (default: pelorin-seal-mcp, as an absolute path)\n"
         "  --yes                write without asking\n"
         "  --undo               put back the newest backup connect made for CONFIG\n"
         "  --backup-dir FOLDER  where a project config's backups go (default: the door's own data folder, "
         "%LOCALAPPDATA%\\PelorinDoor\\connect-backups or ~/.local/share/pelorin-door/connect-backups); never inside "
         "the project\n";
}

struct StepArgs {
  std::vector<std::string> positional;
  std::optional<std::string> root;
  std::optional<std::string> command;
  std::optional<std::string> backup_dir;
  bool yes = false;
  bool undo = false;
  bool help = false;
};

// The words read as the usage says; the error's message when they do not fit.
std::optional<std::string> read_args(const std::vector<std::string>& words, StepArgs& args) {
  OptionWords read;
  if (auto problem = read_option_words(words, {"--root", "--command", "--backup-dir"},
                                       {"-h", "--help", "--yes", "--undo"}, 2, read)) {
    return problem;
  }
  args.positional = read.positional;
  args.root = read.value("--root");
  args.command = read.value("--command");
  args.backup_dir = read.value("--backup-dir");
  args.yes = read.has("--yes");
  args.undo = read.has("--undo");
  args.help = read.has("-h") || read.has("--help");
  // Help is the one case that may come without CONFIG. step_main returns on help before it reads
  // the first positional word, so that word is there by then.
  if (args.positional.empty() && !args.help) return "the following arguments are required: CONFIG";
  return std::nullopt;
}

int usage_error(std::ostream& err, const std::string& message) {
  err << USAGE << STEP_PROGRAM << ": error: " << message << "\n" << std::flush;
  return 2;
}

}  // namespace

// Accepts a lone "y" in either case with white space around it: " Y\r" passes, while "yes" and an
// empty line do not.
bool prompt_yes(const std::string& answer) {
  const std::size_t start = answer.find_first_not_of(" \t\r\n\f\v");
  if (start == std::string::npos) return false;
  const std::size_t end = answer.find_last_not_of(" \t\r\n\f\v");
  std::string word = answer.substr(start, end - start + 1);
  // The parameter is unsigned char because tolower is undefined for a negative value, which a
  // plain char can hold for bytes above 127.
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  return word == "y";
}

int step_main(const std::vector<std::string>& words, const StepSettings& settings, std::ostream& out,
              std::ostream& err) {
  StepArgs args;
  if (const auto problem = read_args(words, args)) return usage_error(err, *problem);
  if (args.help) {
    out << help_text() << std::flush;
    return 0;
  }
  const std::string config = args.positional[0];
  std::optional<std::string> backup_dir = args.backup_dir;
  // A folder named with --backup-dir is used as given, and no default is worked out.
  if (!backup_dir) {
    // A missing home folder matters only to a project's configuration, which then says so.
    try {
      // The local data folder is derived from the home folder in the settings, so without a home
      // there is none to pass on either.
      const std::optional<std::string> local =
          settings.home ? std::optional(joined_place(*settings.home, "AppData/Local", settings.platform))
                        : std::nullopt;
      backup_dir = default_backup_dir(settings.platform, settings.home, local);
    } catch (const Error&) {
      backup_dir = std::nullopt;
    }
  }
  // A text that already ends its line, such as a diff, gets no second line break.
  Show show = [&out](const std::string& text) { out << text << (text.ends_with('\n') ? "" : "\n") << std::flush; };
  Confirm confirm = [&](const std::string& prompt) {
    if (args.yes) return true;
    out << prompt << std::flush;
    std::string answer;
    // No input, or input already at its end, counts as a no, so an unattended run without --yes
    // writes nothing. The line break closes the line the prompt left open.
    if (settings.input == nullptr || !std::getline(*settings.input, answer)) {
      out << "\n" << std::flush;
      return false;
    }
    return prompt_yes(answer);
  };
  try {
    if (args.undo) {
      UndoOptions options;
      options.confirm = confirm;
      options.show = show;
      options.backup_dir = backup_dir;
      return undo(config, options).restored ? 0 : 1;
    }
    const bool positional_root = args.positional.size() == 2;
    // Equal means the folder was named twice or not at all: "CONFIG ROOT --root R" gives true and
    // true, "CONFIG" alone false and false. Past this test exactly one of the two holds it, so
    // reading args.root below is valid when there is no second positional word.
    if (positional_root == args.root.has_value()) {
      return usage_error(err, "name the engine folder once: pelorin-seal-mcp-connect CONFIG ROOT");
    }
    ConnectOptions options;
    options.command = args.command;
    options.confirm = confirm;
    options.show = show;
    options.backup_dir = backup_dir;
    options.running = settings.running;
    options.clock = settings.clock;
    const ConnectResult result = connect(config, positional_root ? args.positional[1] : *args.root, options);
    out << (result.written ? "written" : "not written") << ": command " << result.command.value_or("(none)") << "\n"
        << std::flush;
    return result.written ? 0 : 1;
  } catch (const Error& e) {
    // An Error goes to the error stream under the program's name, apart from the step's own lines
    // on the output stream.
    err << STEP_PROGRAM << ": " << e.what() << "\n" << std::flush;
    return 2;
  }
}

}  // namespace desktop::door_connect
