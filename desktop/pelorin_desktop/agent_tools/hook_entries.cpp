/*
 * Builds the hook entries for an agent tool's settings and finds their commands again, so writing
 * and checking share one idea of an entry's shape.
 */
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"

#include "desktop/pelorin_desktop/walk/file_digest.h"

namespace desktop::connect {
namespace {

// Ends in a zero byte, which no settings file the strict reader accepts holds.
constexpr std::string_view ABSENT_MARKER{"pelorin: no settings file\0", 26};

}  // namespace

const HookEvent* hook_event(std::string_view event) {
  for (const HookEvent& e : HOOK_EVENTS) {
    if (e.event == event) return &e;
  }
  return nullptr;
}

nlohmann::ordered_json hook_entry(std::string_view event, std::string_view command) {
  nlohmann::ordered_json hook = nlohmann::ordered_json::object();
  hook["type"] = "command";
  hook["command"] = std::string(command);
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  // An event not in the table still gets an entry, without a matcher.
  const HookEvent* known = hook_event(event);
  if (known && known->matcher) entry["matcher"] = std::string(*known->matcher);
  entry["hooks"] = nlohmann::ordered_json::array({hook});
  return entry;
}

// Settings can be edited by hand, so a part of unexpected shape is skipped rather than refused,
// and the search goes on to the next entry.
bool has_command(const nlohmann::ordered_json& entries, std::string_view command) {
  if (!entries.is_array()) return false;
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    const auto hooks = entry.find("hooks");
    if (hooks == entry.end() || !hooks->is_array()) continue;
    for (const auto& hook : *hooks) {
      if (!hook.is_object()) continue;
      const auto c = hook.find("command");
      if (c != hook.end() && c->is_string() && c->get_ref<const std::string&>() == command) return true;
    }
  }
  return false;
}

// An empty file and a missing one differ: the first hashes no bytes, the second hashes the marker.
std::string settings_fingerprint(const std::optional<std::string>& data) {
  return sha256_text(data ? std::string_view(*data) : ABSENT_MARKER);
}

}  // namespace desktop::connect
