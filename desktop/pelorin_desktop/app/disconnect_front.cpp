/*
 * Takes Pelorin's block and hooks out of the connected tools, then out of strays beyond the
 * record, and can save what was said to a report file. disconnect_main checks the words, builds
 * the Controller and, off Windows with an existing engine folder, checks the watch and takes a
 * picture of the files before disconnect_all changes anything; after a success it waits for the
 * sealing. disconnect_all reads the record, asks where it must, and works through the tools before
 * the strays. Both speak through one Said, whose lines become the report.
 */
#include "desktop/pelorin_desktop/app/disconnect_front.h"

#include <iostream>
#include <mutex>
#include <typeinfo>

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/connect_plan.h"
#include "desktop/pelorin_desktop/agent_tools/hook_commands.h"
#include "desktop/pelorin_desktop/app/say.h"
#include "desktop/pelorin_desktop/app/terminal_answer.h"
#include "desktop/pelorin_desktop/app/watched_writes.h"
#include "desktop/pelorin_desktop/connecting/connect_seal.h"
#include "desktop/pelorin_desktop/connecting/disconnect_tool.h"
#include "desktop/pelorin_desktop/connecting/hook_lines.h"
#include "desktop/pelorin_desktop/connecting/strays.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/system.h"
#include "seal/platform/whole_file.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view WRONG_WORDS = "refused: say disconnect --all, or disconnect --all --report FILE";
constexpr std::string_view NOTHING_CONNECTED = "nothing connected; nothing changed";
constexpr std::string_view DISCONNECT_QUESTION =
    "Take the Pelorin block and hooks out of every connected tool? Type yes to disconnect: ";
constexpr std::string_view DISCONNECT_NO_ONE =
    "No one is at this terminal to say yes, so nothing was disconnected. Run pelorin disconnect --all again in a "
    "terminal to answer.";
constexpr std::string_view NOT_DISCONNECTED = "Not disconnected. Nothing was changed.";

// An exception with empty text is named by its dynamic type, so no message ends in a bare colon.
std::string disconnect_reason(const std::exception& e) {
  const std::string text = e.what();
  return text.empty() ? std::string(typeid(e).name()) : text;
}

// The lines said, printed and kept for the report.
struct Said {
  std::vector<std::string> lines;
  void operator()(const std::string& line) {
    say(line);
    lines.push_back(line);
  }
};

// Disconnects every tool of the record, then the strays; the exit code. Off Windows the person
// at the terminal says yes before the first write.
int disconnect_all(Controller& controller, Said& said, bool ask) {
  // The caller must make sure the engine is not null: the test below covers only reading the
  // record, while the later steps dereference the pointer.
  Engine* engine = controller.engine();
  // When the engine's folder does not exist this empty record stays, so no tool is tried and only
  // the strays are handled.
  nlohmann::ordered_json record = nlohmann::ordered_json{{"v", 1}, {"connections", nlohmann::ordered_json::object()}};
  if (engine != nullptr && fs::exists(engine->root())) {
    try {
      record = connecting::read_sealed_record(*engine, controller.home());
    } catch (const Error& e) {
      said("refused: the connection record could not be read, so nothing was changed: " + disconnect_reason(e));
      return 2;
    }
  }
  const std::vector<std::string> own =
      (controller.hook_lines ? *controller.hook_lines : connecting::hook_lines(connect::running_program())).list();
  // Says the refusal itself before giving none, so a caller only has to return 2.
  const auto home = [&]() -> std::optional<fs::path> {
    if (controller.home()) return controller.home();
    said(
        "refused: the home folder could not be found, so it is not known whether an agent tool still starts "
        "Pelorin: " +
        controller.home_error());
    return std::nullopt;
  };
  const auto& connections = record["connections"];
  if (ask) {
    // The question is put only if there is something to write: a recorded connection settles that,
    // otherwise a non-empty plan for the strays does. With neither, no terminal is needed.
    bool writes = !connections.empty();
    if (!writes) {
      const auto found = home();
      if (!found) return 2;
      try {
        writes = !connecting::plan_strays(*found, own).empty();
      } catch (...) {
        const std::exception& e = caught_expected();
        said("could not disconnect Claude Code: " + disconnect_reason(e));
        return 1;
      }
    }
    if (writes) {
      if (!can_ask()) {
        said(std::string(DISCONNECT_NO_ONE));
        return 1;
      }
      if (!ask_yes(DISCONNECT_QUESTION, std::cin)) {
        said(std::string(NOT_DISCONNECTED));
        return 1;
      }
    }
  }
  int code = 0;
  for (const auto& [id, entry] : connections.items()) {
    const std::string name =
        entry.contains("name") && entry["name"].is_string() ? entry["name"].get<std::string>() : id;
    try {
      // The lock is held for one tool at a time and is released before the catch reports a
      // failure.
      const std::lock_guard lock(controller.app_lock());
      const connecting::Report report =
          connecting::disconnect(*engine, id, {.home = controller.home(), .clock = &controller.clock()});
      for (const std::string& line : report.lines) said(line);
    } catch (...) {
      const std::exception& e = caught_expected();
      said("could not disconnect " + name + ": " + disconnect_reason(e));
      // One failure does not stop the loop. If the first of two tools fails, the second is still
      // tried, the result is 1 and the strays are left alone.
      code = 1;
    }
  }
  if (code != 0) return code;
  const auto found = home();
  if (!found) return 2;
  bool taken = false;
  try {
    const std::lock_guard lock(controller.app_lock());
    const connecting::Report report = connecting::take_out_strays(*engine, *found, own, controller.clock());
    for (const std::string& line : report.lines) said(line);
    taken = report.changed;
  } catch (...) {
    const std::exception& e = caught_expected();
    said("could not disconnect Claude Code: " + disconnect_reason(e));
    return 1;
  }
  // Needs both an empty record and no change among the strays; a run that took out just a stray
  // does not say it.
  if (connections.empty() && !taken) said(std::string(NOTHING_CONNECTED));
  return 0;
}

}  // namespace

int disconnect_main(const std::vector<std::string>& words, EntryFolders& folders) {
  std::optional<std::string> report_file;
  // Only these two forms pass, in this order: --report FILE --all is refused, and refused words
  // write no report file.
  if (words.size() == 3 && words[0] == "--all" && words[1] == "--report") {
    report_file = words[2];
  } else if (!(words.size() == 1 && words[0] == "--all")) {
    say(WRONG_WORDS);
    return 2;
  }
  Said said;
  int code = 0;
  try {
    Controller controller(controller_inputs(folders));
    const bool windows = this_system() == System::windows;
    Engine* engine = controller.engine();
    const bool watched = !windows && engine != nullptr && fs::exists(engine->root());
    std::optional<ConnectPicture> before;
    if (watched) {
      if (const auto refused = watched_for_writes(*engine, "disconnect")) {
        said(*refused);
        code = 2;
      } else {
        // wait_until_sealed is given this picture, so it has to be taken before disconnect_all
        // changes files.
        before = connect_files(*engine);
      }
    }
    if (code == 0 && engine == nullptr) {
      // Without an engine folder there is no record; the strays are still looked for.
      said("refused: the disconnect failed: could not find the engine folder: " + controller.root_error());
      code = 2;
    }
    if (code == 0) code = disconnect_all(controller, said, !windows);
    // before is set only when engine is not null. The wait is skipped after a failure; otherwise
    // its result becomes the exit code.
    if (code == 0 && before) code = wait_until_sealed(*engine, *before, [&](const std::string& line) { said(line); });
  } catch (const std::exception& e) {
    // The command's top: any failure, a bug too, is said as its refusal.
    said("refused: the disconnect failed: " + disconnect_reason(e));
    code = 2;
  }
  // The report is written after a refusal or failure too, with the lines said up to then.
  if (report_file) {
    std::string text;
    for (const std::string& line : said.lines) text += line + "\n";
    try {
      seal::write_whole_file(*report_file, text);
    } catch (...) {
      const std::exception& e = caught_expected();
      say("the report could not be written to " + *report_file + ": " + disconnect_reason(e));
      // A report that cannot be written turns only a success into 2; an earlier 1 is kept.
      if (code == 0) code = 2;
    }
  }
  return code;
}

}  // namespace desktop
