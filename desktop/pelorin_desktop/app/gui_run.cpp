#include "desktop/pelorin_desktop/app/gui_run.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "desktop/pelorin_desktop/app/expiry_turn.h"
#include "desktop/pelorin_desktop/app/light_history.h"
#include "desktop/pelorin_desktop/app/notices.h"
#include "desktop/pelorin_desktop/app/tray_info.h"
#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/layout/private_dir.h"
#include "desktop/pelorin_desktop/layout/system.h"
#include "desktop/pelorin_desktop/pin_request/request_taker.h"
#include "desktop/pelorin_desktop/platform/stop_signals.h"
#include "desktop/pelorin_desktop/theme/theme_tokens.h"
#include "desktop/pelorin_desktop/tray/tray_icon.h"
#include "desktop/pelorin_desktop/window/first_paint.h"
#include "desktop/pelorin_desktop/window/page_html.h"
#include "desktop/pelorin_desktop/window/window_log.h"
#include "desktop/pelorin_desktop/window/window_rules.h"
#include "desktop/pelorin_desktop/words/ring_words.h"
#include "seal/platform/thread_name.h"

namespace desktop {
namespace {

std::optional<std::filesystem::path> jobs_folder(Controller& controller) {
  if (Engine* engine = controller.engine()) return engine->root() / "jobs";
  return std::nullopt;
}

// Quit when an interrupt or terminate signal arrives; the handler only sets its flag, which this
// thread looks at ten times a second until it is stopped.
std::jthread watch_signals(const StopSignals& signals, std::function<void()> quit) {
  return std::jthread([&signals, quit = std::move(quit)](std::stop_token stop) {
    seal::name_this_thread(SIGNAL_THREAD);
    std::mutex lock;
    std::condition_variable_any never;
    std::unique_lock held(lock);
    while (!never.wait_for(held, stop, std::chrono::milliseconds(100), [] { return false; })) {
      if (stop.stop_requested()) return;
      if (signals.raised()) {
        quit();
        return;
      }
    }
  });
}

// The toasts of one run. The board keeps its listeners after the run, so the listener holds
// this by a shared pointer and hands nothing to the tray once the run has closed it.
struct RunNotices {
  std::mutex lock;
  bool open = true;
  window::Notify notify;
  words::ToastPolicy policy;
  words::PinReminder reminder;

  bool is_open() {
    const std::lock_guard held(lock);
    return open;
  }
  // Hands the toast to the tray while the run lasts; the tray's own answer.
  bool show(const std::string& title, const std::string& body) {
    const std::lock_guard held(lock);
    return open && notify && notify(title, body);
  }
  void close() {
    const std::lock_guard held(lock);
    open = false;
  }
};

// The subfolder of the engine folder's jobs the tray's pictures are written to.
constexpr std::string_view TRAY_PICTURES = "tray";

// The places of the page the tray's rows open, by action.
constexpr std::pair<std::string_view, std::string_view> TRAY_PLACES[] = {
    {"backup", "backup"}, {"changes", "changes"}, {"proof", "proof"}, {"settings", "settings"}, {"help", "help"}};

// The private folder for the tray's pictures; none without an engine folder on disk or when it
// cannot be made (the tray then shows its words and rows without a picture).
std::filesystem::path tray_pictures(Controller& controller, const window::WindowLog& log) {
  const std::optional<std::filesystem::path> jobs = jobs_folder(controller);
  if (!jobs) return {};
  try {
    // An engine folder not made yet is setup's to make: the pictures never make it first.
    if (!std::filesystem::is_directory(jobs->parent_path())) return {};
    return make_private_dir(*jobs / TRAY_PICTURES);
  } catch (...) {
    log.line(std::string("the tray's pictures have no folder: ") + caught_expected().what());
    return {};
  }
}

std::optional<std::string> theme_css() {
  try {
    return css();
  } catch (...) {
    caught_expected();
    return std::nullopt;
  }
}

}  // namespace

int run_gui(Controller& controller, bool background, const GuiRun& run) {
  window::RunState state;
  const window::WindowLog log(jobs_folder(controller), controller.clock());
  window::OpenHooks hooks{.tour = run.tour, .first_paint = {}, .notify = run.notify};
  // Filled once the tray is built, before any thread that may notify starts; a notification
  // without a tray is logged.
  TrayCount kept;
  std::shared_ptr<tray::TrayIcon> icon;
  if (!hooks.notify && run.tray != nullptr) {
    hooks.notify = [&icon, &log](const std::string& title, const std::string& body) {
      if (icon && icon->notify(title, body)) return true;
      log.line(title + ": " + body);
      return false;
    };
  }
  if (!hooks.notify) {
    hooks.notify = [&log](const std::string& title, const std::string& body) {
      log.line(title + ": " + body);
      return false;
    };
  }

  // A start-at-sign-in value an earlier version wrote in another form is brought up to date;
  // whatever happens, start-up goes on.
  autostart::refresh(run.api.sign_in);

  const bool opens = window::opens_window(window::tour_shows(controller, run.tour), background);
  state.visible = opens;

  // The bridge outlives the window: the window's calls reach it until the window is gone.
  window::Api api(controller, run.api);
  run.system->set_log([&log](const std::string& line) { log.raw(line); });
  std::atomic<window::WebWindow*> shown_window{nullptr};
  // The first-paint watch, made with the window; the window's events reach it once it stands.
  std::shared_ptr<window::FirstPaint> paint;
  std::atomic<window::FirstPaint*> paint_seen{nullptr};
  std::atomic<bool> first_shown{false};
  window::WindowEvents events;
  events.loaded = [&paint_seen] {
    if (window::FirstPaint* watch = paint_seen.load()) watch->loaded();
  };
  // A window shown at start is watched from its first showing; one that started hidden is
  // watched from each open.
  events.shown = [&paint_seen, &first_shown, opens] {
    window::FirstPaint* watch = paint_seen.load();
    if (watch && opens && !first_shown.exchange(true)) watch->start();
  };
  events.closing = [&]() {
    window::WebWindow* window = shown_window.load();
    return window == nullptr || window::on_closing(state, *window, run.tour);
  };
  events.call = [&api](std::string request, std::function<void(std::string)> reply) {
    api.start_thread(BRIDGE_THREAD,
                     [&api, request = std::move(request), reply = std::move(reply)] { reply(api.call_text(request)); });
  };
  window::WindowSpec spec;
  spec.hidden = !opens;
  const bool site_links = !run.api.site_address.empty();
  spec.html = window::page_html(run.web_folder, true, site_links);
  std::unique_ptr<window::WebWindow> window = run.system->create(spec, std::move(events));
  shown_window = window.get();
  api.set_window(window.get());
  paint = std::make_shared<window::FirstPaint>(
      *window, [web_folder = run.web_folder, site_links] { return window::page_html(web_folder, true, site_links); },
      jobs_folder(controller), run.system->version(), controller.clock(),
      window::FirstPaintOptions{.css = theme_css()});
  paint->set_notify(hooks.notify);
  paint->note_start();
  paint_seen = paint.get();
  hooks.first_paint = [paint] { paint->start(); };
  api.set_first_paint({.ready = [paint] { paint->ready(); }, .retry = [paint] { paint->start_retry(); }});
  // A window made shown may be on screen before the watch stood: watch it from here.
  if (opens && !first_shown.exchange(true)) paint->start();

  // The toasts: the policy hears every status set, after the tray's follower and before the
  // light's history.
  auto notices = std::make_shared<RunNotices>();
  notices->notify = hooks.notify;
  controller.board().listen([notices, &controller](const Status& status) {
    if (!notices->is_open()) return;
    if (const std::optional<Toast> toast = toast_for(controller, notices->policy, status))
      notices->show(toast->title, toast->body);
  });

  const auto stop_tray = [&icon] {
    if (icon) icon->stop();
  };
  if (run.tray != nullptr) {
    tray::Handlers handlers;
    handlers["open"] = [&] { window::open_at(state, controller, window.get(), std::nullopt, hooks); };
    for (const auto& [action, place] : TRAY_PLACES) {
      handlers[std::string(action)] = [&, place] {
        window::open_at(state, controller, window.get(), std::string(place), hooks);
      };
    }
    handlers["check"] = [&controller] {
      controller.resume();
      controller.refresh();
    };
    handlers["pause"] = [&controller] { controller.pause(); };
    handlers["quit"] = [&] { window::quit(state, window.get(), stop_tray); };
    try {
      icon = tray::build_tray(controller.board(), std::move(handlers),
                              [&controller, &kept] { return tray_shown(controller, kept); },
                              {.system = run.tray, .pictures = tray_pictures(controller, log), .mark = run.mark});
      tray::listen_for_end(
          *icon, [&] { window::quit(state, window.get(), stop_tray); }, state.ending, this_system(),
          [&log](const std::string& line) { log.line(line); });
    } catch (const std::runtime_error& e) {
      // The window and the light go on without the icon.
      log.line(std::string("the tray icon could not be made: ") + e.what());
    }
  }

  std::optional<std::jthread> show_watch;
  if (Engine* engine = controller.engine()) {
    show_watch = watch_requests(
        *engine, [&] { window::open_at(state, controller, window.get(), std::nullopt, hooks); }, run.show_every);
  }

  std::optional<LightHistory> history;
  if (Engine* engine = controller.engine()) history.emplace(controller, *engine);

  StopEvent stop_expiry;
  pin_request::RequestTaker door(controller.clock());
  ExpiryTurns turns{.every = run.expiry_seconds};
  turns.after =
      [look = reminder_look_for(
           controller, notices->reminder,
           [notices](const std::string& title, const std::string& body) { return notices->show(title, body); },
           [&controller] { return presence_words(controller); })](std::optional<TimePoint> at, unsigned long turn) {
        reminder_look(look, at, turn);
      };
  turns.door = [&controller, &door] {
    door.take_turn(controller.engine(), [&controller] { return controller.pin_now(); });
  };
  std::thread expiry = start_expiry(controller, stop_expiry, std::move(turns));

  controller.backups = true;
  controller.start_watcher(run.times);
  if (icon) {
    try {
      icon->start();
    } catch (const std::runtime_error& e) {
      log.line(std::string("the tray icon could not be started: ") + e.what());
    }
  }
  std::optional<StopSignals> signals;
  std::jthread signal_watch;
  if (run.signals) {
    signals.emplace();
    signal_watch = watch_signals(*signals, [&] { window::quit(state, window.get(), stop_tray); });
  }
  log.line(window::LOOP_STARTING);

  try {
    run.system->run([&] {
      if (run.started) run.started(api, state, *window);
    });
  } catch (const window::WindowFailure& e) {
    log.line(std::string("the window loop ended on an error: ") + e.what());
  }

  // Whatever ended the loop, in this order.
  state.quitting = true;
  if (signal_watch.joinable()) {
    signal_watch.request_stop();
    signal_watch.join();
  }
  signals.reset();
  show_watch.reset();
  stop_expiry.set();
  expiry.join();
  controller.stop_watcher(GUI_STOP_WAIT_SECONDS);
  if (history) history->close();
  notices->close();
  api.set_first_paint({});
  paint_seen = nullptr;
  paint->stop();
  stop_tray();
  api.set_window(nullptr);
  shown_window = nullptr;
  window.reset();
  return 0;
}

}  // namespace desktop
