/*
 * Turns one --connect-door command line into a call to the door link, and the JSON answer into an
 * exit code. connect_door_main first looks for the list form, then has read_door_args fill
 * DoorArgs, then builds an undo or a connect request whose show and confirm callbacks print to the
 * terminal and ask there. Exit 0 means done, listed or helped, 1 that some file was left undone,
 * and 2 that the words or the request were refused.
 */
#include "desktop/pelorin_desktop/app/connect_door_front.h"

#include <cstdio>
#include <optional>

#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/door_connect/option_words.h"
#include "desktop/pelorin_desktop/door_connect/step_command.h"

namespace desktop {
namespace {

const char* const DOOR_USAGE =
    "usage: pelorin --connect-door [-h] [--project PROJECT] [--store STORE] [--command COMMAND] [--yes] [--undo] APP";

std::string door_help() {
  return std::string(DOOR_USAGE) +
         "\n\nwrite the seal door's server entry into an AI app's MCP config\n\n"
         "options:\n"
         "  -h, --help           show this help message and exit\n"
         "  --connect-door APP   the app's id (list to see them)\n"
         "  --project PROJECT    the project folder, for the apps that read a file in it\n"
         "  --store STORE        the door's store folder (default on Windows: %LOCALAPPDATA%\\PelorinDoor\\store)\n"
         "  --command COMMAND    the door program, as an absolute path (default: the installed one)\n"
         "  --yes                write without asking\n"
         "  --undo               put back the backup Connect made";
}

// Once read_door_args succeeds, app is empty only when help was asked for, which is why
// connect_door_main answers help before it reads *args.app.
struct DoorArgs {
  std::optional<std::string> app;
  std::optional<std::string> project;
  std::optional<std::string> store;
  std::optional<std::string> command;
  bool yes = false;
  bool undo = false;
  bool help = false;
};

std::optional<std::string> read_door_args(const std::vector<std::string>& words, DoorArgs& args) {
  door_connect::OptionWords read;
  if (auto problem = door_connect::read_option_words(words, {"--connect-door", "--project", "--store", "--command"},
                                                     {"-h", "--help", "--yes", "--undo"}, 0, read)) {
    return problem;
  }
  args.app = read.value("--connect-door");
  args.project = read.value("--project");
  args.store = read.value("--store");
  args.command = read.value("--command");
  args.yes = read.has("--yes");
  args.undo = read.has("--undo");
  args.help = read.has("-h") || read.has("--help");
  if (!args.app && !args.help) return "the following arguments are required: --connect-door";
  return std::nullopt;
}

// One question at the terminal: only "y", trimmed and lower-cased, is a yes.
bool ask(const std::string& prompt, std::istream* input) {
  if (input == nullptr) {
    say("no answer can be read here, so nothing was written; add --yes to write");
    return false;
  }
  std::fputs(prompt.c_str(), stdout);
  // The prompt has no newline, so without the flush it could stay in the buffer while getline
  // waits for the answer.
  std::fflush(stdout);
  std::string answer;
  if (!std::getline(*input, answer)) {
    // The input ended with nothing typed, so the cursor is still on the prompt's line; this ends
    // that line before the message.
    say("");
    say("no answer was read, so nothing was written; add --yes to write");
    return false;
  }
  return door_connect::prompt_yes(answer);
}

void say_block(const std::string& text) {
  if (text.empty()) return;
  // At most one trailing newline is taken off, so blank lines before it are kept.
  say(text.ends_with('\n') ? std::string_view(text).substr(0, text.size() - 1) : std::string_view(text));
}

int list_apps(const door_connect::DoorContext& context) {
  const nlohmann::ordered_json answer = door_connect::info(context);
  if (!answer["ok"].get<bool>()) {
    say("refused: " + answer["error"].get<std::string>());
    return 2;
  }
  for (const auto& each : answer["apps"]) {
    std::string id = each["id"].get<std::string>();
    // Pads to 18 so the names line up: a 6-character id gets 12 blanks. A longer id is not cut and
    // pushes its name to the right.
    if (id.size() < 18) id.append(18 - id.size(), ' ');
    say(id + " " + each["name"].get<std::string>() + (each["writes"].get<bool>() ? "" : " (shows a snippet to copy)"));
  }
  return 0;
}

}  // namespace

int connect_door_main(const std::vector<std::string>& words, const door_connect::DoorContext& context,
                      std::istream* input) {
  // The list reads nothing else of the line: whatever stands beside it plays no part.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--connect-door=list" ||
        (words[i] == "--connect-door" && i + 1 < words.size() && words[i + 1] == "list")) {
      return list_apps(context);
    }
  }
  DoorArgs args;
  if (const auto problem = read_door_args(words, args)) {
    say_error(DOOR_USAGE);
    say_error("pelorin --connect-door: error: " + *problem);
    return 2;
  }
  if (args.help) {
    say(door_help());
    return 0;
  }
  if (*args.app == "list") return list_apps(context);
  const bool yes = args.yes;
  if (args.undo) {
    door_connect::UndoAppRequest request;
    request.app_id = *args.app;
    request.project = args.project;
    request.show = say_block;
    // With --yes the || stops before ask, so input may be null and no prompt appears. The lambda
    // holds references to yes and input, so it must not be called after this function returns.
    request.confirm = [&](const std::string&) { return yes || ask("put the backup back? [y/N] ", input); };
    const nlohmann::ordered_json answer = door_connect::undo_app(request, context);
    if (!answer["ok"].get<bool>()) return 2;
    for (const auto& file : answer["files"]) {
      // A file that was not put back counts against the run only if it has a diff; one with an
      // empty diff leaves the exit code at 0.
      if (!file["restored"].get<bool>() && !file["diff"].get<std::string>().empty()) return 1;
    }
    return 0;
  }
  door_connect::ConnectAppRequest request;
  request.app_id = *args.app;
  request.project = args.project;
  request.store = args.store;
  request.command = args.command;
  request.show = say_block;
  request.confirm = [&](const std::string&) { return yes || ask("write this? [y/N] ", input); };
  const nlohmann::ordered_json answer = door_connect::connect_app(request, context);
  if (!answer["ok"].get<bool>()) return 2;
  for (const auto& file : answer["files"]) {
    // A file that was not written gives 1 only when its key is not null; with a null key the run
    // still counts as a success.
    if (!file["written"].get<bool>() && !file["key"].is_null()) return 1;
  }
  return 0;
}

}  // namespace desktop
