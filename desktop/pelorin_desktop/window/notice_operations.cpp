// The Settings page's notice choices: the daily all-clear and start at sign-in.
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/install_check/start_at_sign_in.h"
#include "desktop/pelorin_desktop/jobs/all_clear.h"
#include "desktop/pelorin_desktop/window/api_pages.h"

namespace desktop::window {
namespace {

constexpr std::string_view ALL_CLEAR_ON = "Once a day, Pelorin will tell you when all is clear.";
constexpr std::string_view ALL_CLEAR_OFF = "Pelorin will not send a daily all clear.";

// The page's switches pass any value: false, null, zero, empty text and empty lists are off.
bool switched_on(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  // Integers are compared as double too, so -1 and 0.5 are on, while 0 and -0.0 are off.
  if (value.is_number()) return value.get<double>() != 0.0;
  // Text is judged by length alone, so "false" and "0" both count as on.
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return false;
}

// A state that is not known becomes JSON null, so the page can tell it from off.
nlohmann::json maybe(const std::optional<bool>& on) { return on ? nlohmann::json(*on) : nlohmann::json(); }

Answer all_clear(Api& api, const Args&) {
  Answer answer;
  // Read again on each call, so the page gets the stored choice and no copy kept here.
  answer["on"] = allclear::read(api.controller().engine()).on;
  answer["line"] = allclear::SETTING_LINE;
  return answer;
}

Answer set_all_clear(Api& api, const Args& args) {
  try {
    const allclear::Kept kept = allclear::save(api.controller().engine(), switched_on(args.at(0)));
    Answer answer;
    answer["ok"] = true;
    // The answer and its sentence follow what save says it kept, not what the page asked for.
    answer["on"] = kept.on;
    answer["line"] = kept.on ? ALL_CLEAR_ON : ALL_CLEAR_OFF;
    return answer;
  } catch (...) {
    // caught_expected takes the exception being handled, so it has to be called inside this catch
    // block.
    return refusal("The choice was not saved: " + std::string(caught_expected().what()));
  }
}

Answer start_at_sign_in(Api& api, const Args&) {
  Answer answer;
  answer["on"] = maybe(autostart::is_on(api.settings().sign_in));
  return answer;
}

// Unlike set_all_clear, this turns no exception into a refusal: a failure that set_on reports
// comes back in ok with its own line, and on may still be null.
Answer set_start_at_sign_in(Api& api, const Args& args) {
  const autostart::Answer set = autostart::set_on(switched_on(args.at(0)), api.settings().sign_in);
  Answer answer;
  answer["ok"] = set.ok;
  answer["on"] = maybe(set.on);
  answer["line"] = set.line;
  return answer;
}

}  // namespace

void add_notice_operations(OperationTable& table) {
  table.add("all_clear", all_clear);
  table.add("set_all_clear", set_all_clear);
  table.add("start_at_sign_in", start_at_sign_in);
  table.add("set_start_at_sign_in", set_start_at_sign_in);
}

}  // namespace desktop::window
