// Any bytes as an agent tool's settings file: read for editing or refused with a connect
// refusal; a file that reads takes the five hooks and gives them back, and merge then unmerge
// leaves the exact bytes of any file Connect would have had to rewrite only for its own hooks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/pelorin_desktop/agent_tools/connect_error.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/agent_tools/settings_merge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using desktop::connect::HookPair;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  nlohmann::ordered_json settings;
  try {
    settings = desktop::connect::load_settings("/s/settings.json", bytes);
  } catch (const desktop::connect::ConnectError&) {
    return 0;
  }
  const std::vector<HookPair> five = desktop::connect::hooks_wanted(
      "'/p' lifecycle start --hook", "'/p' check-text --hook", "'/p' lifecycle compact --hook",
      "'/p' lifecycle end --hook", "'/p' outside-read --hook");
  std::string written;
  try {
    written = desktop::connect::dump_settings(settings);
  } catch (const desktop::Error&) {
    return 0;  // a key that is not UTF-8 cannot be written back; Connect refuses it earlier
  }
  nlohmann::ordered_json merged = settings;
  const auto result = desktop::connect::merge_hooks(merged, five);
  // Every wanted hook is there in Connect's form afterwards.
  for (const auto& [event, command] : five) {
    if (!desktop::connect::has_command(merged["hooks"][event], command)) std::abort();
  }
  // Merging again adds nothing.
  nlohmann::ordered_json again = merged;
  if (!desktop::connect::merge_hooks(again, five).added.empty()) std::abort();
  desktop::connect::unmerge_hooks(merged, result.added, result.created);
  // With nothing narrowed (no wanted command was there before), the bytes come back.
  bool narrowed = false;
  if (settings.contains("hooks")) {
    for (const auto& [event, command] : result.added) {
      if (settings["hooks"].contains(event) && desktop::connect::has_command(settings["hooks"][event], command)) {
        narrowed = true;
      }
    }
  }
  if (!narrowed && desktop::connect::dump_settings(merged) != written) std::abort();
  return 0;
}
