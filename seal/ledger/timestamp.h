#pragma once
// StoreCore timestamps: UTC with microseconds, "2026-10-17T09:00:00.000000Z". Valid timestamps
// sort as text in time order, so the store compares them as text.
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace seal {

using Moment = std::chrono::sys_time<std::chrono::microseconds>;
// The one clock a store reads; tests hand in their own.
using Clock = std::function<Moment()>;

inline constexpr const char* TS_FORMAT = "%Y-%m-%dT%H:%M:%S.%fZ";

Moment utc_now();
std::string format_ts(Moment moment);
bool valid_ts(std::string_view text);
bool valid_ts(const nlohmann::json& value);
// Throws std::invalid_argument for anything but a valid store timestamp.
Moment parse_ts(std::string_view text);
// The moment a valid store timestamp names, read once; none for any other text.
std::optional<Moment> read_ts(std::string_view text);

}  // namespace seal
