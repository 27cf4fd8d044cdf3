#pragma once
// The five hooks Connect merges into an agent tool's settings: their events, command tails,
// matchers and the words they are described by, the shape of one hook entry, and the settings
// fingerprint a person's yes is tied to.
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace desktop::connect {

struct HookEvent {
  std::string_view event;
  std::string_view tail;
  // "*" for the hooks around each tool call; none for the session's own events.
  std::optional<std::string_view> matcher;
};

// In the order Connect merges them.
inline constexpr std::array<HookEvent, 5> HOOK_EVENTS{{
    {"SessionStart", "lifecycle start --hook", std::nullopt},
    {"PreToolUse", "check-text --hook", "*"},
    {"PreCompact", "lifecycle compact --hook", std::nullopt},
    {"SessionEnd", "lifecycle end --hook", std::nullopt},
    {"PostToolUse", "outside-read --hook", "*"},
}};

// What each hook is described as before Connect, in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> HOOK_WORDS{{
    {"PreToolUse", "one before each tool call it makes"},
    {"PostToolUse", "one after each tool call that notes when it read something from outside this folder"},
    {"SessionStart", "one when a session starts"},
    {"PreCompact", "one when it is compacted"},
    {"SessionEnd", "one when it ends"},
}};

// The event's entry of HOOK_EVENTS; none for an event Connect does not write.
const HookEvent* hook_event(std::string_view event);

// One entry as Connect writes it under the event: {"matcher": "*", "hooks": [...]} around
// tool calls, {"hooks": [...]} otherwise, the one hook being {"type": "command", "command": ...}.
nlohmann::ordered_json hook_entry(std::string_view event, std::string_view command);

// Whether any entry of the list is an object whose "hooks" list holds an object whose
// "command" is exactly the command.
bool has_command(const nlohmann::ordered_json& entries, std::string_view command);

// Lower-case hex SHA-256 of a settings file's bytes; a file that is not there has a
// fingerprint of its own, which no readable file has.
std::string settings_fingerprint(const std::optional<std::string>& data);

// The engine-folder-relative names of the connect folder, the record and the backups.
inline constexpr std::string_view CONNECT_DIR = "connect";
inline constexpr std::string_view RECORD = "connect/connections.json";
inline constexpr std::string_view BACKUPS = "connect/backups";
inline constexpr std::string_view CLAUDE_CODE = "claude_code";
inline constexpr std::string_view AGENTS_MD = "AGENTS.md";
inline constexpr std::string_view REFUSED = "the agent tool would refuse this settings file";

}  // namespace desktop::connect
