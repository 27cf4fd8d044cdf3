#pragma once
// The window as the program sees it: one web view showing the page, with the system's own
// dialogs. The window's object (a shared object of its own on Linux, built against the system's
// web view) implements these interfaces; the program loads it and asks it for a WindowSystem.
// Only standard types cross, so the object links nothing of the desktop library.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace desktop::window {

// What the window's object raises when it cannot do what was asked.
class WindowFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the window tells the program. Each may be empty.
struct WindowEvents {
  // The page finished loading.
  std::function<void()> loaded{};
  // The window came on screen.
  std::function<void()> shown{};
  // A close was asked (by the person or the system): true lets it go ahead, false calls it off.
  std::function<bool()> closing{};
  // A bridge call from the page: its request text, and the way to hand back the answer's text
  // (from any thread, once).
  std::function<void(std::string request, std::function<void(std::string answer)> reply)> call{};
};

struct WindowSpec {
  std::string title = "Pelorin";
  int width = 980;
  int height = 720;
  bool hidden = false;
  // The page handed over as text.
  std::string html{};
};

// A file type the open and save dialogs offer: its name ("Zip file (*.zip)") and pattern.
struct FileType {
  std::string name;
  std::string pattern;
};

// What a dialog gave: the paths picked, empty when the person closed it without a choice.
using Picked = std::vector<std::filesystem::path>;

// One window. Every method may be called from any thread; the object hands the work to its own
// loop and, for a dialog, waits for the person. A failure raises WindowFailure.
class WebWindow {
 public:
  virtual ~WebWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Closes the window for good; its closing event is raised as for any close.
  virtual void destroy() = 0;
  // Runs script in the page; does not wait for it.
  virtual void run_script(const std::string& script) = 0;
  // Shows another page: as text, or from a file's address.
  virtual void load_html(const std::string& html) = 0;
  virtual void load_file(const std::filesystem::path& file) = 0;
  virtual Picked pick_folder() = 0;
  virtual Picked pick_open_file(const std::vector<FileType>& types) = 0;
  virtual Picked pick_save_file(const std::string& suggested_name, const std::vector<FileType>& types) = 0;
  // A yes/no question: true for yes.
  virtual bool confirm(const std::string& title, const std::string& text) = 0;
};

// The window library: makes windows and runs their loop on the calling (main) thread.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // The library's own name and version ("WebKitGTK 2.50.6").
  virtual std::string version() = 0;
  // Where the library's own warnings and errors go; each a line of text.
  virtual void set_log(std::function<void(const std::string& line)> log) = 0;
  virtual std::unique_ptr<WebWindow> create(const WindowSpec& spec, WindowEvents events) = 0;
  // Runs the loop until quit; once it runs, started is called on the loop's thread.
  virtual void run(std::function<void()> started) = 0;
  // Ends the loop; from any thread.
  virtual void quit() = 0;
};

// The window object's one exported entry: a WindowSystem for this process, or nullptr when the
// system has no display. The version number of these interfaces is handed in, so an object
// built against other ones answers nullptr rather than misbehave.
inline constexpr int WINDOW_INTERFACE = 1;
inline constexpr const char* WINDOW_ENTRY = "pelorin_window_system";
using WindowEntry = WindowSystem* (*)(int interface_version);

}  // namespace desktop::window
