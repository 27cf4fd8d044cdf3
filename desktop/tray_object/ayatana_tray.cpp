// The tray on Linux: one Ayatana AppIndicator with a GTK menu. The indicator takes its picture
// from a file by name inside a folder it is told, so each picture the program writes is shown by
// its folder and its name. The indicator has no tooltip: the tooltip's words are its title. A
// click always opens the menu; the default row (Open) comes first and is also what a middle
// click runs. Every GTK call runs on the thread that runs GTK's loop: calls from other threads
// are handed to it without waiting.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <future>
#include <memory>
#include <mutex>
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

void set_picture_now(Shown& shown, const std::filesystem::path& png) {
  if (png.empty()) return;
  app_indicator_set_icon_theme_path(shown.indicator, png.parent_path().c_str());
  app_indicator_set_icon_full(shown.indicator, png.stem().c_str(), "Pelorin");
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

class AyatanaTray : public desktop::tray::NativeTray {
 public:
  AyatanaTray(const Loop& loop, std::shared_ptr<Shown> shown) : loop_(loop), shown_(std::move(shown)) {}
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
  // Notifications are not this object's: the tray shows none.
  bool notify(const std::string&, const std::string&) override { return false; }

 private:
  const Loop& loop_;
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
    return std::make_unique<AyatanaTray>(loop_, std::move(shown));
  }

 private:
  Loop loop_;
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
