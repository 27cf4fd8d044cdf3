#pragma once
// The heartbeat and pin cadence, and the cadence verify judges silence by. A setting or a
// caller can tighten it below an hour, never loosen it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace seal {

inline constexpr std::int64_t DEFAULT_CADENCE_SECONDS = 3600;

// From SEAL_PIN_INTERVAL_SECONDS, read again at every call; 3600 when unset.
// Throws std::invalid_argument for a setting that is not a positive whole number.
std::int64_t cadence_seconds();
// The given cadence (a whole number above zero), or the setting when none is given.
std::int64_t judged_cadence(const std::optional<nlohmann::json>& cadence = std::nullopt);

}  // namespace seal
