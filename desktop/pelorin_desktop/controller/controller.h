#pragma once
// The desktop program's one state object for one engine folder: where the engine and home
// folders are, the status board, the app lock under which every seal pass and every check
// that sets the board runs, and the light's judgement. This first form judges the engine
// folder's own verdict; the connection, the guard and the program's own files join it later.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine_status.h"
#include "desktop/pelorin_desktop/layout/person_folders.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/status/status_board.h"

namespace desktop {

inline constexpr std::string_view UNSEALED_TOO_LONG = "changed and not sealed in time: ";
inline constexpr double UNSEALED_LIMIT_SECONDS = 300.0;
inline constexpr double GREEN_LASTS = 180.0;

class Controller;

// One seal pass over the controller's engine folder, run under the app lock. The seal pass
// itself lives with the watcher; a controller made without one seals nothing.
using SealPassFn = std::function<void(Controller& controller)>;

struct ControllerInputs {
  // The engine folder; none: the system's, from the folder source.
  std::optional<std::filesystem::path> root{};
  // The home folder; none: the system's, only when no engine folder was given.
  std::optional<std::filesystem::path> home{};
  // Where the system's folders come from (HOME as the program's entry read it).
  FolderSource source{};
  // The clock the light reads; nullptr: the system's.
  const Clock* clock = nullptr;
  // The monotonic clock unsealed changes are timed on; empty: the system's.
  SteadySeconds monotonic{};
  SealPassFn seal_pass{};
};

class Controller {
 public:
  explicit Controller(ControllerInputs inputs = {});
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // The engine folder, or none with why it could not be found.
  const std::optional<std::filesystem::path>& root() const { return root_; }
  const std::string& root_error() const { return root_error_; }
  const std::optional<std::filesystem::path>& home() const { return home_; }
  const std::string& home_error() const { return home_error_; }
  const Clock& clock() const { return clock_; }

  // Another process (the window or the terminal watcher) watches this folder.
  bool watched_elsewhere = false;
  // This run is a command beside the watcher.
  bool other_process = false;
  // A watcher runs that seals a changed file within seconds.
  bool watching() const { return watched_elsewhere || watching_here_; }
  void set_watching_here(bool running) { watching_here_ = running; }

  // The files whose change waits for the person: the always-held files.
  PathSet hold() const;

  // The light's judgement; seals nothing and sets no board. full is the watcher minute's slice
  // of files to read in full; without it every byte is read.
  Status check(FullChoice full = {});
  // The engine folder's own judgement from the last check.
  Status folder_status() const;
  // When the last check began, if one did.
  std::optional<TimePoint> checked_at() const;

  // Under the app lock: the seal pass, then the full check, put on the board and answered.
  Status refresh();

  StatusBoard& board() { return board_; }
  // The app lock: every seal pass, every check that sets the board and every action.
  std::mutex& app_lock() { return lock_; }

 private:
  Status check_folder(const FullChoice& full);
  Status bound_unsealed(const Status& found, const std::vector<std::string>& paths);

  const Clock& clock_;
  SteadySeconds monotonic_;
  std::optional<std::filesystem::path> root_;
  std::string root_error_;
  std::optional<std::filesystem::path> home_;
  std::string home_error_ = "no home folder was given";
  SealPassFn seal_pass_;
  bool watching_here_ = false;
  mutable std::mutex state_lock_;
  Status folder_status_;
  std::optional<TimePoint> checked_at_;
  // The first sighting of each changed, unsealed file: monotonic seconds and the wall time.
  std::map<std::string, std::pair<double, TimePoint>, std::less<>> unsealed_;
  std::mutex lock_;
  StatusBoard board_;
};

}  // namespace desktop
