#pragma once
// The built tray icon: it follows the status board on every status, painting the newest status
// only (an older one that arrives late is dropped by the board's generation), keeps the menu's
// rows for the tray's menu builds, and runs each clicked row on a thread of its own.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/layout/system.h"
#include "desktop/pelorin_desktop/status/status_board.h"
#include "desktop/pelorin_desktop/tray/tray_native.h"
#include "desktop/pelorin_desktop/tray/tray_picture.h"
#include "desktop/pelorin_desktop/tray/tray_rows.h"

namespace desktop::tray {

inline constexpr const char* ACTION_THREAD = "pelorin-tray-action";

inline constexpr int WM_CLOSE = 16;
inline constexpr int WM_QUERYENDSESSION = 17;
inline constexpr int WM_ENDSESSION = 22;

// The operation of each action but "status", by action word.
using Handlers = std::map<std::string, std::function<void()>, std::less<>>;
// Gives the info the tray shows beside the status; may read the engine folder.
using InfoSource = std::function<TrayInfo()>;

// What the icon is made with besides the board, its handlers and its info.
struct TrayParts {
  TraySystem* system = nullptr;
  // The private folder each picture is written to as a PNG for the tray to read.
  std::filesystem::path pictures{};
  // The program's mark; empty: the plain tile.
  std::shared_ptr<const Mark> mark{};
  // The zone the status row's clock time is said in; empty: this computer's.
  ZoneOffset zone{};
};

class TrayIcon {
 public:
  TrayIcon(StatusBoard& board, Handlers handlers, InfoSource info, TrayParts parts);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Paints the board's newest status; called on the thread that set the board.
  void follow();
  void start();
  // Stops the tray; an error is ignored.
  void stop();
  // Shows body under title; false when it cannot be shown.
  bool notify(const std::string& title, const std::string& body);

  // What the icon shows now.
  std::vector<Row> rows() const;
  std::string tooltip() const;
  // The state and count text the picture was drawn for ("red 3", "green").
  std::string picture_key() const;
  NativeTray& native() { return *native_; }

 private:
  void paint(const Status& status, const TrayInfo& info);
  void rebuild();
  std::filesystem::path write_picture(const Status& status, int count);

  StatusBoard& board_;
  Handlers handlers_;
  InfoSource info_;
  TrayParts parts_;
  std::unique_ptr<NativeTray> native_;
  mutable std::mutex rows_lock_;
  std::vector<Row> rows_;
  mutable std::mutex follow_lock_;
  std::string tooltip_;
  std::string picture_key_;
  std::mutex menu_lock_;
};

// The icon, made for the board's status and listening to the board; not started.
std::shared_ptr<TrayIcon> build_tray(StatusBoard& board, Handlers handlers, InfoSource info, TrayParts parts);

// Where the system's end of the session reaches the tray's own window (Windows only): adds the
// handlers and answers true, else adds nothing and answers false. say gets each line for the
// window log; a failure there changes no answer.
bool listen_for_end(TrayIcon& icon, std::function<void()> on_end, std::atomic<bool>& ending,
                    System platform = this_system(), std::function<void(const std::string&)> say = {});

}  // namespace desktop::tray
