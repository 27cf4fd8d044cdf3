#pragma once
// The page's one way into the program: the bridge. The page calls an operation by name with a
// JSON list of arguments and gets one JSON record back. Only the operations in the table are
// reachable; the Controller, the window and the bridge's own steps are not. Each page's
// operations are listed in a file of their own (`*_operations.cpp`), one line per operation.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/account_page/account_page.h"
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/door_connect/door_link.h"
#include "desktop/pelorin_desktop/install_check/start_at_sign_in.h"
#include "desktop/pelorin_desktop/lifecycle/health.h"
#include "desktop/pelorin_desktop/tray/tray_picture.h"
#include "desktop/pelorin_desktop/window/door_look.h"
#include "desktop/pelorin_desktop/window/web_window.h"

namespace desktop::window {

using Answer = nlohmann::ordered_json;

// The arguments the page passed, by position; one left out (or passed as nothing at all) takes
// the operation's default.
class Args {
 public:
  explicit Args(const nlohmann::json& list) : list_(list) {}
  // The argument at i, or fallback when the page passed fewer.
  nlohmann::json at(std::size_t i, nlohmann::json fallback = nullptr) const;

 private:
  const nlohmann::json& list_;
};

// The value as text when the page passed text; anything else reads as empty text.
std::string text_or_empty(const nlohmann::json& value);

// The first-paint watch's two hooks the page reaches; absent until the window hands them over.
struct FirstPaintHooks {
  std::function<void()> ready{};
  // Runs the retry; the bridge calls it on a thread of its own and does not wait.
  std::function<void()> retry{};
};

// What the bridge is given besides its Controller.
struct ApiSettings {
  // The makers' site (no trailing slash); empty: the licence and contact pages are not offered.
  std::string site_address{};
  // Opens a web address in the system's browser; answers whether the browser took it. Empty:
  // the system's own opener.
  std::function<bool(const std::string& address)> open_address{};
  // The Wake page's sources (heartbeat journal, backup line).
  lifecycle::HealthSources wake_sources{};
  // Start at sign-in: the system, the installed program and the Run key the Settings page asks.
  autostart::Place sign_in{};
  // The program's mark the tray's pictures are drawn on; empty: the plain tile.
  std::shared_ptr<const tray::Mark> tray_mark{};
  // Opens a PDF the program just wrote in the system's viewer; answers whether the system took
  // it. Empty: the system's own opener.
  std::function<bool(const std::filesystem::path& file)> open_file{};
  // The door link's view of this computer: the AI apps' folders, the running program and the
  // search path, as the program's entry found them.
  door_connect::DoorContext door{};
  // The Account page; none: the bridge makes one over the Controller's account folder.
  std::shared_ptr<account_page::AccountPage> account{};
};

class Api;
using Operation = Answer (*)(Api& api, const Args& args);

// The operations by name. Adding a name twice is a fault of ours.
class OperationTable {
 public:
  void add(std::string_view name, Operation run);
  const Operation* find(std::string_view name) const;
  std::size_t size() const { return by_name_.size(); }

 private:
  std::map<std::string, Operation, std::less<>> by_name_;
};

// Every page's operations, filled once per bridge.
OperationTable all_operations();

class Api {
 public:
  Api(Controller& controller, ApiSettings settings = {});
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;
  ~Api();

  // Runs the named operation with the JSON list of arguments. An unknown name, or arguments
  // that are not a list, answer `ok` false; a refusal or failure raised by the operation
  // answers `ok` false with its sentence. Calls may come from several threads at once.
  Answer call(std::string_view name, const nlohmann::json& args);
  // The same over text: {"op": name, "args": [...]} in, the answer's JSON text out.
  std::string call_text(std::string_view request);

  Controller& controller() { return controller_; }
  const ApiSettings& settings() const { return settings_; }

  // The window once it is made; nullptr until then. The window outlives every call that saw it.
  WebWindow* window() const { return window_.load(); }
  void set_window(WebWindow* window) { window_.store(window); }
  // The first-paint watch's hooks, copied under a lock.
  FirstPaintHooks first_paint() const;
  void set_first_paint(FirstPaintHooks hooks);

  // Starts work on a thread of its own that the bridge waits for when it goes away.
  void start_thread(const char* name, std::function<void()> work);

  // The kept look at a write into an AI app's configuration.
  DoorLooks& door_looks() { return door_looks_; }
  // The Account page this bridge serves.
  account_page::AccountPage& account() { return *account_; }

 private:
  Controller& controller_;
  ApiSettings settings_;
  OperationTable operations_;
  std::atomic<WebWindow*> window_{nullptr};
  mutable std::mutex lock_;
  FirstPaintHooks first_paint_;
  struct Threads;
  std::unique_ptr<Threads> threads_;
  DoorLooks door_looks_;
  std::shared_ptr<account_page::AccountPage> account_;
};

// The answer of a refusal or failure of the bridge's own: `ok` false and the sentence.
Answer refusal(const std::string& error);

}  // namespace desktop::window
