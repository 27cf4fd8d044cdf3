#pragma once
// The exact forms every part of the backup shares: the time form of the backup log and the
// manifests, the canonical line form their digests are taken over, and byte counts for people.
#include <chrono>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/core/clock.h"

namespace desktop::backup {

// UTC with microseconds, "2026-12-17T14:02:03.000004Z".
std::string ts_text(TimePoint at);
// Only that exact form reads as a time; anything else reads as none.
std::optional<TimePoint> read_ts(std::string_view text);

// JSON with its keys sorted, "," and ":" without blanks, characters beyond ASCII written raw in
// UTF-8, then one line feed: the bytes of a manifest and of each backup log line.
std::string canonical(const nlohmann::json& value);

// How far ahead of the clock a recorded time may be and still be believed: clocks drift.
inline constexpr std::chrono::minutes AHEAD_ALLOWED{5};

// A failure as the note and the person read it: its message, or its kind's name when it has none.
std::string message_of(const std::exception& e);

inline constexpr std::uint64_t GB = 1073741824;
// "5 GB", "1.5 MB", "12 KB", "1023 bytes".
std::string size_text(std::uint64_t bytes);

}  // namespace desktop::backup
