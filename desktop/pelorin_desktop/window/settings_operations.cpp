// The Settings place's own bridge operations: the old-versions card and its one choice, and the
// support report copied to the clipboard, by the system where the program reaches one, else by
// the page. The report's text never comes back in the answer: only how many lines it has.
#include <algorithm>
#include <mutex>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/old_versions/old_versions.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/support/support_report.h"
#include "desktop/pelorin_desktop/window/api_pages.h"

namespace desktop::window {
namespace {

Engine& engine_of(Api& api) {
  Engine* engine = api.controller().engine();
  if (engine == nullptr) refuse("could not find the engine folder: " + api.controller().root_error());
  return *engine;
}

Answer old_versions(Api& api, const Args&) { return old_versions::view(engine_of(api)); }

Answer set_old_versions(Api& api, const Args& args) {
  Engine& engine = engine_of(api);
  const nlohmann::json forever = args.at(0);
  std::string line;
  {
    const std::lock_guard held(api.controller().app_lock());
    try {
      old_versions::save_choice(engine, forever);
    } catch (...) {
      // A value that is not on or off is refused as a sentence; a write that failed says why.
      return refusal("The choice was not saved: " + std::string(caught_expected().what()) +
                     (forever.is_boolean() ? "" : "."));
    }
    line = old_versions::read_choice(&engine).forever == forever.get<bool>()
               ? "Kept."
               : "Kept on this computer. The choice your account carries is the one in force.";
    try {
      old_versions::trim_now(engine);
    } catch (...) {
      line += " Old versions were not trimmed this time: " + std::string(caught_expected().what());
    }
  }
  Answer answer;
  answer["ok"] = true;
  answer["line"] = line;
  const nlohmann::json card = old_versions::view(engine);
  for (const auto& [field, value] : card.items()) answer[field] = value;
  return answer;
}

std::string kind_of(const std::exception& e) { return kind_name(typeid(e)); }

Answer copy_support_report(Api& api, const Args&) {
  std::string report;
  try {
    report = api.controller().support_report();
  } catch (...) {
    return refusal("No report was copied: it could not be made (" + kind_of(caught_expected()) + ").");
  }
  const auto lines = std::count(report.begin(), report.end(), '\n');
  WebWindow* window = api.window();
  try {
    if (support::copy_to_clipboard(report)) {
      Answer answer;
      answer["ok"] = true;
      answer["lines"] = lines;
      return answer;
    }
  } catch (...) {
    const std::exception& e = caught_expected();
    if (window == nullptr) return refusal("No report was copied: the clipboard did not take it (" + kind_of(e) + ").");
  }
  if (window == nullptr) return refusal("No report was copied: the window is not ready.");
  try {
    window->run_script(support::page_copy_script(report));
  } catch (const WindowFailure& e) {
    return refusal("No report was copied: the window could not copy it (" + kind_of(e) + ").");
  }
  Answer answer;
  answer["ok"] = true;
  answer["lines"] = lines;
  answer["by_page"] = true;
  return answer;
}

}  // namespace

void add_settings_operations(OperationTable& table) {
  table.add("old_versions", old_versions);
  table.add("set_old_versions", set_old_versions);
  table.add("copy_support_report", copy_support_report);
}

}  // namespace desktop::window
