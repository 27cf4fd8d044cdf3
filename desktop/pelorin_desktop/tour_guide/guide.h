#pragma once
// The first-run tour's guide: which step the window shows, the five steps the page drives, the
// replay from Help, and whether the tour stands in for a connected agent right now. It keeps
// its memory for the run; only tour.json, once the folder is set up, outlives it.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/tour/tour_presence.h"

namespace desktop::tour {

inline constexpr double RECENT_SECONDS = 30.0;
inline constexpr std::string_view NO_ENGINE = "could not find the engine folder";
inline constexpr std::string_view BUILD_AT_2 = "The names come at step 2 of the tour.";
inline constexpr std::string_view PRACTICE_AT_4 = "The practice file comes at step 4 of the tour.";
inline constexpr std::string_view CHANGE_AT_4 = "The practice change comes at step 4 of the tour.";
inline constexpr std::string_view APPROVE_AT_4 = "I Approve on the practice file comes at step 4 of the tour.";
inline constexpr std::string_view FINISH_AT_5 = "Finish comes at step 5 of the tour.";
inline constexpr std::string_view PRACTICE_MISSING =
    "The practice file is missing. Press Change the practice file to make it again.";
inline constexpr std::string_view STILL_WAITING = "The practice change is still waiting. Press I Approve first.";
inline constexpr std::string_view ALREADY_SET_UP = "The memory folder was already set up, so nothing was built again.";
inline constexpr std::string_view NO_BACKUP_YET = "No backup folder is set yet: pick one here or on the Backup page.";
// Start at sign-in where this system has none.
inline constexpr std::string_view START_NOT_BUILT =
    "Starting this app when your computer starts is not available on this system, so nothing was changed.";

// Start at sign-in as Finish sets it: the answer's line and whether it is on (none where it
// could not be set).
struct SignInAnswer {
  std::string line;
  std::optional<bool> on;
};

// What the guide asks of the controller's other parts. Each empty one has the default noted.
struct GuideSeams {
  // The action frame: the action run under the app lock, answered as the window's record (ok
  // with the action's fields and the status, or ok false with the refusal). Empty: the guide's
  // own frame of that shape.
  std::function<nlohmann::json(const std::function<nlohmann::json(Engine&)>& action)> act{};
  // The first run's setup from the window, answered as the window's record. Empty: refused.
  std::function<nlohmann::json(const std::string& person, const std::string& agent, const std::string& backup,
                               const nlohmann::json& acknowledge_wipe)>
      setup_from_window{};
  // Saves the backup folder: the window's record, with folder when it was saved. Empty: refused.
  std::function<nlohmann::json(const std::string& folder)> set_backup{};
  // The suggested backup folder, or the empty text. Empty: the empty text.
  std::function<std::string()> suggested_backup{};
  // The tour's I Approve as the controller answers it. Empty: the frame over approve_practice.
  std::function<nlohmann::json()> approve{};
  // The timeline's newest row for a file, or none. Empty: that row as the ledger holds it.
  std::function<std::optional<nlohmann::json>(const std::string& path)> newest_row{};
  // Start at sign-in set as the person chose. Empty: not available on this system.
  std::function<SignInAnswer(bool on)> start_at_sign_in{};
};

class Guide : public TourPresence {
 public:
  explicit Guide(Controller& controller, GuideSeams seams = {});

  nlohmann::json info();
  nlohmann::json go(const nlohmann::json& step);
  nlohmann::json build(const std::string& person, const std::string& agent, const std::string& backup_folder,
                       const nlohmann::json& acknowledge_wipe);
  nlohmann::json checklist(bool fresh = true);
  nlohmann::json practice();
  nlohmann::json change();
  nlohmann::json approve();
  nlohmann::json finish(bool start_at_sign_in);
  nlohmann::json replay();
  nlohmann::json shown();
  void end_replay();
  void window_closed();
  bool holds_connection() const override { return on_screen_; }
  bool replaying() const { return replay_; }
  int step() const { return step_; }

 private:
  // Which step shows, as info() decides it.
  struct Showing {
    bool show = false;
    int step = 1;
  };
  Showing decide(bool set_up, const std::optional<int>& file_step, bool file_finished);
  void save(int step, bool finished, const nlohmann::json& extras = nlohmann::json::object());
  void showing(int step);
  nlohmann::json act(const std::function<nlohmann::json(Engine&)>& action);
  nlohmann::json refused(std::string_view sentence) const;
  std::string agent_name();

  Controller& controller_;
  GuideSeams seams_;
  // The guide's memory: the step shown, a replay from Help, the tour on screen at step 3 or 4,
  // the window hidden since, and whether this run saved and finished the tour. The light reads
  // on_screen_ under the app lock, so nothing here ever waits for that lock.
  std::atomic<int> step_{1};
  std::atomic<bool> replay_{false};
  std::atomic<bool> on_screen_{false};
  std::atomic<bool> hidden_{false};
  std::atomic<bool> moved_{false};
  std::atomic<bool> finished_here_{false};
};

// The controller's guide, made on first use with these seams.
Guide& guide(Controller& controller, GuideSeams seams = {});

}  // namespace desktop::tour
