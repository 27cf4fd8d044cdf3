#pragma once
// The backup's standing in one line for the tray, the window and the wake packet, and the
// Backup page's words for the last good backup. Both read the note as standing gives it (its
// last_ok taken from the record), and believe no success dated ahead of the clock.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop::backup {

inline constexpr std::string_view LINE_OK = "ok";
inline constexpr std::string_view LINE_FAILED = "failed";
inline constexpr std::string_view LINE_STALE = "stale";
inline constexpr std::string_view LINE_NEVER = "never";

// (kind, text): "Backup failed at 2:10 AM, see why", "Not backed up yet", "No backup in 30
// hours", "Backed up 5 min ago, all good". Never raises.
std::pair<std::string, std::string> line(const nlohmann::json& state, TimePoint now,
                                         const ZoneOffset& zone = local_zone());

// "No backup has been made yet." or "Last backup: today at 2:14 PM, 3 hours ago.". Never raises.
std::string last_text(const nlohmann::json& state, TimePoint now, const ZoneOffset& zone = local_zone());

}  // namespace desktop::backup
