#include "desktop/pelorin_desktop/controller/controller.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/backup/backup_seam.h"
#include "desktop/pelorin_desktop/checks/ring_card.h"
#include "desktop/pelorin_desktop/connecting/connection_state.h"
#include "desktop/pelorin_desktop/connecting/guard_unreadable.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/trace_lock.h"
#include "desktop/pelorin_desktop/jobs/late_jobs.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/joined_text.h"
#include "desktop/pelorin_desktop/verdict/always_held.h"
#include "desktop/pelorin_desktop/verdict/schedule_problem.h"
#include "desktop/pelorin_desktop/verdict/verdict_lists.h"
#include "seal/platform/file_io.h"

namespace desktop {
namespace {

std::string failure_text(const std::exception& failure) {
  const std::string text = failure.what();
  return text.empty() ? std::string("a failure") : text;
}

std::string joined(const std::vector<std::string>& parts) { return joined_text(parts, "; "); }

}  // namespace

Controller::Controller(ControllerInputs inputs)
    : clock_(inputs.clock ? *inputs.clock : system_clock()),
      monotonic_(inputs.monotonic ? inputs.monotonic : system_monotonic()),
      seal_pass_(std::move(inputs.seal_pass)),
      approval_store_checked_(std::move(inputs.approval_store_checked)),
      note_(std::move(inputs.note)),
      guard_(std::move(inputs.guard)),
      install_(std::move(inputs.install)),
      own_verify_(std::move(inputs.own_verify)),
      window_library_(inputs.window_library),
      burst_(monotonic_),
      folder_status_(not_checked()),
      zone_(inputs.zone ? std::move(inputs.zone) : local_zone()),
      scheduler_(std::move(inputs.scheduler)),
      board_(std::nullopt, BoardClocks{.wall = &clock_, .monotonic = monotonic_}) {
  engine_ = inputs.engine.engine;
  root_error_ = std::move(inputs.engine.why);
  if (note_.pid == 0) note_.pid = seal::process_number();
  if (!note_.trusted) note_.trusted = trusted_held_note;
  if (!note_.write) note_.write = write_held_note;
  // The note carries the light the board shows, so a changed light is shared at once.
  board_.listen([this](const Status&) { share(); });
  home_ = std::move(inputs.home);
  if (!home_ && !inputs.home_error.empty()) home_error_ = std::move(inputs.home_error);
  if (!guard_.home) guard_.home = home_;
  guard_.clock = &clock_;
  documents_ = std::move(inputs.documents);
  documents_error_ = std::move(inputs.documents_error);
  assets_ = std::move(inputs.assets);
  parts_ = std::move(inputs.parts);
}

Controller::~Controller() {
  if (watcher_) watcher_->stop();
}

bool Controller::watching() const { return watched_elsewhere || watching_here_ || (watcher_ && watcher_->running()); }

PathSet Controller::hold() const {
  if (!engine_) return {};
  PathSet held = always_held(*engine_);
  const std::lock_guard guard(state_lock_);
  if (other_process) {
    held.insert(outside_held_.begin(), outside_held_.end());
  } else if (found_at_start_) {
    held.insert(found_at_start_->begin(), found_at_start_->end());
  }
  return held;
}

std::optional<PathSet> Controller::found_at_start() const {
  const std::lock_guard guard(state_lock_);
  return found_at_start_;
}

Status Controller::folder_status() const {
  const std::lock_guard guard(state_lock_);
  return folder_status_;
}

std::optional<TimePoint> Controller::checked_at() const {
  const std::lock_guard guard(state_lock_);
  return checked_at_;
}

std::optional<connecting::GuardView> Controller::guard_view() const {
  const std::lock_guard guard(state_lock_);
  return guard_view_;
}

std::optional<rules::SealedRules> Controller::checked_rules() const {
  const std::lock_guard guard(state_lock_);
  return checked_rules_;
}

std::optional<std::string> Controller::trace_problem() const {
  const std::lock_guard guard(state_lock_);
  return trace_problem_;
}

void Controller::set_store_ahead(std::shared_ptr<StoreCheckAhead> ahead) {
  const std::lock_guard guard(state_lock_);
  store_ahead_ = std::move(ahead);
}

Status Controller::check(FullChoice full) {
  Status found = not_checked();
  try {
    found = check_folder(full);
  } catch (const std::exception& e) {
    // The folder's judgement: any failure, a bug too, is said as could not check with its reason.
    found = Status::amber(could_not_check(failure_text(e)));
  }
  found = with_own_files(found);
  std::optional<std::pair<TimePoint, std::string>> spine_failed;
  {
    const std::lock_guard guard(state_lock_);
    spine_failed = spine_failed_;
  }
  if (spine_failed && found.state() != State::GREEN) {
    const std::string words = std::string(SPINE_FAILED_START) + spine_failed->second + std::string(SPINE_FAILED_END);
    if (found.reason().find(words) == std::string::npos) found = Status(found.state(), found.reason() + "; " + words);
  }
  // A guard trace that could not be written may hide a change: red until a look succeeds,
  // whatever else the light says.
  if (const std::optional<std::string> problem = trace_problem(); problem && engine_) {
    found = guard::trace_problem_status(found, *problem);
  }
  return found;
}

Status Controller::check_folder(const FullChoice& full) {
  {
    const std::lock_guard guard(state_lock_);
    guard_view_.reset();
    checked_rules_.reset();
    read_back_red_ = false;
  }
  if (!engine_) return Status::amber(std::string(NO_ENGINE_FOLDER) + root_error_);
  const TimePoint now = clock_.now();
  std::optional<TimePoint> until;
  {
    const std::lock_guard guard(state_lock_);
    checked_at_ = now;
    if (paused_until_ && now < *paused_until_) until = paused_until_;
  }
  if (until) {
    return Status::grey("the app was paused until " + local_time(*until, false, zone_) +
                        "; press Resume to check again");
  }
  std::optional<rules::SealedRules> rules_read;
  bool reuse = false;
  // The green's expiry thread checks beside the watcher's turns: the check ahead is taken under
  // the state lock, so exactly one check lets go of it.
  std::shared_ptr<StoreCheckAhead> ahead;
  {
    const std::lock_guard guard(state_lock_);
    reuse = std::exchange(judge_last_look_, false);
    ahead = std::move(store_ahead_);
  }
  Status found = judged_folder(full, {}, reuse, ahead.get(), rules_in_check ? &rules_read : nullptr);
  ahead.reset();
  share();
  // A folder check that could not finish still names what it can prove red on its own.
  if (found.state() == State::AMBER && found.reason().starts_with(COULD_NOT_CHECK)) {
    if (std::optional<Status> red = red_anyway()) found = *red;
  }
  {
    const std::lock_guard guard(state_lock_);
    folder_status_ = found;
    checked_rules_ = std::move(rules_read);
  }
  if (found.state() != State::RED || found.reason() != TOURS_OWN_RED) return rest_of_look(found);
  // The tour's practice change is the folder's only red: judge the rest with it left out, so a
  // second red is named beside it rather than hidden.
  const Status without = judged_folder(full, {std::string(PRACTICE)}, other_process, nullptr, nullptr);
  const Status rest = rest_of_look(without);
  if (rest.state() == State::RED || (rest.state() == State::AMBER && rest.reason().starts_with(COULD_NOT_CHECK))) {
    return Status::red(std::string(TOURS_OWN_RED) + "; " + rest.reason());
  }
  return found;
}

// The folder's own verdict, through the fail-closed judge, with its unsealed changes bounded.
Status Controller::judged_folder(const FullChoice& full, const PathSet& ignore, bool reuse, StoreCheckAhead* ahead,
                                 std::optional<rules::SealedRules>* rules_read) {
  std::vector<std::string> unsealed;
  Status found = judge([&]() -> std::optional<Status> {
    // Beside the running program, its held note says what it holds and what it is sealing;
    // the folder's status judges the walk that view just made, or was just given.
    std::optional<FolderWalk> walk;
    if (other_process) {
      outside_view(reuse);
      const std::lock_guard guard(state_lock_);
      walk = outside_walk_;
    }
    EngineStatusArgs args{.watching = watching(),
                          .hold = hold(),
                          .may_go = may_go(),
                          .seen = std::holds_alternative<std::monostate>(full) ? nullptr : &seen_,
                          .full = full,
                          .ignore = ignore,
                          .unsealed = &unsealed,
                          .clock = &clock_,
                          .walk = walk ? &*walk : nullptr,
                          .rules = rules_read,
                          .ahead = ahead};
    // The scheduler is asked only when the folder is otherwise green.
    if (scheduler_) args.schedule = asking_scheduler([this] { return scheduled_names(); });
    return engine_status(*engine_, args);
  });
  return bound_unsealed(found, unsealed);
}

// The guard's red and amber lines, the compare behind them kept for I Approve. A guard that
// cannot be read is red, with no ambers and no view kept.
Controller::GuardLook Controller::look_at_guard() {
  connecting::GuardView view;
  connecting::GuardLines lines;
  try {
    view.trace = guard::trace_seen(*engine_);
    lines = connecting::guard_state(*engine_, guard_, &view);
  } catch (...) {
    const std::exception& e = caught_expected();
    return {Status::red(std::string(GUARD_UNREADABLE) + message_or_kind(e)), {}};
  }
  {
    const std::lock_guard guard(state_lock_);
    guard_view_ = std::move(view);
  }
  GuardLook look;
  if (!lines.red.empty()) look.red = Status::red(joined(lines.red));
  look.ambers = std::move(lines.amber);
  return look;
}

// Over the folder's own status: the guard's red over an amber folder; over a green one the
// connections, the guard, then whether an agent is connected and the on-time test.
Status Controller::rest_of_look(const Status& folder) {
  if (folder.state() != State::AMBER && folder.state() != State::GREEN) return folder;
  // The connections and the guard are judged over one reading of the ledger: its rows are read
  // once here and pinned for them, instead of each of their readings comparing the whole ledger
  // again. Nothing below waits. A reading that fails pins nothing, and each meets the failure
  // itself, as it would.
  std::optional<PinnedRows> one_reading;
  try {
    one_reading.emplace(*engine_, sealed_rows(*engine_));
  } catch (...) {
    caught_expected();
    one_reading.reset();
  }
  if (folder.state() == State::AMBER) {
    if (GuardLook look = look_at_guard(); look.red) return *look.red;
  }
  if (folder.state() != State::GREEN) return folder;
  // The backup's and drill's lines and the witness standing, kept for the on-time test, the
  // witness card and Pin now.
  backup::StatusProblems recovery;
  try {
    recovery = backup::status_problems(*engine_, clock_.now());
  } catch (...) {
    recovery = {{}, {std::string(backup::UNCHECKED) + message_or_kind(caught_expected())}};
  }
  const pins::Standing standing =
      pins::standing(*engine_, clock_, pins::StandingOptions{.ours = pin_inputs.build.ours, .zone = zone_});
  {
    const std::lock_guard guard(state_lock_);
    recovery_red_ = recovery.red;
    recovery_amber_ = recovery.amber;
    standing_ = standing;
  }
  // A disagreement with the witness is red; one that came from reading the witness's record
  // back waits behind the connections, the guard and the backup, and is then the only red.
  std::optional<Status> read_back;
  if (!standing.disagrees.empty()) {
    if (standing.read_back.empty()) return Status::red(standing.disagrees);
    read_back = Status::red(standing.disagrees);
  }
  const auto only_red = [&]() {
    const std::lock_guard guard(state_lock_);
    read_back_red_ = true;
    return *read_back;
  };
  connecting::ConnectionState connections;
  try {
    connections = connecting::connection_state(*engine_, home_);
  } catch (const connecting::GuardUnreadable& e) {
    return Status::red(std::string(GUARD_UNREADABLE) + e.what());
  } catch (const connect::ConnectError& e) {
    return Status::red(std::string(CONNECTION_WRONG) + failure_text(e));
  } catch (const std::system_error& e) {
    if (read_back) return only_red();
    return Status::amber(could_not_check("the connection record cannot be read: " + failure_text(e)));
  } catch (const Error& e) {
    if (read_back) return only_red();
    return Status::amber(could_not_check("the connection record cannot be read: " + failure_text(e)));
  }
  {
    const std::lock_guard guard(state_lock_);
    connected_names_ = connections.names;
  }
  if (!connections.problems.empty()) return Status::red(joined(connections.problems));
  GuardLook look = look_at_guard();
  if (look.red) return *look.red;
  if (!recovery.red.empty()) return Status::red(joined(recovery.red));
  if (read_back) return only_red();
  if (!look.ambers.empty()) return Status::amber(std::string(LOCAL_OK) + "; " + joined(look.ambers));
  const std::vector<std::string>& names = connections.names;
  if (names.empty()) {
    // Only while the window shows the tour's steps 3 or 4 does the tour stand in for an agent:
    // its guide answers from memory, so nothing on disk can turn this grey green.
    if (tour_ && tour_->holds_connection()) {
      return on_time(Status::green(folder.reason() + "; " + std::string(TOUR_AGENT)));
    }
    return Status::grey(no_agent_line(window_library_) + "; " + folder.reason());
  }
  std::string listed;
  for (const std::string& name : names) {
    if (!listed.empty()) listed += ", ";
    listed += name;
  }
  return on_time(Status::green(folder.reason() + "; connected: " + listed));
}

Status Controller::on_time(const Status& green) {
  if (watcher_ && !watcher_stopped_ && !watcher_->running())
    return Status::amber(std::string(LOCAL_OK) + "; " + std::string(WATCHER_STOPPED));
  std::optional<std::pair<TimePoint, std::string>> spine_failed;
  {
    const std::lock_guard guard(state_lock_);
    spine_failed = spine_failed_;
  }
  if (spine_failed) {
    return Status::amber(std::string(LOCAL_OK) + "; " + std::string(SPINE_FAILED_START) + spine_failed->second +
                         std::string(SPINE_FAILED_END));
  }
  const TimePoint now = clock_.now();
  std::vector<std::string> late = jobs::late_jobs(engine_, now, scheduler_ != nullptr, zone_);
  std::optional<pins::Standing> standing;
  {
    const std::lock_guard guard(state_lock_);
    late.insert(late.end(), recovery_amber_.begin(), recovery_amber_.end());
    standing = standing_;
  }
  if (!late.empty()) return Status::amber(std::string(LOCAL_OK) + "; " + joined(late));
  if (standing && !standing->problem.empty())
    return Status::amber(std::string(LOCAL_OK) + "; " + std::string(PINS_UNCHECKED) + standing->problem);
  if (standing && standing->clock_off != 0) {
    return Status::amber(std::string(LOCAL_OK) + "; " + std::string(CLOCK_OFF_START) +
                         std::to_string(standing->clock_off) + std::string(CLOCK_OFF_END));
  }
  if (const std::optional<TimePoint> since = no_wake_since()) {
    return Status::amber(std::string(LOCAL_OK) + "; " + std::string(NO_WAKE) + " (" + when_text(*since, now, zone_) +
                         ")");
  }
  return green;
}

Status Controller::bound_unsealed(const Status& found, const std::vector<std::string>& given) {
  const double mono_now = monotonic_();
  const TimePoint wall_now = clock_.now();
  if (found.state() == State::AMBER && found.reason().starts_with(COULD_NOT_CHECK)) return found;
  // The expiry thread's recheck judges beside a turn; the sightings are the one thing both write.
  const std::lock_guard guard(state_lock_);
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
  if (other_process) {
    // Beside the running program the first sighting is its watcher's, from the held note.
    for (const std::string& path : paths) {
      const auto noted = outside_pending_.find(path);
      const TimePoint first = noted != outside_pending_.end() ? noted->second : wall_now;
      const double age = std::chrono::duration<double>(wall_now - first).count();
      if (age > UNSEALED_LIMIT_SECONDS) {
        late.push_back(path);
        oldest = std::max(oldest, age);
      }
    }
  }
  for (const std::string& path : other_process ? std::vector<std::string>{} : paths) {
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
  return board_.refresh([&]() -> std::optional<Status> { return refresh_locked({}, guard::Programs::full); });
}

}  // namespace desktop
