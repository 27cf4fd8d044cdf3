#pragma once
// Connect of one agent tool: the pointer block into its instructions file and, for a tool with
// hooks, the five hooks into its settings file, each file backed up first; the connection
// record of what was added, sealed as the person's; then the guard of what was written,
// recorded as the person's. A tool's settings file without a hooks key is changed only after
// the person said yes to the exact block shown (the yes handshake).
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/agent_tools/agent_tools.h"
#include "desktop/pelorin_desktop/connecting/connect_report.h"
#include "desktop/pelorin_desktop/connecting/hook_lines.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/guard_record.h"

namespace desktop::connecting {

struct ConnectArgs {
  HookLines commands;
  // The person's yes to a hooks block, and the settings fingerprint the question carried.
  bool allow_hooks_key = false;
  std::optional<std::string> hooks_key_seen{};
  // The home folder, the search paths, the clock: as the guard reads them.
  guard::GuardSetting setting{};
};

// Connects the tool to the engine folder at root. Refuses (ConnectError, HooksKeyNeeded,
// HooksKeyChanged) before its first write; a system failure while writing stops it there,
// leaving what was written and its backup. A guard that cannot be recorded, or a connection
// record that cannot be sealed, is a line of the report.
Report connect(Engine& engine, const connect::Tool& tool, const ConnectArgs& args);

}  // namespace desktop::connecting
