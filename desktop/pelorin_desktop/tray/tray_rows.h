#pragma once
// The tray's words and menu rows: pure, so the self-test and the page use them without a tray.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/status/status.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop::tray {

inline constexpr std::string_view APP_NAME = "Pelorin";

// The ten actions, in the order of the menu's rows.
inline constexpr std::array<std::string_view, 10> ACTIONS{"open",  "quit",  "status", "backup",   "changes",
                                                          "check", "proof", "pause",  "settings", "help"};

inline constexpr std::string_view OPEN = "Open";
inline constexpr std::string_view QUIT = "Quit";
inline constexpr std::string_view SEE_CHANGES = "See changes";
inline constexpr std::string_view CHECK_NOW = "Check now";
inline constexpr std::string_view PROOF = "Make a proof bundle";
inline constexpr std::string_view PAUSE = "Pause checking for 1 hour";
inline constexpr std::string_view SETTINGS = "Settings";
inline constexpr std::string_view HELP = "Help";
inline constexpr std::string_view NOT_BACKED_UP = "Not backed up yet";

struct Row {
  std::string label;
  std::string_view action;
  bool enabled = true;
  bool is_default = false;
  bool operator==(const Row&) const = default;
};

// What the tray is given besides the status.
struct TrayInfo {
  // The changes waiting.
  int count = 0;
  // When the status was last checked.
  std::optional<TimePoint> checked{};
  // The backup's one line, or empty.
  std::string backup_line{};
  // The words beside the light, or empty.
  std::string here{};
};

// The Home light's one line with the words beside it, cut to the tray's 127 characters.
std::string tooltip(const Status& status, std::string_view here = "");
// "{here}. " when there are words, the card's headline, " Checked ", the local clock time of
// the check or "just now", and ".".
std::string status_row(const Status& status, const std::optional<TimePoint>& checked = std::nullopt,
                       std::string_view here = "", const ZoneOffset& zone = local_zone());
// The ten rows, in ACTIONS' order.
std::vector<Row> menu_rows(const Status& status, int count = 0, const std::optional<TimePoint>& checked = std::nullopt,
                           std::string_view backup_line = "", std::string_view here = "",
                           const ZoneOffset& zone = local_zone());
std::vector<Row> menu_rows(const Status& status, const TrayInfo& info, const ZoneOffset& zone = local_zone());

}  // namespace desktop::tray
