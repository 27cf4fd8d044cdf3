#pragma once
// The Memory page: every live engine file as a card (the index, the facts and the others), the
// files whose live copy is gone while a sealed copy remains, the outside-read note's clears and
// the sessions it holds, and whether this is the whole of what the agent remembers. It only
// reads: no lock, nothing written.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop::pages {

inline constexpr std::string_view COMPLETE_LINE = "This is everything your agent remembers. Nothing else is stored.";
inline constexpr std::string_view NEVER_CLEARED = "It has not been cleared yet.";

// Where the count line stands: the Log ends it with ".", the Memory page sends the person to
// the Log.
enum class CountOn { log, memory_page };

// "It has not been cleared yet." or "The outside read note was cleared {once|n times} since
// {the oldest clear's local time}" and the ending; clears newest first, each with its ts.
std::string count_line(const std::vector<nlohmann::json>& clears, CountOn on, const ZoneOffset& zone = local_zone());

// The page's view; a live file or sealed copy that cannot be read at all raises.
nlohmann::ordered_json memory(Engine& engine, TimePoint now, const ZoneOffset& zone = local_zone());

// The Log's history of the outside read note: {rows, count_line, kept_working}.
nlohmann::ordered_json outside_clears(Engine& engine, const ZoneOffset& zone = local_zone());

}  // namespace desktop::pages
