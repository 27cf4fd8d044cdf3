#pragma once
// The heartbeat and pin cadence, and the cadence verify judges silence by. A setting or a
// caller can tighten it below an hour, never loosen it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace seal {

inline constexpr std::int64_t DEFAULT_CADENCE_SECONDS = 3600;

// The cadence the text of SEAL_PIN_INTERVAL_SECONDS gives (the store's settings carry it,
// read at the program's entry); 3600 when there is none. Throws std::invalid_argument for a
// text that is not a positive whole number.
std::int64_t cadence_from_setting(const std::optional<std::string>& text);
// The given cadence (a whole number above zero), or the setting's when none is given.
std::int64_t judged_cadence(const std::optional<nlohmann::json>& cadence = std::nullopt,
                            const std::optional<std::string>& setting = std::nullopt);

}  // namespace seal
