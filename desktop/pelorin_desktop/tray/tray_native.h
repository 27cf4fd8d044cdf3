#pragma once
// The tray as the program sees it: one icon with a picture, a title and a menu. The tray's own
// object (a shared object of its own on Linux, built against the system's tray library)
// implements these interfaces; the program loads it and asks it for a TraySystem. Only standard
// types cross, so the object links nothing of the desktop library.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace desktop::tray {

// One menu item. Its label is asked for again each time the menu is built; enabled, default and
// what a click does are fixed when the icon is made.
struct NativeItem {
  std::function<std::string()> label{};
  bool enabled = true;
  bool is_default = false;
  // Runs on the tray's own thread: it must return at once.
  std::function<void()> click{};
};

struct NativeSpec {
  std::string name;
  // The icon's picture, a PNG file.
  std::filesystem::path picture{};
  // The words a tooltip shows, or the title where the tray has no tooltip.
  std::string title{};
  std::vector<NativeItem> items{};
};

// A window message's handler, given its two parameters; answers the message's result.
using MessageHandler = std::function<long long(unsigned long long wparam, long long lparam)>;

// One icon. Every method may be called from any thread; the object hands the work to the
// tray's own loop. A failure raises std::runtime_error.
class NativeTray {
 public:
  virtual ~NativeTray() = default;
  virtual void set_picture(const std::filesystem::path& png) = 0;
  virtual void set_title(const std::string& title) = 0;
  // Builds the menu again from the items' labels.
  virtual void rebuild_menu() = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  // Shows a notification; false when the tray cannot show one.
  virtual bool notify(const std::string& title, const std::string& body) = 0;
  // Whether the tray's own window keeps a table of handlers for its messages (Windows only).
  virtual bool keeps_message_handlers() { return false; }
  virtual void add_message_handler(int message, MessageHandler handler) { (void)message, (void)handler; }
};

// The tray library: makes icons. They show while the program's loop runs.
class TraySystem {
 public:
  virtual ~TraySystem() = default;
  // The library's own name and version.
  virtual std::string version() = 0;
  virtual std::unique_ptr<NativeTray> create(NativeSpec spec) = 0;
};

// The tray object's one exported entry: a TraySystem for this process, or nullptr when it
// cannot show a tray here. The interfaces' version number is handed in, so an object built
// against other ones answers nullptr rather than misbehave.
inline constexpr int TRAY_INTERFACE = 1;
inline constexpr const char* TRAY_ENTRY = "pelorin_tray_system";
using TrayEntry = TraySystem* (*)(int interface_version);

}  // namespace desktop::tray
