// The light's look at the installed program's own files.
#include <chrono>
#include <system_error>

#include "desktop/pelorin_desktop/checks/ring_card.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/install_check/file_list.h"
#include "desktop/pelorin_desktop/install_check/own_files_verify.h"
#include "desktop/pelorin_desktop/verdict/engine_status.h"

namespace desktop {
namespace {

// The no-session-start nudge alone: it counts as green, so it never hides a stronger amber.
bool only_no_wake(const Status& status) {
  const std::string start = std::string(LOCAL_OK) + "; " + std::string(NO_WAKE) + " (";
  return status.state() == State::AMBER && status.reason().starts_with(start);
}

}  // namespace

Status Controller::with_own_files(const Status& found) {
  // While paused the light is the pause's grey, and the program folder is not hashed.
  if (!install_ || paused()) return found;
  if (install_->from_source) {
    if (found.state() != State::GREEN) return found;
    return Status::green(found.reason() + "; " + std::string(own_files::FROM_SOURCE));
  }
  const Status verdict = own_files_verdict();
  if (verdict.state() == State::RED) {
    if (found.state() == State::RED) return Status::red(found.reason() + "; " + verdict.reason());
    return verdict;
  }
  if (verdict.state() != State::GREEN && (found.state() == State::GREEN || only_no_wake(found))) return verdict;
  return found;
}

// The full check runs at the first check, when the last verdict was not green, when the quick
// key cannot be taken or moved, and once the kept green is 30 minutes away from now either way;
// otherwise the kept green stands.
Status Controller::own_files_verdict() {
  const std::filesystem::path& folder = install_->folder;
  std::optional<own_files::QuickKey> key;
  try {
    key = own_files::quick_key(folder);
  } catch (const std::system_error&) {
    key.reset();
  }
  const TimePoint now = clock_.now();
  {
    const std::lock_guard guard(state_lock_);
    if (own_ && own_->verdict.state() == State::GREEN && key && own_->key == key &&
        std::chrono::abs(std::chrono::duration<double>(now - own_->at)).count() < OWN_FILES_EVERY_SECONDS) {
      return own_->verdict;
    }
  }
  const Status verdict =
      judge([&]() -> std::optional<Status> { return own_verify_ ? own_verify_(folder) : own_files::verify(folder); });
  const std::lock_guard guard(state_lock_);
  own_ = OwnVerdict{verdict, now, std::move(key)};
  return verdict;
}

}  // namespace desktop
