// The tray on Linux: one Ayatana AppIndicator with a GTK menu. The indicator takes its picture
// from a file by name inside a folder it is told, so each picture the program writes is shown by
// its folder and its name. The indicator has no tooltip: the tooltip's words are its title. A
// click always opens the menu; the default row (Open) comes first and is also what a middle
// click runs. Every GTK call runs on the thread that runs GTK's loop: calls from other threads
// are handed to it without waiting. Notifications go to the desktop's notification server on
// the session bus, from the caller's own thread.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/pelorin_desktop/tray/tray_native.h"

namespace desktop::tray_object {
namespace {

using desktop::tray::NativeItem;
using desktop::tray::NativeSpec;

// Runs a handler of the program's under GTK's C frames, which no exception may cross.
template <typename Handler>
void guarded(Handler handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    g_warning("a tray handler failed: %s", e.what());
  } catch (...) {
    g_warning("a tray handler failed");
  }
}

gboolean invoke(gpointer data) {
  guarded([data] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// What GTK's thread holds of one icon; shared with the work handed to that thread, so work that
// lands after the icon is gone finds it still whole.
struct Shown {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::vector<GtkWidget*> rows;
  std::vector<NativeItem> items;
  std::string folder;
  std::string picture;
  ~Shown() {
    if (indicator != nullptr) g_object_unref(indicator);
  }
};

void clicked(GtkMenuItem*, gpointer data) {
  const NativeItem& item = *static_cast<const NativeItem*>(data);
  if (item.click) guarded(item.click);
}

class Loop {
 public:
  explicit Loop(std::thread::id main) : main_(main) {}
  bool on_main() const { return std::this_thread::get_id() == main_; }
  // Runs work on GTK's thread: at once on it, else handed over without waiting.
  void post(std::function<void()> work) const {
    if (on_main()) return guarded(work);
    g_idle_add_full(G_PRIORITY_DEFAULT, invoke, new std::function<void()>(std::move(work)), drop);
  }

 private:
  std::thread::id main_;
};

// The indicator is told the pictures' folder only when it changes (once, in practice), and a
// picture only when it is another one.
void set_picture_now(Shown& shown, const std::filesystem::path& png) {
  if (png.empty()) return;
  const std::string folder = png.parent_path().string();
  const std::string name = png.stem().string();
  if (folder != shown.folder) {
    // Where no tray host is on the bus the library falls back to a GTK status icon, and its look
    // for the folder in GTK's icon search path reads past the path's end when the folder is not
    // there yet; put there first, it is found.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), folder.c_str());
    app_indicator_set_icon_theme_path(shown.indicator, folder.c_str());
    shown.folder = folder;
  }
  if (name != shown.picture) {
    app_indicator_set_icon_full(shown.indicator, name.c_str(), "Pelorin");
    shown.picture = name;
  }
}

void relabel_now(Shown& shown) {
  for (std::size_t i = 0; i < shown.rows.size(); ++i) {
    if (!shown.items[i].label) continue;
    const std::string label = shown.items[i].label();
    gtk_menu_item_set_label(GTK_MENU_ITEM(shown.rows[i]), label.c_str());
  }
}

void make_now(Shown& shown, const NativeSpec& spec) {
  shown.indicator = app_indicator_new(spec.name.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  shown.menu = gtk_menu_new();
  for (NativeItem& item : shown.items) {
    GtkWidget* row = gtk_menu_item_new_with_label("");
    gtk_widget_set_sensitive(row, item.enabled);
    if (item.click) g_signal_connect(row, "activate", G_CALLBACK(clicked), &item);
    gtk_menu_shell_append(GTK_MENU_SHELL(shown.menu), row);
    gtk_widget_show(row);
    shown.rows.push_back(row);
    if (item.is_default) app_indicator_set_secondary_activate_target(shown.indicator, row);
  }
  relabel_now(shown);
  app_indicator_set_menu(shown.indicator, GTK_MENU(shown.menu));
  app_indicator_set_title(shown.indicator, spec.title.c_str());
  set_picture_now(shown, spec.picture);
  app_indicator_set_status(shown.indicator, APP_INDICATOR_STATUS_PASSIVE);
}

// Whether the notification server reads a notification's body as markup; none when no server
// answers on the session bus. Asked here rather than of the notification library, which would
// put a warning in the log for every notification while there is no server.
std::optional<bool> server_reads_markup() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                "org.freedesktop.Notifications", "GetCapabilities", nullptr,
                                                G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GVariantIter* caps = nullptr;
  g_variant_get(reply, "(as)", &caps);
  bool markup = false;
  const gchar* cap = nullptr;
  while (g_variant_iter_next(caps, "&s", &cap)) {
    if (g_strcmp0(cap, "body-markup") == 0) markup = true;
  }
  g_variant_iter_free(caps);
  g_variant_unref(reply);
  return markup;
}

// Shows notifications one at a time, each from the thread that asks, so no caller waits on GTK's
// loop (which may not run yet, or no longer). The notification library's connection to the
// server is made under a context of this object's own, so what the server later says about a
// notification (that it was closed) is run here, under the lock, and never on GTK's thread
// beside a notification being let go.
class Notifier {
 public:
  Notifier() : context_(g_main_context_new()) {}
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  ~Notifier() { g_main_context_unref(context_); }

  bool show(const std::string& title, const std::string& body) {
    const std::lock_guard hold(lock_);
    g_main_context_push_thread_default(context_);
    bool shown = false;
    guarded([&] { shown = show_now(title, body); });
    // What the server said about earlier notifications, which are gone by now.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    return shown;
  }

 private:
  static bool show_now(const std::string& title, const std::string& body) {
    const std::optional<bool> markup = server_reads_markup();
    if (!markup) return false;
    // Once; a failed start is tried again at the next notification.
    if (!notify_is_initted() && !notify_init("Pelorin")) return false;
    // A server that reads markup would take a file name's "&" or "<" as markup: the body is
    // escaped for it, so it shows the words as they are.
    gchar* escaped = nullptr;
    if (*markup) escaped = g_markup_escape_text(body.c_str(), -1);
    NotifyNotification* notification =
        notify_notification_new(title.c_str(), escaped != nullptr ? escaped : body.c_str(), nullptr);
    g_free(escaped);
    GError* error = nullptr;
    const gboolean shown = notify_notification_show(notification, &error);
    if (error != nullptr) g_error_free(error);
    g_object_unref(notification);
    return shown && error == nullptr;
  }

  std::mutex lock_;
  GMainContext* context_;
};

class AyatanaTray : public desktop::tray::NativeTray {
 public:
  AyatanaTray(const Loop& loop, Notifier& notifier, std::shared_ptr<Shown> shown)
      : loop_(loop), notifier_(notifier), shown_(std::move(shown)) {}
  ~AyatanaTray() override {
    // GTK's thread lets go of the indicator; work still waiting there holds it until then.
    loop_.post([shown = std::move(shown_)]() mutable { shown.reset(); });
  }

  void set_picture(const std::filesystem::path& png) override {
    loop_.post([shown = shown_, png] { set_picture_now(*shown, png); });
  }
  void set_title(const std::string& title) override {
    loop_.post([shown = shown_, title] { app_indicator_set_title(shown->indicator, title.c_str()); });
  }
  void rebuild_menu() override {
    loop_.post([shown = shown_] { relabel_now(*shown); });
  }
  void start() override {
    loop_.post([shown = shown_] { app_indicator_set_status(shown->indicator, APP_INDICATOR_STATUS_ACTIVE); });
  }
  void stop() override {
    loop_.post([shown = shown_] { app_indicator_set_status(shown->indicator, APP_INDICATOR_STATUS_PASSIVE); });
  }
  // False when there is no notification server or it would not show this one.
  bool notify(const std::string& title, const std::string& body) override { return notifier_.show(title, body); }

 private:
  const Loop& loop_;
  Notifier& notifier_;
  std::shared_ptr<Shown> shown_;
};

class AyatanaSystem : public desktop::tray::TraySystem {
 public:
  AyatanaSystem() : loop_(std::this_thread::get_id()) {}
  std::string version() override { return "Ayatana AppIndicator 3"; }
  std::unique_ptr<desktop::tray::NativeTray> create(NativeSpec spec) override {
    auto shown = std::make_shared<Shown>();
    shown->items = std::move(spec.items);
    if (loop_.on_main()) {
      make_now(*shown, spec);
    } else {
      // Made on GTK's thread, which must be running its loop; the caller waits for it.
      auto made = std::make_shared<std::promise<void>>();
      std::future<void> done = made->get_future();
      loop_.post([shown, spec = std::move(spec), made] {
        make_now(*shown, spec);
        made->set_value();
      });
      done.get();
    }
    return std::make_unique<AyatanaTray>(loop_, notifier_, std::move(shown));
  }

 private:
  Loop loop_;
  Notifier notifier_;
};

}  // namespace
}  // namespace desktop::tray_object

// The tray's entry: one TraySystem per process, made on the thread that runs GTK's loop; nullptr
// for another version of the interfaces or where GTK has no display.
extern "C" __attribute__((visibility("default"))) desktop::tray::TraySystem* pelorin_tray_system(
    int interface_version) {
  if (interface_version != desktop::tray::TRAY_INTERFACE) return nullptr;
  try {
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    static desktop::tray_object::AyatanaSystem system;
    return &system;
  } catch (...) {
    return nullptr;
  }
}
