// The Home page's bridge operations: the light and its card, the first paint, Pin now, the
// ring of agent checks, the theme, the Wake page and the makers' two pages.
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/lifecycle/wake_info.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/theme/theme_choice.h"
#include "desktop/pelorin_desktop/window/api_pages.h"
#include "desktop/pelorin_desktop/window/system_open.h"

namespace desktop::window {
namespace {

constexpr const char* RETRY_THREAD = "pelorin-first-paint-retry";

Answer ok_true() {
  Answer answer;
  answer["ok"] = true;
  return answer;
}

// Fresh unless the page passed exactly false.
Answer status(Api& api, const Args& args) { return api.controller().status_info(args.at(0, true) != false); }

Answer page_ready(Api& api, const Args&) {
  if (const FirstPaintHooks hooks = api.first_paint(); hooks.ready) hooks.ready();
  return ok_true();
}

// Answers at once: the retry reloads the page, which waits for nothing from this call.
Answer page_retry(Api& api, const Args&) {
  if (FirstPaintHooks hooks = api.first_paint(); hooks.retry) api.start_thread(RETRY_THREAD, std::move(hooks.retry));
  return ok_true();
}

Answer pin_now(Api& api, const Args&) { return api.controller().pin_now(); }

Answer resume(Api& api, const Args&) {
  api.controller().resume();
  return api.controller().status_info(true);
}

Answer agent_checks(Api& api, const Args&) { return api.controller().agent_checks(); }

Answer theme(Api& api, const Args&) {
  Answer answer;
  answer["choice"] = read_choice(api.controller().engine());
  return answer;
}

Answer set_theme(Api& api, const Args& args) {
  const nlohmann::json choice = args.at(0);
  if (!choice.is_string()) return refusal("The theme was not saved: the theme is one of light, dark, auto");
  try {
    const std::string kept = save_choice(api.controller().engine(), choice.get<std::string>());
    Answer answer = ok_true();
    answer["choice"] = kept;
    return answer;
  } catch (...) {
    return refusal("The theme was not saved: " + std::string(caught_expected().what()));
  }
}

// The Wake page never fails as a call: a page that cannot be built is a grey record saying why.
Answer wake(Api& api, const Args&) {
  Controller& controller = api.controller();
  try {
    const Check check = [&controller]() -> std::optional<Status> { return controller.check(); };
    return lifecycle::wake_info(controller.engine(), check, controller.clock().now(), api.settings().wake_sources)
        .as_json();
  } catch (const std::exception& e) {
    // Any failure at all, a fault of ours included: the page always gets a record to show.
    const std::string line = "Grey: could not build the Wake page: " + kind_name(typeid(e)) + ": " + e.what();
    Answer answer;
    answer["status"] = {{"state", "grey"}, {"line", line}, {"age", "just now"}};
    answer["heartbeat"] = {{"found", false}, {"text", ""}, {"age", ""}};
    answer["resume"] = {{"found", false}, {"text", ""}};
    answer["health"] =
        Answer::array({Answer{{"key", "page"}, {"line", line}, {"since", ""}, {"age", ""}, {"choice", false}}});
    return answer;
  }
}

// The makers' page at the site this build names; the page has no say in the address.
Answer open_site_page(Api& api, std::string_view page) {
  try {
    const std::string& site = api.settings().site_address;
    if (site.empty()) refuse("this build names no site");
    const std::string address = site + std::string(page);
    const bool took = api.settings().open_address ? api.settings().open_address(address) : open_address(address);
    Answer answer;
    answer["ok"] = took;
    return answer;
  } catch (...) {
    return refusal("The browser did not open (" + kind_name(typeid(caught_expected())) + ").");
  }
}

Answer open_license(Api& api, const Args&) { return open_site_page(api, "/license"); }
Answer open_contact(Api& api, const Args&) { return open_site_page(api, "/contact"); }

}  // namespace

void add_home_operations(OperationTable& table) {
  table.add("status", status);
  table.add("page_ready", page_ready);
  table.add("page_retry", page_retry);
  table.add("pin_now", pin_now);
  table.add("resume", resume);
  table.add("agent_checks", agent_checks);
  table.add("theme", theme);
  table.add("set_theme", set_theme);
  table.add("wake", wake);
  table.add("open_license", open_license);
  table.add("open_contact", open_contact);
}

}  // namespace desktop::window
