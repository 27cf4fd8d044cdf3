// The watcher's turns over the engine folder: the seal pass with the look at the folder when
// watching starts, the few-seconds poll, the minute with its slice read in full, the full
// refresh, the guard's look after each pass, the start and stop of the watcher thread, and the
// held note the running program keeps for the commands beside it.
#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "desktop/pelorin_desktop/backup/backup_note.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/checks/ring_card.h"
#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/guard/guard_trace.h"
#include "desktop/pelorin_desktop/guard/trace_lock.h"
#include "desktop/pelorin_desktop/layout/engine_names.h"
#include "desktop/pelorin_desktop/locks/store_busy.h"
#include "desktop/pelorin_desktop/old_versions/old_versions.h"
#include "desktop/pelorin_desktop/platform/folder_entries.h"
#include "desktop/pelorin_desktop/setup/ensure_spine.h"
#include "desktop/pelorin_desktop/tour/tour_rows.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

std::string turn_failure_text(const std::exception& failure) {
  const std::string text = failure.what();
  return text.empty() ? std::string("a failure") : text;
}

// Every changed engine file and every one that could not be read, less the text check's
// firings log, which is sealed as any engine file whoever wrote it.
PathSet changed_or_unreadable(const Changes& changes) {
  PathSet names;
  for (const ChangedFile& file : changes.changed) names.insert(file.path);
  for (const std::string& path : unreadable(changes.refused)) names.insert(path);
  names.erase(std::string(FIRINGS));
  return names;
}

// Whether the name of rel's sealed copy leads to something that is not a plain file, or cannot
// be looked at: the file could not be compared with its copy, which is not the same as having
// no copy at all (a file new since the last seal).
bool copy_in_the_way(Engine& engine, const std::string& rel) {
  std::error_code ec;
  const std::optional<EntryLook> copy = look_following(sealed_copy(engine, rel), ec);
  return ec || (copy && copy->kind != EntryLook::Kind::plain);
}

// The look at every engine file against its sealed copy, every byte, when watching starts.
// Unsure: every file the compare could not make, whatever stood in its way (a read that failed,
// a pipe, link or second name at the file's own name, a sealed copy that is not a plain file),
// so that nothing there is taken as unchanged until it reads, and it is let go only once it
// reads the same as its copy. Found: every changed file, and every unsure one. The firings log
// is sealed whoever wrote it, so it is in neither.
struct StartLook {
  PathSet found;
  PathSet unsure;
};

StartLook look_at_folder(Engine& engine) {
  const Changes changes = changed_files(engine);
  StartLook look;
  for (const RefusedEntry& entry : changes.refused) look.unsure.insert(entry.path);
  for (const ChangedFile& file : changes.changed) {
    if (copy_in_the_way(engine, file.path)) look.unsure.insert(file.path);
    look.found.insert(file.path);
  }
  look.unsure.erase(std::string(FIRINGS));
  look.found.insert(look.unsure.begin(), look.unsure.end());
  look.found.erase(std::string(FIRINGS));
  return look;
}

// A green, or the no-session-start nudge alone, which counts as green where a failure would
// otherwise be hidden.
bool green_or_nudge(const Status& status) {
  if (status.state() == State::GREEN) return true;
  const std::string nudge = std::string(LOCAL_OK) + "; " + std::string(NO_WAKE) + " (";
  return status.state() == State::AMBER && status.reason().starts_with(nudge);
}

bool quiet_pass(const std::optional<SealPass>& pass, const std::optional<SealPass>& before) {
  return pass && before && pass->sealed.empty() && pass->waiting.empty() && pass->set_aside.empty() &&
         pass->key() == before->key();
}

}  // namespace

void Controller::look_at_start() {
  if (!engine_) return;
  bool done = false;
  bool some_unsure = false;
  {
    const std::lock_guard guard(state_lock_);
    done = found_at_start_.has_value();
    some_unsure = !unsure_at_start_.empty();
  }
  if (done) {
    if (some_unsure) look_again_at_start();
    return;
  }
  // Not set up: the look stays undone, so the first pass after a later setup makes it.
  std::error_code ec;
  if (!fs::exists(engine_->folder().config(), ec)) return;
  StartLook look = look_at_folder(*engine_);
  const std::lock_guard guard(state_lock_);
  found_at_start_ = std::move(look.found);
  unsure_at_start_ = std::move(look.unsure);
}

void Controller::look_again_at_start() {
  const StartLook again = look_at_folder(*engine_);
  const std::lock_guard guard(state_lock_);
  for (auto it = unsure_at_start_.begin(); it != unsure_at_start_.end();) {
    if (again.unsure.contains(*it)) {
      ++it;
      continue;
    }
    // Readable now: let go when it equals its sealed copy; a file that differs stays held.
    if (!again.found.contains(*it)) found_at_start_->erase(*it);
    it = unsure_at_start_.erase(it);
  }
}

PathSet Controller::outside_view(bool reuse) {
  std::optional<SharedNote> note;
  if (watched_elsewhere && note_.trusted) note = note_.trusted(*engine_);
  std::optional<FolderWalk> walk;
  {
    const std::lock_guard guard(state_lock_);
    if (reuse) walk = outside_walk_;
    outside_walk_.reset();
  }
  if (!walk) {
    walk.emplace();
    walk->changes = changed_files(*engine_, {.walked = &walk->walked});
  }
  const PathSet names = changed_or_unreadable(walk->changes);
  PathSet program_held;
  std::map<std::string, TimePoint, std::less<>> pending;
  if (note) {
    program_held = note->held;
    for (const auto& [path, first] : note->pending) {
      if (!program_held.contains(path)) pending.emplace(path, first);
    }
  }
  PathSet unproven;
  for (const std::string& name : names) {
    if (!pending.contains(name) && !program_held.contains(name)) unproven.insert(name);
  }
  PathSet held = std::move(program_held);
  held.insert(unproven.begin(), unproven.end());
  const std::lock_guard guard(state_lock_);
  outside_pending_ = std::move(pending);
  outside_held_ = std::move(held);
  outside_walk_ = std::move(walk);
  return unproven;
}

void Controller::judge_last_look() {
  const std::lock_guard guard(state_lock_);
  judge_last_look_ = outside_walk_.has_value();
}

PathSet Controller::unproven() {
  if (!engine_) throw Error(ErrorKind::system, "could not find the engine folder: " + root_error_);
  return outside_view();
}

void Controller::share() {
  if (!sharing || !engine_ || other_process || !note_.write) return;
  // One share at a time: the turns and the expiry thread's board changes both share.
  const std::lock_guard sharing_now(share_lock_);
  SharedNote note;
  note.pid = note_.pid;
  note.light = board_.status();
  {
    const std::lock_guard guard(state_lock_);
    note.ready = found_at_start_.has_value();
    if (found_at_start_) note.held = *found_at_start_;
    for (const auto& [path, first] : unsealed_) note.pending.emplace(path, first.second);
    if (shared_last_ == note) return;
  }
  try {
    note_.write(*engine_, note);
    const std::lock_guard guard(state_lock_);
    shared_last_ = std::move(note);
  } catch (...) {
    caught_expected();
    // Written again at the next check; meanwhile a command beside the watcher reads an older
    // note or none, which only makes it stricter.
    const std::lock_guard guard(state_lock_);
    shared_last_.reset();
  }
}

std::optional<SealPass> Controller::seal_pass(bool quick, const FullChoice& full) {
  if (!engine_) return std::nullopt;
  // Nothing is ever written into a folder that setup did not make.
  std::error_code ec;
  if (!fs::exists(engine_->folder().config(), ec)) return std::nullopt;
  try {
    if (!read_config(*engine_)) return std::nullopt;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  } catch (const Error& e) {
    if (e.kind() != ErrorKind::refused) throw;
    return std::nullopt;
  }
  const TimePoint now = clock_.now();
  std::optional<std::pair<TimePoint, std::string>> failed;
  {
    const std::lock_guard guard(state_lock_);
    failed = spine_failed_;
  }
  const bool spine_due = !failed || now < failed->first ||
                         std::chrono::duration<double>(now - failed->first).count() >= SPINE_RETRY_SECONDS;
  if (!spine_checked_ && spine_due) {
    // The instruction files are put in place once a run; a failure is tried again later.
    std::optional<std::pair<TimePoint, std::string>> outcome;
    try {
      ensure_spine(*engine_);
      spine_checked_ = true;
    } catch (...) {
      const std::exception& e = caught_expected();
      outcome = std::pair{now, turn_failure_text(e)};
    }
    const std::lock_guard guard(state_lock_);
    spine_failed_ = std::move(outcome);
  }
  look_at_start();
  PassArgs args;
  args.by = "watcher";
  args.hold = hold();
  args.settled = &settled_;
  args.seen = &seen_;
  args.quick = quick;
  args.full = full;
  args.burst = &burst_;
  args.clock = &clock_;
  // The tour's own files taken away are sealed as the tour's removals first, never called red.
  const std::vector<std::string> retired = tour::retire_removed(*engine_);
  SealPass pass = seal_changes(*engine_, args);
  pass.sealed.insert(pass.sealed.begin(), retired.begin(), retired.end());
  return pass;
}

bool Controller::note_guard(guard::Programs programs, double wait) {
  std::optional<std::string> problem;
  bool noted = false;
  try {
    noted = !guard::note_changes(*engine_, guard_, {.writer = "watcher", .programs = programs, .wait = wait}).empty();
  } catch (...) {
    const std::exception& e = caught_expected();
    // It never stops the turn: the check shows a changed guard red either way, and the kept
    // sentence red until a later look succeeds.
    problem = guard::trace_failure(e);
  }
  const std::lock_guard guard(state_lock_);
  trace_problem_ = std::move(problem);
  return noted;
}

PathSet Controller::may_go() const {
  // The first-run tour's own files, whose removal a pass seals rather than calls red.
  if (!engine_) return {};
  try {
    return tour::own_files(*engine_);
  } catch (...) {
    caught_expected();
    return {};
  }
}

void Controller::after_pass(const std::optional<SealPass>& pass) {
  // Nothing follows a pass that did not run or that the store blocked.
  if (!pass || pass->blocked || !engine_) return;
  back_up_if_due(*pass);
  trim_if_due(*pass);
}

void Controller::back_up_if_due(const SealPass& pass) {
  if (!backups) return;
  const TimePoint now = clock_.now();
  try {
    if (backup::due(*engine_, !pass.sealed.empty(), now)) backup::back_up(*engine_, now);
  } catch (...) {
    const std::exception& e = caught_expected();
    // The backup's own line says it; never the light's or the turn's.
    try {
      backup::record_failure(*engine_, now, kind_name(typeid(e)) + ": " + e.what());
    } catch (...) {
      caught_expected();
      // A note that cannot be written leaves the backup's standing to the record.
    }
  }
}

void Controller::trim_if_due(const SealPass& pass) {
  if (pass.sealed.empty()) return;
  const TimePoint now = clock_.now();
  if (!old_versions::trim_due(trimmed_at_, now)) return;
  trimmed_at_ = now;
  try {
    old_versions::trim_now(*engine_, now);
  } catch (...) {
    caught_expected();
    // Tried again at the next pass that seals something, not an hour later.
    trimmed_at_.reset();
  }
}

Status Controller::could_not_seal(const std::exception& failure) {
  return Status::amber(std::string(COULD_NOT_SEAL) + turn_failure_text(failure));
}

Status Controller::refresh_locked(const FullChoice& full, guard::Programs programs) {
  std::optional<std::string> failure;
  try {
    if (seal_pass_) {
      seal_pass_(*this);
      last_pass_.reset();
    } else {
      last_pass_ = seal_pass(!std::holds_alternative<std::monostate>(full), full);
    }
    after_pass(last_pass_);
  } catch (...) {
    const std::exception& e = caught_expected();
    last_pass_.reset();
    failure = turn_failure_text(e);
  }
  if (!last_pass_ || !last_pass_->sealed.empty() || !last_pass_->waiting.empty()) quiet_polls_ = 0;
  if (last_pass_) note_guard(programs, guard::TRACE_LOCK_WAIT);
  const Status found = check(full);
  if (failure && green_or_nudge(found)) return Status::amber(std::string(COULD_NOT_SEAL) + *failure);
  return found;
}

Status Controller::minute() {
  const std::lock_guard guard(lock_);
  const long long turn = minutes_++;
  FullRead slice = full_read_slice(turn);
  // Every program hashed in full on the first minute and every tenth after.
  const guard::Programs programs = turn % FULL_READ_MINUTES == 0 ? guard::Programs::full : guard::Programs::quick;
  return board_.refresh([&]() -> std::optional<Status> { return refresh_locked(FullChoice(&slice), programs); });
}

Status Controller::poll() {
  const std::lock_guard guard(lock_);
  const std::optional<SealPass> before = last_pass_;
  const bool idle = quiet_polls_ >= IDLE_AFTER && last_pass_ && monotonic_() < next_pass_;
  std::optional<SealPass> pass;
  if (idle) {
    pass = last_pass_;
  } else {
    try {
      pass = seal_pass(true, {});
    } catch (...) {
      const std::exception& e = caught_expected();
      last_pass_.reset();
      quiet_polls_ = 0;
      const Status judged = judge([&]() -> std::optional<Status> { return check(); });
      return board_.set(judged.state() == State::RED ? judged : could_not_seal(e));
    }
    next_pass_ = monotonic_() + IDLE_SECONDS;
    last_pass_ = pass;
    quiet_polls_ = quiet_pass(pass, before) ? quiet_polls_ + 1 : 0;
    after_pass(pass);
  }
  if (pass) {
    // The guard's quick look, waiting briefly for the trace lock: a poll must not stall the
    // watcher, and a lock held past the wait is red until a later look gets it.
    const std::optional<std::string> problem_before = trace_problem();
    const bool noted = note_guard(guard::Programs::quick, guard::POLL_LOCK_WAIT);
    const std::optional<std::string> problem = trace_problem();
    if (problem) {
      const Status shown = board_.status();
      if (problem != problem_before || shown.state() != State::RED ||
          shown.reason().find(*problem) == std::string::npos) {
        return board_.refresh([&]() -> std::optional<Status> { return check(); });
      }
    } else if (noted || problem_before) {
      return board_.refresh([&]() -> std::optional<Status> { return check(); });
    }
  }
  if (pass && (!pass->sealed.empty() || !before || pass->key() != before->key())) {
    return board_.refresh([&]() -> std::optional<Status> { return check(); });
  }
  return board_.status();
}

Watcher& Controller::start_watcher(WatcherTimes times) {
  {
    const std::lock_guard guard(lock_);
    try {
      look_at_start();
    } catch (...) {
      caught_expected();
      // The first pass looks again.
    }
    // Every program hashed in full. Nothing is written into a folder setup did not make, the
    // trace lock's file included.
    std::error_code ec;
    if (engine_ && fs::exists(engine_->folder().config(), ec))
      note_guard(guard::Programs::full, guard::TRACE_LOCK_WAIT);
    share();
  }
  watcher_stopped_ = false;
  watcher_minute_ = times.verify_seconds;
  if (watcher_) watcher_->stop();
  watcher_ = std::make_unique<Watcher>([this] { poll(); }, [this] { minute(); }, std::move(times));
  watcher_->start();
  return *watcher_;
}

void Controller::stop_watcher(double wait) {
  watcher_stopped_ = true;
  if (watcher_) watcher_->stop(wait);
}

Status Controller::recheck_stale() {
  const auto [shown, age] = board_.snapshot();
  if (age <= GREEN_LASTS) return shown;
  const Status judged = judge([&]() -> std::optional<Status> { return check(); });
  if (judged.state() == State::RED || (shown.state() == State::AMBER && shown.reason().starts_with(UNSEALED))) {
    return board_.set(judged);
  }
  return shown;
}

}  // namespace desktop
