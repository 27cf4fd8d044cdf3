// The frames the person's page actions run in: a writing action under the app lock, answered
// with its refusal's sentence or with the light after it; and a page read, answered after the
// record's verdict, with the read itself run unlocked.
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"

namespace desktop {
namespace {

constexpr std::string_view NO_READ = "could not read the engine folder: ";

}  // namespace

std::string message_or_kind(const std::exception& failure) {
  const std::string text = failure.what();
  return text.empty() ? kind_name(typeid(failure)) : text;
}

Controller::Answer Controller::act(const Action& action) {
  if (!engine_) return {{"ok", false}, {"error", std::string(NO_ENGINE_FOLDER) + root_error_}};
  Answer fields;
  try {
    const std::lock_guard guard(lock_);
    fields = action(*engine_);
  } catch (...) {
    return {{"ok", false}, {"error", message_or_kind(caught_expected())}};
  }
  Answer answer{{"ok", true}};
  if (fields.is_object()) {
    for (const auto& [key, value] : fields.items()) answer[key] = value;
  }
  answer["status"] = status_info();
  return answer;
}

Status Controller::verdict() {
  {
    const std::lock_guard guard(lock_);
    if (watched_here()) return board_.status();
  }
  try {
    const std::lock_guard guard(lock_);
    return check();
  } catch (...) {
    // A check that cannot run is never a green.
    return Status::amber(could_not_check(message_or_kind(caught_expected())));
  }
}

Controller::Answer Controller::read_view(const Action& view) {
  const Status found = verdict();
  Answer answer{{"record", {{"state", state_value(found.state())}, {"line", found.line()}}}};
  if (!engine_) {
    answer["ok"] = false;
    answer["error"] = std::string(NO_ENGINE_FOLDER) + root_error_;
    return answer;
  }
  Answer fields;
  try {
    fields = view(*engine_);
  } catch (...) {
    answer["ok"] = false;
    answer["error"] = std::string(NO_READ) + message_or_kind(caught_expected());
    return answer;
  }
  // A view may answer its own refusal (ok false with why); the verdict always comes from the
  // frame.
  answer["ok"] = fields.is_object() && fields.contains("ok") ? fields["ok"] : Answer(true);
  if (fields.is_object()) {
    for (const auto& [key, value] : fields.items()) {
      if (key != "record" && key != "ok") answer[key] = value;
    }
  }
  return answer;
}

}  // namespace desktop
