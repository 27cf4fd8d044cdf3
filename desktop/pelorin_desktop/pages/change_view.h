#pragma once
// See the change: a file's sealed copy beside the file now, or, for a file the seal pass set
// aside from memory/, what memory holds at the path it came from beside what was set aside.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/status/time_words.h"

namespace desktop::pages {

inline constexpr std::string_view UNKNOWN_TIME = "an unknown time";

// The local clock time of the file's last change, or "an unknown time".
std::string changed_clock(const std::filesystem::path& file, const ZoneOffset& zone = local_zone());

// {path, before, after, new, changed} and set_aside_from for a set-aside file; raises what the
// live path rule raises for a path outside the engine files.
nlohmann::ordered_json change_view(Engine& engine, std::string_view rel, const ZoneOffset& zone = local_zone());

}  // namespace desktop::pages
