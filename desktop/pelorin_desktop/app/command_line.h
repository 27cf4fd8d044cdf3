#pragma once
// The program's command line: the command words taken from the first word before any option
// is read, and the options with their help, version line and pairing errors.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// The command words, in the order they are tried.
inline constexpr std::string_view COMMAND_WORDS[] = {
    "show-change", "check-text",    "memory",    "mistake",      "outside-read", "lifecycle",       "handoff",
    "restore",     "restore-drill", "witnesses", "check-update", "key-service",  "use-key-service", "disconnect",
    "connect",     "adopt",         "wake",      "rules",        "kit"};

// The first word when it is a command word; none otherwise.
std::optional<std::string> command_word(const std::vector<std::string>& words);
// Whether any word is --connect-door or begins --connect-door= (such a line goes to the
// connect-door command whole, never to the parser).
bool names_connect_door(const std::vector<std::string>& words);

struct Options {
  bool self_test = false;
  std::optional<std::string> report;
  bool setup = false;
  std::optional<std::string> person;
  std::optional<std::string> agent;
  std::optional<std::string> backup_to;
  std::optional<std::string> acknowledge_wipe;
  bool wake = false;
  std::optional<std::string> job;
  bool schedule = false;
  bool unschedule = false;
  bool leave_engine_folder = false;
  bool watch = false;
  bool status = false;
  bool background = false;
  std::optional<std::string> connect_door;
  bool support_report = false;
};

// What reading the options came to.
struct Parsed {
  enum class Outcome {
    run,      // options read: run them
    help,     // --help or -h: text is the help
    version,  // --version: text is the version line
    refused,  // text is the parser's usage and error, for standard error
  };
  Outcome outcome = Outcome::run;
  Options options;
  std::string text;
};

// Reads the options, then the pairings: --leave-engine-folder goes with --unschedule,
// --acknowledge-wipe with --setup, --report with --self-test.
Parsed parse_options(const std::vector<std::string>& words);

// The usage lines and the whole help text.
std::string usage_text();
std::string help_text();

}  // namespace desktop
