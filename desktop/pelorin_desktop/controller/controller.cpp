#include "desktop/pelorin_desktop/controller/controller.h"

#include <algorithm>
#include <set>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/always_held.h"
#include "desktop/pelorin_desktop/engine/verdict_lists.h"

namespace desktop {
namespace {

std::string failure_text(const std::exception& failure) {
  const std::string text = failure.what();
  return text.empty() ? std::string("a failure") : text;
}

}  // namespace

Controller::Controller(ControllerInputs inputs)
    : clock_(inputs.clock ? *inputs.clock : system_clock()),
      monotonic_(inputs.monotonic ? inputs.monotonic : system_monotonic()),
      seal_pass_(std::move(inputs.seal_pass)),
      folder_status_(not_checked()),
      board_(std::nullopt, BoardClocks{.wall = &clock_, .monotonic = monotonic_}) {
  const bool given = inputs.root.has_value();
  if (given) {
    root_ = std::move(inputs.root);
  } else {
    try {
      root_ = engine_dir(inputs.source);
    } catch (const std::exception& e) {
      root_error_ = failure_text(e);
    }
  }
  if (inputs.home) {
    home_ = std::move(inputs.home);
  } else if (!given) {
    try {
      home_ = home_dir(inputs.source);
    } catch (const std::exception& e) {
      home_error_ = failure_text(e);
    }
  }
}

PathSet Controller::hold() const { return root_ ? always_held(*root_) : PathSet{}; }

Status Controller::folder_status() const {
  const std::lock_guard guard(state_lock_);
  return folder_status_;
}

std::optional<TimePoint> Controller::checked_at() const {
  const std::lock_guard guard(state_lock_);
  return checked_at_;
}

Status Controller::check(FullChoice full) {
  try {
    return check_folder(full);
  } catch (const std::exception& e) {
    return Status::amber(could_not_check(failure_text(e)));
  }
}

Status Controller::check_folder(const FullChoice& full) {
  if (!root_) return Status::amber("could not find the engine folder: " + root_error_);
  {
    const std::lock_guard guard(state_lock_);
    checked_at_ = clock_.now();
  }
  std::vector<std::string> unsealed;
  const EngineStatusArgs args{
      .watching = watching(), .hold = hold(), .full = full, .unsealed = &unsealed, .clock = &clock_};
  Status found = judge([&]() -> std::optional<Status> { return engine_status(*root_, args); });
  found = bound_unsealed(found, unsealed);
  const std::lock_guard guard(state_lock_);
  folder_status_ = found;
  return found;
}

Status Controller::bound_unsealed(const Status& found, const std::vector<std::string>& given) {
  const double mono_now = monotonic_();
  const TimePoint wall_now = clock_.now();
  if (found.state() == State::AMBER && found.reason().starts_with(COULD_NOT_CHECK)) return found;
  if (found.state() != State::AMBER || !found.reason().starts_with(UNSEALED)) {
    // A red for something else keeps the sightings of the files still changed; anything else
    // forgets them.
    if (found.state() == State::RED && !other_process) {
      std::erase_if(unsealed_, [&](const auto& entry) {
        return std::find(given.begin(), given.end(), entry.first) == given.end();
      });
    } else {
      unsealed_.clear();
    }
    return found;
  }
  std::vector<std::string> paths;
  for (const std::string& path : given) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  std::erase_if(unsealed_,
                [&](const auto& entry) { return std::find(paths.begin(), paths.end(), entry.first) == paths.end(); });
  std::vector<std::string> late;
  double oldest = 0;
  for (const std::string& path : paths) {
    const auto [at, fresh] =
        unsealed_.try_emplace(path, mono_now, std::chrono::time_point_cast<std::chrono::seconds>(wall_now));
    (void)fresh;
    const double wall_age = std::chrono::duration<double>(wall_now - at->second.second).count();
    const double age = std::max(mono_now - at->second.first, wall_age);
    if (age > UNSEALED_LIMIT_SECONDS) {
      late.push_back(path);
      oldest = std::max(oldest, age);
    }
  }
  if (late.empty()) return found;
  return Status::red(std::string(UNSEALED_TOO_LONG) + verdict::shown_paths(late) + " (for " +
                     std::to_string(static_cast<long long>(oldest / 60)) + " minutes)");
}

Status Controller::refresh() {
  const std::lock_guard guard(lock_);
  if (seal_pass_ && root_) {
    try {
      seal_pass_(*this);
    } catch (const std::exception&) {
      // The check that follows judges what the pass left.
    }
  }
  return board_.set(check());
}

}  // namespace desktop
