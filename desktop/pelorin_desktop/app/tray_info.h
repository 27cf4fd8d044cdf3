#pragma once
// What the tray shows beside the light: the count of changes waiting (kept for a minute while
// the same non-red status repeats, so a stale amber set every 15 seconds reads the folder once
// a minute), the guard's own count, the last check's time, the backup's line and the words
// beside the light.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/tray/tray_rows.h"

namespace desktop {

// Whether a change may wait under this status: never under green, under amber only for the
// reasons of a check that could not run to its end, always under red and grey.
bool waiting_may_show(const Status& status);

// The count of changes waiting, kept with its status and minute. Thread-safe.
class TrayCount {
 public:
  // For the board's status at the controller's monotonic clock.
  int count(Controller& controller);
  // For status at monotonic seconds; read counts the changes waiting in the engine folder,
  // none when there is no engine folder.
  int count(const Status& status, double monotonic_seconds, const std::function<std::optional<int>()>& read);

 private:
  using Key = std::tuple<State, std::string, long long>;
  std::mutex lock_;
  std::optional<Key> key_;
  int kept_ = 0;
};

// The guard's findings and other problems a red names, for the badge and the See changes row.
int guard_count(Controller& controller);
// The same for a status and the guard's last comparison, when one is kept.
int guard_count(const Status& status, const std::optional<connecting::GuardView>& view);
// The words beside the light for the board's status; a read failure only makes them say less.
std::string presence_words(Controller& controller);
// The count waiting, the last check's time, the backup's line and the words beside the light.
tray::TrayInfo tray_info(Controller& controller, TrayCount& kept);
// tray_info with the guard's count added; a red whose guard count cannot be read counts at
// least 1.
tray::TrayInfo tray_shown(Controller& controller, TrayCount& kept);

}  // namespace desktop
