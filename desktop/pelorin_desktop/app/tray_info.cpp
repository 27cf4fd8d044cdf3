/*
 * Collects what the tray shows from the controller: a count, the time of the last check, the
 * backup line and the presence words. tray_info fills these in with the waiting count alone, and
 * tray_shown adds the guard's count on top. TrayCount keeps its last count for up to a minute,
 * guarded by its lock, so that repeated calls under an unchanged light need not read again. A part
 * that cannot be read becomes an empty text or a zero.
 */
#include "desktop/pelorin_desktop/app/tray_info.h"

#include <cmath>
#include <set>
#include <string_view>
#include <utility>

#include "desktop/pelorin_desktop/backup/backup_line.h"
#include "desktop/pelorin_desktop/backup/make_backup.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/words/ring_words.h"
#include "desktop/pelorin_desktop/words/toast_words.h"

namespace desktop {
namespace {

// guard_count searches a status reason for parts joined this way, so the text must match the
// separator used in the reason.
constexpr std::string_view PART_JOIN = "; ";

bool starts(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += PART_JOIN;
    out += part;
  }
  return out;
}

std::string backup_line_of(Controller& controller) {
  Engine* engine = controller.engine();
  if (engine == nullptr) return "";
  try {
    return backup::line(backup::standing(*engine), controller.board().now()).second;
  } catch (...) {
    caught_expected();
    return "";
  }
}

}  // namespace

bool waiting_may_show(const Status& status) {
  switch (status.state()) {
    case State::GREEN:
      return false;
    case State::AMBER:
      // An amber with any other reason shows no waiting count, and nothing is read for it.
      return starts(status.reason(), COULD_NOT_CHECK) || starts(status.reason(), EXPIRED) ||
             starts(status.reason(), "could not seal: ");
    case State::RED:
    case State::GREY:
      return true;
  }
  return true;
}

int TrayCount::count(Controller& controller) {
  const SteadySeconds& monotonic = controller.monotonic() ? controller.monotonic() : system_monotonic();
  return count(controller.board().status(), monotonic(), [&controller]() -> std::optional<int> {
    // No engine gives no count at all, which the caller shows as 0 but does not keep.
    if (controller.engine() == nullptr) return std::nullopt;
    return controller.waiting_count();
  });
}

int TrayCount::count(const Status& status, double monotonic_seconds, const std::function<std::optional<int>()>& read) {
  if (!waiting_may_show(status)) return 0;
  // The key changes with the state, the line or the whole minute: 61 and 119 seconds both fall in
  // minute 1 and share a count, while 120 starts minute 2 and is read anew.
  Key key{status.state(), status.line(), static_cast<long long>(std::floor(monotonic_seconds / 60))};
  const bool red = status.state() == State::RED;
  {
    // The lock covers only the kept fields and is let go before the read, so a slow read does not
    // block other callers, though two of them may then count at once.
    std::lock_guard hold(lock_);
    if (!red && key_ == key) return kept_;
    // A red light gets here on each call, so its count is always fresh; clearing the key also
    // drops the count kept from before.
    key_.reset();
  }
  std::optional<int> counted;
  try {
    counted = read();
  } catch (...) {
    caught_expected();
    // Under a light that is not red, this zero is kept like a real count until the key changes.
    counted = 0;
  }
  if (!counted) return 0;
  if (!red) {
    std::lock_guard hold(lock_);
    key_ = std::move(key);
    kept_ = *counted;
  }
  return *counted;
}

int guard_count(Controller& controller) { return guard_count(controller.board().status(), controller.guard_view()); }

int guard_count(const Status& status, const std::optional<connecting::GuardView>& view) {
  if (status.state() != State::RED) return 0;
  const std::string& reason = status.reason();
  if (view) {
    const std::string red = joined(view->red);
    // The guard's text must be the whole reason or follow a separator at its end: for "a; b" the
    // reason "x; a; b" matches and "xa; b" does not.
    if (!red.empty() && (reason == red || reason.ends_with(std::string(PART_JOIN) + red))) {
      std::set<std::pair<std::string, std::string>> pairs;
      for (const guard::Finding& finding : view->findings) pairs.emplace(finding.tool, finding.file);
      // Findings with the same tool and file count once: three findings over two such pairs, plus
      // one problem, give 3.
      return std::max<int>(1, static_cast<int>(pairs.size() + view->problems.size()));
    }
  }
  // Without a matching view the number is unknown, so guard words in the reason count as one.
  return words::guard_parts(reason).empty() ? 0 : 1;
}

std::string presence_words(Controller& controller) {
  try {
    const Status status = controller.board().status();
    bool witness = false;
    std::optional<TimePoint> pinned;
    if (controller.engine() != nullptr) {
      witness = controller.pinning_set_up();
      // The pin time is asked for only when pinning is set up.
      if (witness) pinned = controller.pinned_at();
    }
    return words::presence(status, witness, pinned, controller.board().now(), controller.witness_listed());
  } catch (...) {
    caught_expected();
    return "";
  }
}

tray::TrayInfo tray_info(Controller& controller, TrayCount& kept) {
  tray::TrayInfo info;
  info.count = kept.count(controller);
  info.checked = controller.checked_at();
  info.backup_line = backup_line_of(controller);
  info.here = presence_words(controller);
  return info;
}

tray::TrayInfo tray_shown(Controller& controller, TrayCount& kept) {
  tray::TrayInfo info = tray_info(controller, kept);
  try {
    info.count += guard_count(controller);
  } catch (...) {
    caught_expected();
    // The waiting count may already be above zero, so a red is raised to at least 1 rather than
    // added to.
    if (controller.board().status().state() == State::RED) info.count = std::max(info.count, 1);
  }
  return info;
}

}  // namespace desktop
