#pragma once
// The built program in a session bus of its own (dbus-run-session) under a virtual display
// (Xvfb), with the tests' notification server on the bus recording every notification it is
// asked to show, over a home folder the test owns; ended and waited for when the value goes.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/app/tray_object.h"
#include "desktop/pelorin_desktop/app/window_library.h"
#include "program_run.h"
#include "virtual_display.h"

namespace desktop::testing {

inline constexpr const char* SESSION_BUS = "/usr/bin/dbus-run-session";
#ifdef NOTIFICATION_SERVER
inline constexpr const char* NOTIFICATION_SERVER_PROGRAM = NOTIFICATION_SERVER;
#else
inline constexpr const char* NOTIFICATION_SERVER_PROGRAM = "";
#endif

// Why a run in the real window cannot be made here; empty when it can.
inline std::string real_window_missing_part() {
  const std::filesystem::path program(PELORIN_PROGRAM);
  if (window_library_missing_here(program.parent_path())) return "the window's object is not built here";
  if (!std::filesystem::exists(program.parent_path() / TRAY_OBJECT)) return "the tray's object is not built here";
  if (!std::filesystem::exists(display::XVFB)) return "no virtual display program";
  if (!std::filesystem::exists(SESSION_BUS)) return "no dbus-run-session";
  if (std::string(NOTIFICATION_SERVER_PROGRAM).empty()) return "the tests' notification server is not built here";
  return {};
}

class BusSession {
 public:
  // server_words go to the notification server before the program (--markup, --absent).
  BusSession(const std::filesystem::path& home, const std::filesystem::path& program,
             const std::vector<std::string>& server_words = {})
      : home_(home) {
    if (screen_.display().empty()) return;
    // The web view's own sandbox cannot start inside a container; the web view's and GLib's
    // threads outlive the leak checker's stop at exit: both are for this process alone.
    std::vector<std::string> settings{"DISPLAY=" + screen_.display(), "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"};
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    settings.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") +
                       "detect_leaks=0");
    std::vector<std::string> words{"--",    NOTIFICATION_SERVER_PROGRAM, "--record", record().string(),
                                   "--pid", pid_file().string()};
    words.insert(words.end(), server_words.begin(), server_words.end());
    words.insert(words.end(), {"--", program.string()});
    session_ = start_program(SESSION_BUS, words, home_, home_ / "out.txt", err_file(), settings);
    if (session_ <= 0) return;
    display::wait_until([&] { return !file_text(pid_file()).empty(); }, std::chrono::seconds(30));
    program_ = std::atoi(file_text(pid_file()).c_str());
  }
  ~BusSession() {
    if (program_ > 0 && ::kill(program_, 0) == 0) ::kill(program_, SIGKILL);
    if (session_ > 0 && !display::reap(session_, std::chrono::seconds(20))) {
      ::kill(session_, SIGKILL);
      display::reap(session_, std::chrono::seconds(10));
    }
  }
  BusSession(const BusSession&) = delete;
  BusSession& operator=(const BusSession&) = delete;

  bool started() const { return program_ > 0; }
  std::filesystem::path engine() const { return home_ / ".local/share/pelorin"; }
  std::filesystem::path record() const { return home_ / "notifications.jsonl"; }
  std::filesystem::path pid_file() const { return home_ / "program.pid"; }
  std::filesystem::path err_file() const { return home_ / "err.txt"; }

  // Ends the program with the terminate signal; the session's exit code, which is the program's.
  std::optional<int> quit() {
    if (::kill(program_, SIGTERM) != 0) return std::nullopt;
    const std::optional<int> code = display::reap(session_, std::chrono::seconds(60));
    if (code) session_ = -1;
    return code;
  }

 private:
  std::filesystem::path home_;
  display::VirtualDisplay screen_;
  pid_t session_ = -1;
  pid_t program_ = -1;
};

}  // namespace desktop::testing
