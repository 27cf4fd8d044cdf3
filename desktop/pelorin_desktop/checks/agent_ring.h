#pragma once
// The ring of agent checks: a file of 16,384 bytes in the program's own state folder beside the
// engine folder (never inside it, so a hook never changes a file the seal watches), 64 slots of
// 256 bytes, one row a slot. Slots 0 to 7 hold only session starts and connects, so a long run
// of tool-call checks never pushes the last wake out. A row holds a running number, the time,
// which hook ran, how it answered and, for a stopped call, the rule's number: nothing of what
// the agent wrote or was about to do. Writing never raises and never waits long.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

inline constexpr std::size_t RING_SLOTS = 64;
inline constexpr std::size_t RING_ROW = 256;
inline constexpr std::size_t RING_BYTES = RING_SLOTS * RING_ROW;
inline constexpr std::size_t RING_WAKES = 8;
inline constexpr std::int64_t RING_N_MAX = 1'000'000'000'000;
inline constexpr std::int64_t RING_RULE_MAX = 999'999;
// How far ahead of now a row may be dated and still be read.
inline constexpr std::chrono::minutes RING_AHEAD{5};
// How long a writer waits for the ring's lock before it writes without it.
inline constexpr std::chrono::milliseconds RING_LOCK_WAIT{250};
inline constexpr std::string_view RING_FILE = "agent_checks.ring";
inline constexpr std::string_view RING_LOCK_FILE = "agent_checks.lock";

namespace hooks {
inline constexpr std::string_view START = "start";
inline constexpr std::string_view COMPACT = "compact";
inline constexpr std::string_view END = "end";
inline constexpr std::string_view CHECK = "check";
inline constexpr std::string_view READ = "read";
inline constexpr std::string_view CONNECT = "connect";
}  // namespace hooks
inline constexpr std::array<std::string_view, 6> HOOKS{hooks::START, hooks::COMPACT, hooks::END,
                                                       hooks::CHECK, hooks::READ,    hooks::CONNECT};
// The hooks whose rows go to the first slots.
inline constexpr std::array<std::string_view, 2> KEPT{hooks::START, hooks::CONNECT};

inline constexpr std::string_view RING_OK = "ok";
inline constexpr std::string_view RING_BLOCKED = "blocked";
inline constexpr std::string_view RING_CANNOT = "cannot check";

struct RingRow {
  std::int64_t n = 0;
  TimePoint at{};
  std::string hook;
  std::string result;
  std::optional<std::int64_t> rule;
  bool operator==(const RingRow&) const = default;
};

// The state folder beside the engine folder ("pelorin-state" here, "Pelorin State" on Windows
// and macOS), and the ring in it. Asking makes nothing.
std::filesystem::path state_folder(Engine& engine);
std::filesystem::path ring_path(Engine& engine);

// Writes one row; true when it was written, false otherwise. Never raises, and waits for the
// ring's lock at most a quarter of a second. now: none, the present moment.
bool record(Engine* engine, std::string_view hook, std::string_view result = RING_OK,
            std::optional<std::int64_t> rule = std::nullopt, std::optional<TimePoint> now = std::nullopt) noexcept;

// Every row that counts, oldest first by number; with now, rows dated more than five minutes
// after it are left out. Never raises and never waits.
std::vector<RingRow> read_ring(Engine* engine, std::optional<TimePoint> now = std::nullopt) noexcept;

// One slot's row, or none when the slot is empty (not 256 bytes ending in a line feed, not
// UTF-8 JSON, or not a row that counts).
std::optional<RingRow> parse_slot(std::string_view slot);
// The rows of a ring's bytes, each with its slot, in slot order.
std::vector<std::pair<std::size_t, RingRow>> parse_ring(std::string_view bytes);

}  // namespace desktop
