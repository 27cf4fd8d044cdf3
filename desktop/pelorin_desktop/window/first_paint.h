#pragma once
// The first-paint watch: the page says it painted (page_ready, from its second animation frame)
// within 20 seconds of the window being shown, or the watch logs the miss and loads the page
// again from a file; a second miss logs again, puts up a plain page with Retry and raises a tray
// alert. The watch leaves the light alone and never stops the program: a step that fails is
// skipped. One watch runs at a time; a second caller is told "running" at once.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/window/web_window.h"
#include "desktop/pelorin_desktop/window/window_log.h"
#include "desktop/pelorin_desktop/window/window_open.h"

namespace desktop::window {

inline constexpr int PAINT_SECONDS = 20;
inline constexpr std::string_view PAGE_COPY = "window-page.html";
inline constexpr std::string_view FALLBACK_COPY = "window-fallback.html";
inline constexpr std::string_view FALLBACK_LINE =
    "Pelorin could not draw its window. The tray icon still shows your memory folder's status.";
inline constexpr std::string_view ALERT_TITLE = "Pelorin could not draw its window.";
inline constexpr std::string_view ALERT_BODY =
    "The tray icon still shows your memory folder's status. Details are in jobs/window.log in the app's folder.";
inline constexpr std::string_view ALERT_NOT_SHOWN = "the tray alert could not be shown";
inline constexpr std::string_view FALLBACK_CSP =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'";
inline constexpr const char* PAINT_THREAD = "pelorin-first-paint";
inline constexpr const char* PAINT_RETRY_THREAD = "pelorin-first-paint-retry";

// The answers of a watch.
inline constexpr std::string_view WATCH_PAINTED = "painted";
inline constexpr std::string_view WATCH_PAINTED_AFTER_RETRY = "painted after the retry";
inline constexpr std::string_view WATCH_FALLBACK = "fallback";
inline constexpr std::string_view WATCH_RUNNING = "running";
// A watch cut short by the program's end; nobody reads it.
inline constexpr std::string_view WATCH_STOPPED = "stopped";

// The plain page: its style element holds the theme's tokens when css is given, and is left out
// when it is not.
std::string fallback_html(const std::optional<std::string>& css);

struct FirstPaintOptions {
  // Each of the two waits, in seconds (tests shorten them).
  double seconds = PAINT_SECONDS;
  // Waits up to seconds for the page's paint: true when it came. Empty: the watch's own wait on
  // its ready signal.
  std::function<bool(double seconds)> wait{};
  // The theme's CSS for the plain page; none: the page is left unstyled.
  std::optional<std::string> css{};
};

class FirstPaint {
 public:
  // page: the page's text (theme applied); jobs: the engine folder's jobs folder, none when the
  // program has no engine folder (nothing is then written); version: the window library's.
  FirstPaint(WebWindow& window, std::function<std::string()> page, std::optional<std::filesystem::path> jobs,
             std::string version, const Clock& clock, FirstPaintOptions options = {});
  FirstPaint(const FirstPaint&) = delete;
  FirstPaint& operator=(const FirstPaint&) = delete;
  // Ends a wait under way and waits for the watch's threads (stop).
  ~FirstPaint();
  // The program ends: a wait under way ends, the watch's threads are waited for, and no new
  // one starts.
  void stop();

  // The tray's alert; none until the window program hands it over.
  void set_notify(Notify notify);
  // The page painted (page_ready).
  void ready();
  // The window finished loading a page.
  void loaded();
  // The start line with the window library's version.
  void note_start();
  // One line in the window log.
  void line(std::string_view text) const;

  // The watch's steps from the window being shown: "painted", "painted after the retry" or
  // "fallback".
  std::string run();
  // run, never two at once: "running" when a watch or retry is under way.
  std::string watch();
  // The plain page's Retry: the real page again, then run; "running" when a watch runs.
  std::string retry();
  // watch on a thread of its own, "pelorin-first-paint".
  void start();
  // retry on a thread of its own, "pelorin-first-paint-retry".
  void start_retry();

 private:
  bool painted();
  void on_thread(const char* name, std::function<void()> work);
  bool stopping() const { return stopping_.load(); }

  WebWindow& window_;
  std::function<std::string()> page_;
  std::optional<std::filesystem::path> jobs_;
  std::string version_;
  WindowLog log_;
  FirstPaintOptions options_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::atomic<bool> loaded_{false};
  std::atomic<bool> stopping_{false};
  Notify notify_;
  std::mutex run_lock_;
  std::mutex threads_lock_;
  std::vector<std::thread> threads_;
};

}  // namespace desktop::window
