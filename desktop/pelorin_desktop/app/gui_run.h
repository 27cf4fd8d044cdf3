#pragma once
// The window program: the window with its page bridge, the show-request watch, the light's
// history, the expiry thread with the door's pin requests, and the watcher, around the window
// library's loop on the main thread; then everything stopped in a fixed order.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "desktop/pelorin_desktop/app/watch_run.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/instance/show_request.h"
#include "desktop/pelorin_desktop/tray/tray_native.h"
#include "desktop/pelorin_desktop/tray/tray_picture.h"
#include "desktop/pelorin_desktop/window/api.h"
#include "desktop/pelorin_desktop/window/web_window.h"
#include "desktop/pelorin_desktop/window/window_open.h"

namespace desktop {

inline constexpr double GUI_STOP_WAIT_SECONDS = 5.0;
inline constexpr const char* BRIDGE_THREAD = "pelorin-bridge-call";
inline constexpr const char* SIGNAL_THREAD = "pelorin-stop-signals";

struct GuiRun {
  // The window library, loaded.
  window::WindowSystem* system = nullptr;
  // The folder holding the page and its fonts.
  std::filesystem::path web_folder{};
  window::ApiSettings api{};
  window::Tour tour{};
  // The tray's notification; empty: the tray's own, or without a tray the line goes to the
  // window log.
  window::Notify notify{};
  double expiry_seconds = EXPIRY_SECONDS;
  std::chrono::milliseconds show_every = SHOW_EVERY;
  WatcherTimes times{};
  // Route the interrupt and terminate signals (the end of the session on Linux) to Quit.
  bool signals = false;
  // Called on the loop's thread once the loop runs, with the bridge and the run's state (tests
  // drive the window from here).
  std::function<void(window::Api& api, window::RunState& state, window::WebWindow& window)> started{};
  // The tray library, loaded; nullptr: the run has no tray icon.
  tray::TraySystem* tray = nullptr;
  // The program's mark the tray's pictures are drawn on; empty: the plain tile.
  std::shared_ptr<const tray::Mark> mark{};
};

// Runs until the window's loop ends and answers 0. background is the quiet start at sign-in.
int run_gui(Controller& controller, bool background, const GuiRun& run);

}  // namespace desktop
