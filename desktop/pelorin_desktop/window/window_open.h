#pragma once
// The window program's run state shared by its handlers, and what they do with the window:
// open it (at a place of the page or as it was), the close policy, and Quit, which acts once.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/window/web_window.h"
#include "desktop/pelorin_desktop/window/window_rules.h"

namespace desktop::window {

inline constexpr std::string_view OPEN_FAILED = "Pelorin could not open its window";
inline constexpr std::string_view OPEN_FAILED_AFTER = ". Quit Pelorin from the tray and start it again.";

// A notification: its title and body; answers whether it was shown.
using Notify = std::function<bool(const std::string& title, const std::string& body)>;

struct RunState {
  // Set when Quit starts, and again when the loop has ended.
  std::atomic<bool> quitting{false};
  // Set while the system ends the session.
  std::atomic<bool> ending{false};
  // On screen, as far as the program knows.
  std::atomic<bool> visible{false};
  // Taken by the first Quit, never given back: a later Quit finds it taken and does nothing.
  std::atomic<bool> quit_taken{false};
};

// What opening the window needs besides the window.
struct OpenHooks {
  Tour tour{};
  // Starts the first-paint watch for a window just shown.
  std::function<void()> first_paint{};
  Notify notify{};
};

// Shows the window and takes the page to place (none: as it was). A tour shown again from Help
// is checked first: a real red ends it and the place becomes "changes". Failures go on up.
void reopen_window(Controller& controller, WebWindow& window, std::optional<std::string> place, const OpenHooks& hooks);

// Opening from the tray, a show request or a second launch: visible, then reopen_window; a
// failure sets visible false and says so in a notification. Answers whether it opened.
bool open_at(RunState& state, Controller& controller, WebWindow* window, const std::optional<std::string>& place,
             const OpenHooks& hooks);

// The close policy on the window's closing event: true lets the close go ahead. A close the
// person made of the visible window hides it instead and tells the tour.
bool on_closing(RunState& state, WebWindow& window, const Tour& tour);

// Quit: only the first call acts (true), setting quitting, stopping the tray and destroying the
// window; errors of either are passed over.
bool quit(RunState& state, WebWindow* window, const std::function<void()>& stop_tray = {});

}  // namespace desktop::window
