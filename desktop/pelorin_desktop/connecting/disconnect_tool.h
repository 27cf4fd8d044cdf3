#pragma once
// Disconnect of one agent tool: exactly what its Connect added is taken out again (a file left
// as Connect wrote it gets its backed-up bytes back, a file edited since keeps every edit), the
// guard's end is sealed, and the entry leaves the connection record. The record and the backups
// are used only while they stand as the person sealed them.
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/connecting/connect_report.h"
#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::connecting {

struct DisconnectArgs {
  // Whether the guard's end is sealed (Connect taking an earlier connection out says no).
  bool end_guard = true;
  // The home folder the record's entries are checked against.
  std::optional<std::filesystem::path> home{};
  const Clock* clock = &system_clock();
};

// Refuses (ConnectError) with nothing of the tool's files changed; "not connected; nothing
// changed" for a tool the record does not name.
Report disconnect(Engine& engine, const std::string& tool_id, const DisconnectArgs& args = {});

// "backed up {paths} to {folder}" for the files that were there, or the words for none.
std::string backed_up_line(const std::vector<std::string>& paths, const std::filesystem::path& folder);

}  // namespace desktop::connecting
