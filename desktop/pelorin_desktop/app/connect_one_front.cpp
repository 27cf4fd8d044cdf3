// The connect command with a TOOL: the one question to the person at this terminal, then the
// controller's Connect. A person's word is taken only from a terminal (standard input and output
// both), never from a pipe or a file, since Connect records the tool's guard as the person's.
#include <iostream>

#include "desktop/pelorin_desktop/agent_tools/agent_tools.h"
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/outside_files.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"
#include "desktop/pelorin_desktop/app/connect_front.h"
#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/terminal_answer.h"
#include "desktop/pelorin_desktop/app/watched_writes.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/platform/own_program.h"

namespace desktop {
namespace {

constexpr std::string_view CONNECT_NO_ONE =
    "No one is at this terminal to say yes, so nothing was written. Run pelorin connect again in a terminal to "
    "answer.";
constexpr std::string_view HOOKS_DECLINED = "Not added. Nothing was written.";
constexpr std::string_view CONNECT_DECLINED = "Not connected. Nothing was written.";

// What the person is asked, worked out reading only: the hooks block when the tool's settings
// file is not there or has no hooks key, else whether to connect the tool.
struct ConnectQuestion {
  std::string name;
  std::optional<connect::HooksKeyNeeded> hooks;
  std::optional<std::string> error;
};

ConnectQuestion question_for(Controller& controller, const std::string& tool_id,
                             const std::optional<std::filesystem::path>& project) {
  ConnectQuestion question;
  try {
    const connect::Tool tool = connect::find_tool(tool_id, controller.home(), project);
    question.name = tool.name;
    if (!tool.settings) return question;
    const std::optional<std::string> seen = connect::read_outside(*tool.settings);
    if (!connect::has_no_hooks_key(tool.settings, std::optional<std::optional<std::string>>(seen))) return question;
    const connecting::HookLines lines =
        controller.hook_lines ? *controller.hook_lines : connecting::hook_lines(connect::running_program());
    nlohmann::ordered_json data = connect::load_settings(*tool.settings, seen);
    connect::merge_hooks(data, lines.wanted());
    question.hooks.emplace(*tool.settings, data["hooks"], !seen.has_value(), connect::settings_fingerprint(seen));
  } catch (...) {
    const std::exception& e = caught_expected();
    question.error = e.what();
  }
  return question;
}

}  // namespace

int connect_one(const std::string& tool_id, const std::optional<std::string>& project, EntryFolders& folders,
                const guard::GuardSetting& guard) {
  Controller controller(controller_inputs(folders, guard));
  if (!controller.engine()) {
    say("Connect did not finish: could not find the engine folder: " + controller.root_error());
    return 1;
  }
  std::optional<std::filesystem::path> project_path;
  if (project) project_path = std::filesystem::path(*project);
  const bool person = can_ask();
  if (!person) {
    // Nothing is written and nothing waited for: only what would be asked is shown.
    const ConnectQuestion question = question_for(controller, tool_id, project_path);
    if (question.hooks) say(question.hooks->what());
    say(CONNECT_NO_ONE);
    return 1;
  }
  if (const auto refused = watched_for_writes(*controller.engine(), "connect")) {
    say(*refused);
    return 2;
  }
  const ConnectQuestion question = question_for(controller, tool_id, project_path);
  if (question.error) {
    say("Connect did not finish: " + *question.error);
    return 1;
  }
  nlohmann::json answer;
  if (question.hooks) {
    say(question.hooks->what());
    const std::string_view asked = question.hooks->absent()
                                       ? "Create this settings file with this hooks block? Type yes to create it: "
                                       : "Add this hooks block? Type yes to add it: ";
    if (!ask_yes(asked, std::cin)) {
      say(HOOKS_DECLINED);
      return 1;
    }
    answer = controller.connect_tool(tool_id, project_path, true, question.hooks->seen_sha256());
  } else {
    if (!ask_yes("Connect " + question.name + " and record its guard as yours? Type yes to connect: ", std::cin)) {
      say(CONNECT_DECLINED);
      return 1;
    }
    answer = controller.connect_tool(tool_id, project_path, false, nullptr);
  }
  if (!answer.value("ok", false)) {
    say(answer.value("error", std::string("Connect did not finish")));
    return 1;
  }
  for (const auto& line : answer["lines"]) say(line.get<std::string>());
  return 0;
}

}  // namespace desktop
