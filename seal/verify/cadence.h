#pragma once
// The heartbeat and pin cadence, and the cadence verify judges silence by. A setting or a
// caller can tighten it below an hour, never loosen it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace seal {

inline constexpr std::int64_t DEFAULT_CADENCE_SECONDS = 3600;

// The text of SEAL_PIN_INTERVAL_SECONDS as it reads now, or none when it is not set. Read
// once where a verify or a write begins, and handed down as a value from there.
std::optional<std::string> cadence_setting();
// The cadence a setting's text gives; 3600 when there is none. Throws std::invalid_argument
// for a text that is not a positive whole number.
std::int64_t cadence_from_setting(const std::optional<std::string>& text);
// From SEAL_PIN_INTERVAL_SECONDS, read again at every call; 3600 when unset.
std::int64_t cadence_seconds();
// The given cadence (a whole number above zero), or the setting when none is given.
std::int64_t judged_cadence(const std::optional<nlohmann::json>& cadence = std::nullopt);

}  // namespace seal
