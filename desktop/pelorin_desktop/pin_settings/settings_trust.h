#pragma once
// Whether the pin settings may be acted on: only while pinning.json is exactly its sealed copy
// and the newest sealed row for it was written by the person. The file names a command that a
// pin runs, so a write from anywhere else, an agent's included, must never become one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::pins {

inline constexpr std::string_view SETTINGS_UNREADABLE = "pinning.json or its sealed copy cannot be read";
inline constexpr std::string_view SETTINGS_CHANGED =
    "pinning.json changed outside the Settings page and is not approved";
inline constexpr std::string_view SETTINGS_NOT_YOURS = "pinning.json was not last sealed by you";

// Whether an engine file the program writes for the person may be acted on: its live bytes
// must be its sealed copy and the newest sealed row for it the person's.
enum class SealedTrust { trusted, unreadable, changed, not_yours };
SealedTrust sealed_by_person(Engine& engine, std::string_view rel);

// Why the settings may not be acted on, or none when they may. Never fails: a ledger that
// cannot be read counts as not sealed by the person.
std::optional<std::string> settings_trusted(Engine& engine);

}  // namespace desktop::pins
