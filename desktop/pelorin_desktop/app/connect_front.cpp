/*
 * Reads the words of the connect command and either hands a named tool to connect_one or prints
 * the list of tools. read_words only parses, recording a problem instead of printing it;
 * connect_main then decides, with help ahead of an error and an error ahead of any work. Help and
 * the list give 0, wrong words or a failed listing 2, and a named tool gives connect_one's code.
 */
#include "desktop/pelorin_desktop/app/connect_front.h"

#include <functional>

#include "desktop/pelorin_desktop/agent_tools/connect_info.h"
#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/text/shown_text.h"

namespace desktop {
namespace {

constexpr std::string_view USAGE = "usage: pelorin connect [-h] [--project FOLDER] [TOOL]";

struct ConnectWords {
  std::optional<std::string> tool;
  std::optional<std::string> project;
  bool help = false;
  std::optional<std::string> error;
};

ConnectWords read_words(const std::vector<std::string>& words) {
  ConnectWords read;
  std::vector<std::string> extra;
  bool options_end = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!options_end && word == "--") {
      options_end = true;
    } else if (!options_end && (word == "-h" || word == "--help")) {
      read.help = true;
    } else if (!options_end && word == "--project") {
      // A lone - is taken as the folder, but any other word with a leading dash counts as a
      // missing value; such a folder has to be written --project=-name. Returning here means a
      // later -h is not seen.
      if (i + 1 >= words.size() || (words[i + 1].starts_with("-") && words[i + 1] != "-")) {
        read.error = "argument --project: expected one argument";
        return read;
      }
      read.project = words[++i];
    } else if (!options_end && word.starts_with("--project=")) {
      read.project = word.substr(10);
    } else if (!options_end && word.starts_with("-") && word != "-") {
      extra.push_back(word);
    } else if (!read.tool) {
      // The first plain word is the tool and a second one is an error. After --, a word with a
      // leading dash can be the tool too.
      read.tool = word;
    } else {
      extra.push_back(word);
    }
  }
  if (!extra.empty()) {
    std::string listed;
    for (const std::string& e : extra) listed += (listed.empty() ? "" : " ") + e;
    read.error = "unrecognized arguments: " + listed;
  }
  return read;
}

}  // namespace

int connect_main(const std::vector<std::string>& words, EntryFolders& folders, const guard::GuardSetting& guard) {
  const ConnectWords read = read_words(words);
  if (read.help) {
    say(std::string(USAGE) + "\n\nLists the agent tools Pelorin can connect, or connects TOOL.");
    return 0;
  }
  if (read.error) {
    say_error(std::string(USAGE) + "\npelorin connect: error: " + *read.error);
    return 2;
  }
  if (read.tool) return connect_one(*read.tool, read.project, folders, guard);
  const connect::FoundFolder home{folders.home(), folders.home_error()};
  std::optional<std::filesystem::path> project;
  if (read.project) project = std::filesystem::path(*read.project);
  const connect::ConnectInfo info = connect::connect_info(folders.engine(), home, project);
  if (!info.ok) {
    say("refused: " + shown_text(info.error.value_or("the connections could not be read")));
    return 2;
  }
  say(info.line);
  for (const connect::ListedTool& listed : info.tools) {
    const connect::Tool& tool = listed.tool;
    // connected is tested first, so a tool that is connected but not found still shows as
    // connected.
    const char* state = listed.connected ? "connected" : tool.found ? "found" : "not found";
    say("  " + tool.id + ": " + tool.name + ", " + state + ", " + shown_text(tool.instructions.string()));
    for (const std::string& note : tool.notes) say("    " + shown_text(note));
  }
  // An error can come with a successful listing; it is said after the tools and the exit code
  // stays 0.
  if (info.error) say(shown_text(*info.error));
  if (!info.tools.empty()) say("to connect one: pelorin connect TOOL");
  return 0;
}

}  // namespace desktop
