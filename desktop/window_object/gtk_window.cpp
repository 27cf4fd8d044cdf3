// The window on Linux: one GTK window holding a WebKitGTK web view that shows the page. The page
// reaches the program through one script message handler with a reply, JSON text both ways;
// GTK's own dialogs pick folders and files and ask yes or no. Every GTK call runs on the thread
// that runs the loop (the program's main thread): calls from other threads are handed to it,
// and a caller that needs an answer waits for it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "desktop/pelorin_desktop/window/web_window.h"

namespace desktop::window_object {
namespace {

using desktop::window::FileType;
using desktop::window::Picked;
using desktop::window::WindowEvents;
using desktop::window::WindowFailure;
using desktop::window::WindowSpec;

constexpr const char* HANDLER = "pelorin";
// The bridge's accessor, the same one the page finds in every place it runs: window.pelorin.call
// (operation, arguments) answers a promise of the operation's record.
constexpr const char* ACCESSOR =
    "Object.defineProperty(window, 'pelorin', {value: Object.freeze({call: function (op, args) {"
    " return window.webkit.messageHandlers.pelorin.postMessage(JSON.stringify({op: op, args: args || []}))"
    ".then(function (text) { return JSON.parse(text); }); }})});";

// Runs a handler of the program's under GTK's C frames, which no exception may cross: a failure
// is told to the window library's log and the handler answers fallback.
template <typename Handler, typename Result>
Result guarded(Handler handler, Result fallback) {
  try {
    return handler();
  } catch (const std::exception& e) {
    g_warning("a window handler failed: %s", e.what());
  } catch (...) {
    g_warning("a window handler failed");
  }
  return fallback;
}

class Loop {
 public:
  Loop() : main_(std::this_thread::get_id()) {}

  bool on_main() const { return std::this_thread::get_id() == main_; }

  // Runs work on the loop's thread and waits for its answer; on the loop's thread, at once.
  template <typename Work>
  auto run(Work work) -> decltype(work()) {
    using Result = decltype(work());
    if (on_main()) return work();
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> answer = task->get_future();
    post([task] { (*task)(); });
    return answer.get();
  }

  // Hands work to the loop's thread without waiting. Once the loop has ended, work is dropped.
  void post(std::function<void()> work) {
    // Added under the lock, so nothing lands after the loop's last look at what was handed to it.
    // An idle source always runs on the loop's thread, never on the caller's.
    const std::lock_guard held(lock_);
    if (ended_) throw WindowFailure("the window's loop has ended");
    g_idle_add_full(G_PRIORITY_DEFAULT, &Loop::invoke, new std::function<void()>(std::move(work)), &Loop::drop);
  }

  void end() {
    const std::lock_guard held(lock_);
    ended_ = true;
  }
  bool ended() const {
    const std::lock_guard held(lock_);
    return ended_;
  }

 private:
  static gboolean invoke(gpointer data) {
    guarded(
        [data] {
          (*static_cast<std::function<void()>*>(data))();
          return true;
        },
        false);
    return G_SOURCE_REMOVE;
  }
  static void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

  std::thread::id main_;
  mutable std::mutex lock_;
  bool ended_ = false;
};

void add_types(GtkFileChooser* chooser, const std::vector<FileType>& types) {
  for (const FileType& type : types) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, type.name.c_str());
    gtk_file_filter_add_pattern(filter, type.pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

Picked chosen(GtkWidget* dialog) {
  Picked picked;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* at = names; at != nullptr; at = at->next) {
      picked.emplace_back(static_cast<char*>(at->data));
      g_free(at->data);
    }
    g_slist_free(names);
  }
  gtk_widget_destroy(dialog);
  return picked;
}

class GtkWebWindow : public desktop::window::WebWindow {
 public:
  GtkWebWindow(Loop& loop, const WindowSpec& spec, WindowEvents events) : loop_(loop), events_(std::move(events)) {
    loop_.run([&] { build(spec); });
  }
  ~GtkWebWindow() override {
    try {
      loop_.run([this] { destroy_now(); });
    } catch (const WindowFailure&) {
      // The loop has ended: the window went with it.
    }
  }

  void show() override {
    loop_.run([this] {
      if (window_ == nullptr) throw WindowFailure("the window was closed");
      gtk_widget_show_all(window_);
      gtk_window_present(GTK_WINDOW(window_));
    });
  }
  void hide() override {
    loop_.run([this] {
      if (window_ != nullptr) gtk_widget_hide(window_);
    });
  }
  void destroy() override {
    loop_.run([this] {
      // The closing event, as for any close; it cannot call a destroy off.
      if (window_ != nullptr && events_.closing) events_.closing();
      destroy_now();
    });
  }
  void run_script(const std::string& script) override {
    loop_.run([&] {
      if (view_ == nullptr) throw WindowFailure("the window was closed");
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }
  void load_html(const std::string& html) override {
    loop_.run([&] {
      if (view_ == nullptr) throw WindowFailure("the window was closed");
      webkit_web_view_load_html(view_, html.c_str(), nullptr);
    });
  }
  void load_file(const std::filesystem::path& file) override {
    loop_.run([&] {
      if (view_ == nullptr) throw WindowFailure("the window was closed");
      GError* error = nullptr;
      gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
      if (uri == nullptr) {
        const std::string why = error ? error->message : "not a file name";
        g_clear_error(&error);
        throw WindowFailure(why);
      }
      webkit_web_view_load_uri(view_, uri);
      g_free(uri);
    });
  }
  Picked pick_folder() override {
    return pick("Choose a folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", {}, {});
  }
  Picked pick_open_file(const std::vector<FileType>& types) override {
    return pick("Choose a file", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", types, {});
  }
  Picked pick_save_file(const std::string& suggested_name, const std::vector<FileType>& types) override {
    return pick("Save as", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", types, suggested_name);
  }
  bool confirm(const std::string& title, const std::string& text) override {
    return loop_.run([&] {
      if (window_ == nullptr) throw WindowFailure("the window was closed");
      GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                                 GTK_BUTTONS_YES_NO, "%s", title.c_str());
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
      const bool yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_YES;
      gtk_widget_destroy(dialog);
      return yes;
    });
  }

 private:
  void build(const WindowSpec& spec) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* accessor = webkit_user_script_new(ACCESSOR, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, accessor);
    webkit_user_script_unref(accessor);
    g_signal_connect(content, "script-message-with-reply-received::pelorin", G_CALLBACK(&GtkWebWindow::on_call), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, HANDLER, nullptr);
    // Ephemeral: the page keeps nothing on disk. The web view's own data folder would otherwise
    // be named after the program, ~/.local/share/pelorin, which is the engine folder itself.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebWindow::on_load), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWebWindow::on_delete), this);
    g_signal_connect(window_, "map", G_CALLBACK(&GtkWebWindow::on_map), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWebWindow::on_destroy), this);
    webkit_web_view_load_html(view_, spec.html.c_str(), nullptr);
    if (!spec.hidden) {
      gtk_widget_show_all(window_);
    } else {
      gtk_widget_show(GTK_WIDGET(view_));
    }
  }

  void destroy_now() {
    if (window_ == nullptr) return;
    GtkWidget* window = window_;
    gtk_widget_destroy(window);
  }

  Picked pick(const char* title, GtkFileChooserAction action, const char* accept, const std::vector<FileType>& types,
              const std::string& suggested) {
    return loop_.run([&] {
      if (window_ == nullptr) throw WindowFailure("the window was closed");
      GtkWidget* dialog = gtk_file_chooser_dialog_new(title, GTK_WINDOW(window_), action, "_Cancel",
                                                      GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
      add_types(GTK_FILE_CHOOSER(dialog), types);
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
        if (!suggested.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested.c_str());
      }
      return chosen(dialog);
    });
  }

  static gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer self_data) {
    auto* self = static_cast<GtkWebWindow*>(self_data);
    if (!self->events_.call) return FALSE;
    return guarded([&] { return self->take_call(value, reply); }, FALSE);
  }

  gboolean take_call(JSCValue* value, WebKitScriptMessageReply* reply) {
    GtkWebWindow* self = this;
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    const std::string request = text ? text : "";
    g_free(text);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    Loop* loop = &self->loop_;
    // The answer may come from any thread, and after the window is gone: it is handed to the
    // loop, and dropped when the loop has ended.
    self->events_.call(request, [loop, context, reply](std::string answer) {
      try {
        loop->post([context, reply, answer = std::move(answer)] {
          JSCValue* result = jsc_value_new_string(context, answer.c_str());
          webkit_script_message_reply_return_value(reply, result);
          g_object_unref(result);
          webkit_script_message_reply_unref(reply);
          g_object_unref(context);
        });
      } catch (const WindowFailure&) {
        // The page is gone; nobody waits for the answer.
      }
    });
    return TRUE;
  }

  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self_data) {
    auto* self = static_cast<GtkWebWindow*>(self_data);
    if (event != WEBKIT_LOAD_FINISHED || !self->events_.loaded) return;
    guarded(
        [self] {
          self->events_.loaded();
          return true;
        },
        false);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_data) {
    auto* self = static_cast<GtkWebWindow*>(self_data);
    // A policy that fails lets the close go ahead: a close is never refused by a fault.
    const bool allowed = !self->events_.closing || guarded([self] { return self->events_.closing(); }, true);
    // TRUE stops the close.
    return allowed ? FALSE : TRUE;
  }

  static void on_map(GtkWidget*, gpointer self_data) {
    auto* self = static_cast<GtkWebWindow*>(self_data);
    if (!self->events_.shown) return;
    guarded(
        [self] {
          self->events_.shown();
          return true;
        },
        false);
  }

  static void on_destroy(GtkWidget*, gpointer self_data) {
    auto* self = static_cast<GtkWebWindow*>(self_data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    // The program has one window: its end ends the loop.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  Loop& loop_;
  WindowEvents events_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// The window library's warnings and errors, each "<local time> window library <LEVEL>: <text>".
void log_line(const gchar*, GLogLevelFlags level, const gchar* message, gpointer data) {
  const auto* log = static_cast<std::function<void(const std::string&)>*>(data);
  if (log == nullptr || !*log) return;
  const char* word = (level & G_LOG_LEVEL_ERROR) ? "ERROR" : (level & G_LOG_LEVEL_CRITICAL) ? "CRITICAL" : "WARNING";
  GDateTime* now = g_date_time_new_now_local();
  gchar* stamp = g_date_time_format(now, "%Y-%m-%d %H:%M:%S");
  const int milli = g_date_time_get_microsecond(now) / 1000;
  char fraction[8];
  g_snprintf(fraction, sizeof fraction, ",%03d", milli);
  (*log)(std::string(stamp) + fraction + " window library " + word + ": " + (message ? message : ""));
  g_free(stamp);
  g_date_time_unref(now);
}

class GtkSystem : public desktop::window::WindowSystem {
 public:
  std::string version() override {
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
  }
  void set_log(std::function<void(const std::string& line)> log) override {
    log_ = std::move(log);
    g_log_set_default_handler(&log_line, &log_);
    const auto levels =
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL);
    for (const char* domain : {"GLib", "GLib-GObject", "GLib-GIO", "Gtk", "Gdk"})
      g_log_set_handler(domain, levels, &log_line, &log_);
  }
  std::unique_ptr<desktop::window::WebWindow> create(const WindowSpec& spec, WindowEvents events) override {
    return std::make_unique<GtkWebWindow>(loop_, spec, std::move(events));
  }
  void run(std::function<void()> started) override {
    if (!loop_.on_main()) throw WindowFailure("the window's loop must run on the program's main thread");
    if (started) {
      loop_.post(std::move(started));
    }
    gtk_main();
    loop_.end();
    // What was handed to the loop before its end runs now, so no caller waits for it forever.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }
  void quit() override {
    try {
      loop_.post([] {
        if (gtk_main_level() > 0) gtk_main_quit();
      });
    } catch (const WindowFailure&) {
      // Already ended.
    }
  }

 private:
  Loop loop_;
  std::function<void(const std::string&)> log_;
};

}  // namespace
}  // namespace desktop::window_object

extern "C" __attribute__((visibility("default"))) desktop::window::WindowSystem* pelorin_window_system(
    int interface_version) {
  if (interface_version != desktop::window::WINDOW_INTERFACE) return nullptr;
  static desktop::window_object::GtkSystem* made = nullptr;
  if (made == nullptr) {
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    made = new desktop::window_object::GtkSystem();
  }
  return made;
}
