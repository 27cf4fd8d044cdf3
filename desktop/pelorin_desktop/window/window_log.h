#pragma once
// The window log jobs/window.log: one line per event about the window, each the UTC time, a
// blank and the text. A line that cannot be written is skipped; the log never stops the window.
#include <filesystem>
#include <optional>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"

namespace desktop::window {

inline constexpr std::string_view WINDOW_LOG = "window.log";
inline constexpr std::string_view LOOP_STARTING = "the window loop is starting";
inline constexpr std::string_view PAINTED = "the page painted";

class WindowLog {
 public:
  // jobs: the engine folder's jobs folder; none: nothing is logged.
  WindowLog(std::optional<std::filesystem::path> jobs, const Clock& clock) : jobs_(std::move(jobs)), clock_(clock) {}
  // Appends the line in one write, making the folder when it is missing.
  void line(std::string_view text) const;
  // Appends a line that already carries its own time (the window library's).
  void raw(std::string_view text) const;

 private:
  std::optional<std::filesystem::path> jobs_;
  const Clock& clock_;
};

}  // namespace desktop::window
