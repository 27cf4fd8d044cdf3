// The light's smaller rules beside the judgement: the pause, the scheduler's kept list, the red
// a folder check that could not finish still names, the no-session-start nudge, Home's card of
// the agent's checks and the account's pin key.
#include <algorithm>
#include <system_error>
#include <typeinfo>

#include "desktop/pelorin_desktop/account/account_settings.h"
#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/changes/changed_files.h"
#include "desktop/pelorin_desktop/changes/removed_files.h"
#include "desktop/pelorin_desktop/checks/ring_card.h"
#include "desktop/pelorin_desktop/config/engine_config.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/memory/set_aside.h"
#include "desktop/pelorin_desktop/pack_key/pack_key.h"
#include "desktop/pelorin_desktop/store_check/store_check.h"
#include "desktop/pelorin_desktop/text/joined_text.h"
#include "desktop/pelorin_desktop/verdict/verdict_lists.h"
#include "seal/platform/plain_file.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// Every plain file, not a link, under the engine folder's folder top, as engine-relative
// paths; a folder that cannot be listed adds nothing.
void plain_files_under(const fs::path& root, std::string_view top, PathSet& into) {
  std::error_code ec;
  fs::recursive_directory_iterator walk(root / top, fs::directory_options::none, ec);
  for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    std::error_code kind_ec;
    if (walk->symlink_status(kind_ec).type() != fs::file_type::regular || kind_ec) continue;
    into.insert(walk->path().lexically_relative(root).generic_string());
  }
}

}  // namespace

std::string no_agent_line(bool window_library) {
  if (window_library) {
    return std::string(NO_AGENT) + "; " + std::string(NO_AGENT_WINDOW) + "; " + std::string(NO_AGENT_NOT_GREEN);
  }
  return std::string(NO_AGENT) + "; " + std::string(NO_AGENT_TERMINAL) + "; " +
         std::string(NO_AGENT_NOT_GREEN_TERMINAL);
}

bool Controller::paused() const {
  const TimePoint now = clock_.now();
  const std::lock_guard guard(state_lock_);
  return paused_until_ && now < *paused_until_;
}

Status Controller::pause(double seconds) {
  {
    const TimePoint until =
        clock_.now() + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
    const std::lock_guard guard(state_lock_);
    paused_until_ = until;
  }
  return refresh();
}

void Controller::resume() {
  const std::lock_guard guard(state_lock_);
  paused_until_.reset();
}

std::vector<std::string> Controller::scheduled_names() {
  if (!scheduler_) return {};
  const std::lock_guard guard(listed_lock_);
  const double now = monotonic_();
  if (listed_at_ && now - *listed_at_ <= LISTED_SECONDS) return listed_;
  // A failure raises before anything is kept, so the next call asks again.
  std::vector<std::string> names = scheduler_->list();
  listed_ = names;
  listed_at_ = now;
  return names;
}

void Controller::forget_scheduled_names() {
  const std::lock_guard guard(listed_lock_);
  listed_at_.reset();
  listed_.clear();
}

bool Controller::read_back_red() const {
  const std::lock_guard guard(state_lock_);
  return read_back_red_;
}

std::optional<std::filesystem::path> Controller::account_folder() const {
  if (!engine_) return std::nullopt;
  return account::account_dir_beside(engine_->root());
}

std::optional<std::filesystem::path> Controller::pack_key() {
  if (pin_inputs.pack_key) return engine_ ? pin_inputs.pack_key(*engine_) : std::nullopt;
  const std::optional<std::filesystem::path> folder = account_folder();
  if (!folder) return std::nullopt;
  return pack::usable(folder, account::signed_in(folder));
}

nlohmann::ordered_json Controller::agent_checks() {
  if (!engine_) {
    return {{"ok", false}, {"error", "could not find the memory folder: " + root_error_}};
  }
  try {
    const nlohmann::ordered_json record = connect::read_record(*engine_, home_);
    const bool connected = !connect::connected_names(record).empty();
    std::optional<std::string> agent;
    if (const std::optional<EngineConfig> config = read_config(*engine_)) {
      const std::string name = config->agent();
      if (!name.empty()) agent = name;
    }
    const Card made = card(engine_, connected, clock_.now(), agent, zone_);
    if (!made.ok) return {{"ok", false}, {"error", made.detail}};
    return {{"ok", true},          {"title", made.title}, {"headline", made.headline}, {"detail", made.detail},
            {"lines", made.lines}, {"state", made.state}};
  } catch (...) {
    const std::exception& failure = caught_expected();
    const std::string text = failure.what();
    return {{"ok", false}, {"error", text.empty() ? kind_name(typeid(failure)) : text}};
  }
}

// What the folder proves red even when its full check could not finish: the store against its
// saved head, sealed files taken away, held or memory files that differ from their sealed copy
// or cannot be read, and memory files set aside and not yet seen. Each look that fails is passed
// over; the first red found is the answer.
std::optional<Status> Controller::red_anyway() {
  Engine& engine = *engine_;
  try {
    if (const std::optional<std::string> problem = store_problem(engine)) return Status::red(*problem);
  } catch (...) {
    caught_expected();
  }
  try {
    std::vector<std::string> removed = removed_files(engine);
    const PathSet own = may_go();
    std::erase_if(removed, [&](const std::string& path) { return own.contains(path); });
    if (!removed.empty()) return Status::red(std::string(REMOVED_AFTER_SEAL) + verdict::shown_paths(removed));
  } catch (...) {
    caught_expected();
  }
  PathSet looked = hold();
  plain_files_under(engine.root(), "memory", looked);
  plain_files_under(engine.root(), "quarantine", looked);
  std::vector<std::string> waiting;
  std::vector<std::string> unreadable;
  for (const std::string& path : looked) {
    const fs::path live = engine.root() / path;
    std::error_code ec;
    if (fs::symlink_status(live, ec).type() == fs::file_type::not_found) continue;
    std::string bytes;
    try {
      bytes = seal::read_plain_file(live);
    } catch (...) {
      caught_expected();
      unreadable.push_back(path + " cannot be read");
      continue;
    }
    const fs::path copy = sealed_copy(engine, path);
    if (fs::symlink_status(copy, ec).type() == fs::file_type::not_found) {
      waiting.push_back(path);
      continue;
    }
    try {
      if (seal::read_plain_file(copy) != bytes) waiting.push_back(path);
    } catch (...) {
      caught_expected();
      unreadable.push_back(path + " cannot be read");
    }
  }
  if (!waiting.empty()) return Status::red(std::string(NOT_APPROVED) + ": " + verdict::shown_paths(waiting));
  if (!unreadable.empty()) return Status::red(std::string(CANNOT_BE_SEALED) + joined_text(unreadable, "; "));
  try {
    std::vector<std::string> aside;
    for (const memory::SetAsideFile& file : memory::set_aside(engine)) aside.push_back(file.path);
    if (!aside.empty())
      return Status::red(std::string(NOT_APPROVED) + ": set aside, not yet seen: " + verdict::shown_paths(aside));
  } catch (...) {
    caught_expected();
  }
  return std::nullopt;
}

// Since when a connected agent has started no session, once that is a day or more: a nudge,
// never a check of the record, so any failure gives none. The ring is read when the connected
// tools change and, after that, only once a day has gone by since the connection.
std::optional<TimePoint> Controller::no_wake_since() {
  std::optional<std::vector<std::string>> names;
  std::optional<WakeKnown> known;
  {
    const std::lock_guard guard(state_lock_);
    names = connected_names_;
    known = wake_known_;
  }
  const auto keep = [&](std::optional<WakeKnown> value) {
    const std::lock_guard guard(state_lock_);
    wake_known_ = std::move(value);
  };
  if (!engine_ || !names || names->empty()) {
    keep(std::nullopt);
    return std::nullopt;
  }
  const TimePoint now = clock_.now();
  try {
    if (!known || known->names != *names) {
      known = WakeKnown{*names, connected_since(read_ring(engine_, now)), false};
      keep(known);
    }
    if (!known->connected || known->woke || now - *known->connected < NO_WAKE_AFTER) return std::nullopt;
    const std::optional<TimePoint> since = waiting_since(engine_, now);
    if (!since) {
      known->connected = connected_since(read_ring(engine_, now));
      known->woke = known->connected.has_value();
      keep(known);
      return std::nullopt;
    }
    known->connected = since;
    keep(known);
    if (now - *since >= NO_WAKE_AFTER) return since;
  } catch (...) {
    caught_expected();
  }
  return std::nullopt;
}

}  // namespace desktop
