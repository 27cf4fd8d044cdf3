// The controller's Connect and Disconnect of one agent tool: each runs under the app lock, so
// no seal pass runs between Connect's writes and its seal of the connection record.
#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/agent_tools/agent_tools.h"
#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/checks/agent_ring.h"
#include "desktop/pelorin_desktop/connecting/connect_tool.h"
#include "desktop/pelorin_desktop/connecting/disconnect_tool.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"

namespace desktop {
namespace {

using Json = nlohmann::json;

std::string reason_of(const std::exception& e) {
  const std::string text = e.what();
  // Without this, an exception with an empty message would leave the error line ending at its
  // colon.
  return text.empty() ? std::string("a failure") : text;
}

Json status_json(const Status& status) { return {{"state", status.word()}, {"reason", status.reason()}}; }

Json lines_json(const std::vector<std::string>& lines) { return Json(lines); }

}  // namespace

// lock_ covers only the try block: it is released before record and check run, and report is
// declared outside so its lines can still be read. Both catch blocks return, so report is set by
// the time it is used.
Json Controller::connect_tool(const Json& tool_id, const std::optional<std::filesystem::path>& project,
                              const Json& add_hooks_key, const Json& seen) {
  // A tool connected anew gets its own day before the light nudges about a session start.
  forget_last_wake();
  // Only JSON true is a yes; null, the text "true" or the number 1 counts as no.
  const bool yes = add_hooks_key.is_boolean() && add_hooks_key.get<bool>();
  std::optional<connecting::Report> report;
  try {
    const std::lock_guard guard(lock_);
    if (!engine_) throw connect::ConnectError("could not find the engine folder: " + root_error_);
    // A yes that names no block is refused before anything is read.
    if (yes && (!seen.is_string() || seen.get<std::string>().empty()))
      throw connect::HooksKeyChanged(std::nullopt, false);
    const connect::Tool tool = connect::find_tool_sent(tool_id, home_, project);
    connecting::ConnectArgs args;
    // A hook_lines member that is set takes the place of the lines built from the running program.
    args.commands = hook_lines ? *hook_lines : connecting::hook_lines(connect::running_program());
    args.allow_hooks_key = yes;
    if (seen.is_string()) args.hooks_key_seen = seen.get<std::string>();
    args.setting = guard_;
    report = connecting::connect(*engine_, tool, args);
  } catch (const connect::HooksKeyNeeded& e) {
    // A question rather than a plain failure, though ok is false: the answer carries the block and
    // its digest, and a second call with add_hooks_key true and that digest as seen passes the
    // test above.
    return {{"ok", false},
            {"needs_hooks_key", true},
            {"error", e.what()},
            {"settings", e.path().string()},
            {"block", Json(e.block())},
            {"seen", e.seen_sha256()},
            {"absent", e.absent()}};
  } catch (...) {
    const std::exception& e = caught_expected();
    return {{"ok", false}, {"error", "Connect did not finish: " + reason_of(e)}};
  }
  record(engine_, hooks::CONNECT);
  // Done a second time to drop any wake kept while the connect ran.
  forget_last_wake();
  return {{"ok", true}, {"lines", lines_json(report->lines)}, {"status", status_json(check())}};
}

Json Controller::disconnect_tool(const Json& tool_id) {
  forget_last_wake();
  std::optional<connecting::Report> report;
  try {
    const std::lock_guard guard(lock_);
    if (!engine_) throw connect::ConnectError("could not find the engine folder: " + root_error_);
    // Gives a plain sentence where get<std::string>() on a non-string would throw the JSON
    // library's type error.
    if (!tool_id.is_string()) throw connect::ConnectError("no tool was named");
    report = connecting::disconnect(*engine_, tool_id.get<std::string>(), {.home = home_, .clock = &clock_});
  } catch (...) {
    const std::exception& e = caught_expected();
    return {{"ok", false}, {"error", "Disconnect did not finish: " + reason_of(e)}};
  }
  // check() runs with lock_ already released, so the status sent back is taken after the
  // disconnect has finished.
  return {{"ok", true}, {"lines", lines_json(report->lines)}, {"status", status_json(check())}};
}

}  // namespace desktop
