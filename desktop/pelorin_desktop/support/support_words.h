#pragma once
// The support report's fixed words: what stands in for every name, path, secret and reason the
// report leaves out, and how much of each log it shows.
#include <array>
#include <cstddef>
#include <string_view>

namespace desktop::support {

inline constexpr std::size_t LOG_LINES = 40;
inline constexpr std::size_t TAIL_BYTES = 262144;
inline constexpr std::string_view DOOR = "pelorin-seal-mcp";
inline constexpr std::string_view HIDDEN = "<hidden>";
inline constexpr std::string_view USER = "<user>";
inline constexpr std::string_view MEMORY_HIDDEN = "memory/<a file>";
inline constexpr std::string_view NOTE = "<a note>";
inline constexpr std::string_view UNREADABLE = "<a log line that could not be read>";
inline constexpr std::string_view REASON_HIDDEN = "<the reason is not shown, as it can name a note>";
inline constexpr std::string_view REST_HIDDEN = "<the rest is not shown>";
inline constexpr std::string_view ENGINE_FOLDER = "<the engine folder>";
inline constexpr std::string_view TITLE = "Pelorin support report";
inline constexpr std::string_view APP_LOG = "jobs/light.jsonl";

// The writer words a seal log line may name, longest first.
inline constexpr std::array<std::string_view, 11> WRITERS{"restore-drill", "heartbeat", "lifecycle", "watcher",
                                                          "handoff",       "person",    "backup",    "setup",
                                                          "agent",         "tour",      "pin"};

// Light reasons shown whole, and those of which only the start is shown.
inline constexpr std::array<std::string_view, 5> SAFE_REASONS{
    "verified", "not checked yet", "not set up yet", "the app was closed",
    "the app stopped without closing, or the computer was off"};
inline constexpr std::array<std::string_view, 3> SAFE_STARTS{"could not check: ", "could not check since ",
                                                             "your backup is too old: "};

}  // namespace desktop::support
