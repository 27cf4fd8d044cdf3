#pragma once
// Start at sign-in: one string value in the current user's Run key, naming the installed program
// in double quotes followed by the quiet-start option, which the installer writes identically.
// Only Windows has it; elsewhere every answer says so and nothing is written. The key is reached
// through a small interface, so the rules are the same against the real registry and a test's.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::autostart {

inline constexpr std::string_view RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view VALUE_NAME = "Pelorin";
inline constexpr std::string_view BACKGROUND_FLAG = "--background";

inline constexpr std::string_view NOT_BUILT =
    "Starting this app when your computer starts is not available on this system, so nothing was changed.";
inline constexpr std::string_view NOT_INSTALLED =
    "Starting this app when your computer starts works only in the installed app, so nothing was changed.";
inline constexpr std::string_view TURNED_ON = "This app will start when your computer starts.";
inline constexpr std::string_view TURNED_OFF = "This app will not start by itself when your computer starts.";
inline constexpr std::string_view NOT_CHANGED = "Could not change whether this app starts when your computer starts: ";

// What the registry raises when a read or write fails; its text is the reason shown.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The current user's Run key, holding VALUE_NAME.
class RunKey {
 public:
  virtual ~RunKey() = default;
  // The value's data; none when the key or the value is not there. A value that is not a
  // string reads as empty text. Opens the key for reading only.
  virtual std::optional<std::string> read() = 0;
  // Writes the value as a string, making the key when it is not there.
  virtual void write(const std::string& data) = 0;
  // Deletes the value; one that is not there is no error.
  virtual void remove() = 0;
};

// Where the setting is asked about.
struct Place {
  System system = this_system();
  // An installed build, not a development run.
  bool installed = false;
  // The installed program's full path.
  std::filesystem::path program{};
  // The Run key; none in a build without the registry (a failure on Windows).
  RunKey* key = nullptr;
};

// A change's answer: done, the state after it (none: unknown), one sentence for the person.
struct Answer {
  bool ok = false;
  std::optional<bool> on{};
  std::string line;
  bool operator==(const Answer&) const = default;
};

// The value's data for the program: "\"<program>\" --background".
std::string run_value(const std::filesystem::path& program);
// True when the value is there, false when the key or value is not, none off Windows or when
// the registry cannot be read.
std::optional<bool> is_on(const Place& place);
Answer set_on(bool on, const Place& place);
// Rewrites a value an earlier version left in another form; never creates or deletes it.
// Answers whether it rewrote the value; any failure answers false.
bool refresh(const Place& place);
// Whether a kept value starts the same program with the same arguments as the wanted one, with
// Windows's leniency for the path's letter case and slashes.
bool same_run_value(const std::optional<std::string>& value, std::string_view wanted);

}  // namespace desktop::autostart
