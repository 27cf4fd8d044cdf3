// The checks that connect an agent tool in a temporary home folder: Connect and Disconnect, and
// the person's page actions over a connected folder.
#include <fstream>

#include "desktop/pelorin_desktop/agent_tools/agent_tools.h"
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/hook_commands.h"
#include "desktop/pelorin_desktop/agent_tools/pointer_block.h"
#include "desktop/pelorin_desktop/connecting/connect_tool.h"
#include "desktop/pelorin_desktop/connecting/connection_state.h"
#include "desktop/pelorin_desktop/connecting/disconnect_tool.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/self_test/self_checks_inside.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"

namespace desktop::self_testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view CLAUDE_CODE = "claude_code";
// Looked for as exact text, so a change of case or wording in the page must be made here too.
constexpr std::string_view PAGE_WORDS[] = {"Timeline",  "Memory",        "Rules",        "Proof",
                                           "I Approve", "No facts yet.", "No rules yet."};

// Uses the hook commands from the settings when given, else builds them for the running program.
// The yes to the hooks block is left unset, so a first connect can still ask for it.
connecting::ConnectArgs connect_args(const SelfTestSettings& settings, const fs::path& home) {
  connecting::ConnectArgs args;
  args.commands = settings.hooks ? *settings.hooks : connecting::hook_lines(connect::running_program());
  args.setting.home = home;
  return args;
}

// Connects Claude Code in home with the person's yes to the block the question showed.
void connect_with_yes(Engine& engine, const SelfTestSettings& settings, const fs::path& home) {
  const connect::Tool tool = connect::find_tool(std::string(CLAUDE_CODE), home, std::nullopt);
  connecting::ConnectArgs args = connect_args(settings, home);
  try {
    connecting::connect(engine, tool, args);
    return;
  } catch (const connect::HooksKeyNeeded& asked) {
    // The yes goes back together with the hash the question carried, which ties it to the block
    // that was shown.
    args.allow_hooks_key = true;
    args.hooks_key_seen = asked.seen_sha256();
  }
  // Stands outside the try, so a second question is not answered but ends the check.
  connecting::connect(engine, tool, args);
}

}  // namespace

// Goes through one whole connection in order: the question, proof that nothing was written before
// the yes, the yes, the written block, and a disconnect that must leave the home as it was.
std::string check_connect(const SelfTestSettings& settings) {
  const ScratchFolder scratch(settings.temp);
  ScratchEngine engine(scratch.path() / "Pelorin");
  set_up(engine);
  const fs::path home = scratch.path() / "home";
  const fs::path instructions = home / ".claude/CLAUDE.md";
  const fs::path settings_file = home / ".claude/settings.json";
  const std::string own = "# my own instructions\n";
  // Only the instructions are written. The settings file stays missing, so connect has to ask
  // before making it and disconnect has to remove it again.
  write_text(instructions, own);
  const connect::Tool tool = connect::find_tool(std::string(CLAUDE_CODE), home, std::nullopt);
  connecting::ConnectArgs args = connect_args(settings, home);
  std::optional<std::string> seen;
  bool absent = false;
  try {
    connecting::connect(engine, tool, args);
  } catch (const connect::HooksKeyNeeded& asked) {
    seen = asked.seen_sha256();
    absent = asked.absent();
  }
  expect(seen.has_value(), "connect made a settings file holding a hooks block without asking");
  // The question itself must say that the file is absent, and neither file may have been touched
  // by the refused attempt.
  expect(absent && !fs::exists(settings_file) && read_text(instructions) == own, "connect wrote before the yes");

  args.allow_hooks_key = true;
  args.hooks_key_seen = seen;
  connecting::connect(engine, tool, args);
  const std::string connected = read_text(instructions);
  // The person's own text must still come first, and the end marker shows that the block was
  // written to its close.
  expect(connected.starts_with(own) && connected.find(connect::END) != std::string::npos,
         "connect did not write the block");
  const connecting::ConnectionState state = connecting::connection_state(engine, home);
  expect(state.problems.empty() && std::find(state.names.begin(), state.names.end(), tool.name) != state.names.end(),
         "the connection does not show");

  connecting::disconnect(engine, std::string(CLAUDE_CODE), {.home = home});
  // Compares the whole text, so even a leftover blank line fails.
  expect(read_text(instructions) == own, "disconnect did not restore the file");
  expect(!fs::exists(settings_file), "disconnect left a settings file it made");
  return std::string(CONNECT_LINE);
}

std::string check_pages(const SelfTestSettings& settings) {
  const std::string page = page_text(settings);
  for (const std::string_view words : PAGE_WORDS) {
    expect(page.find(words) != std::string::npos, "the page is missing '" + std::string(words) + "'");
  }
  const ScratchFolder scratch(settings.temp);
  const fs::path home = scratch.path() / "home";
  fs::create_directories(home / ".claude");
  ScratchEngine engine(scratch.path() / "Pelorin");
  set_up(engine, scratch.path() / "backup", home);
  connect_with_yes(engine, settings, home);
  // Sealed before the edit below, so that the edit to RESUME.md is what the controller finds
  // changed.
  seal_changes(engine);
  write_text(engine.root() / "RESUME.md", "changed while the app was closed\n");
  {
    // Kept in its own block so that it is gone before page_actions makes another controller over
    // the same folder.
    Controller controller({.engine = {&engine, ""}, .home = home});
    const Status changed = controller.refresh();
    expect(changed.state() == State::RED && changed.reason().starts_with("changed, and you have not approved it"),
           changed.line());
  }
  // Thrown only here, so a build without the page actions has still checked the page's words and
  // the red light.
  if (!settings.page_actions) throw LibraryMissing("I Approve and the page actions are not part of this build");
  settings.page_actions(engine.root(), home);
  return std::string(PAGES_LINE);
}

}  // namespace desktop::self_testing
