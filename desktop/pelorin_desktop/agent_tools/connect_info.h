#pragma once
// What the Connect page and the connect listing show: the connection line and each tool found,
// with whether it is connected. Reads only, takes no lock.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/agent_tools/agent_tools.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::connect {

struct ListedTool {
  Tool tool;
  bool connected = false;
};

struct ConnectInfo {
  // False when there is no engine folder or its connection record cannot be read; error says why.
  bool ok = false;
  std::string line = "Not connected";
  std::optional<std::string> error;
  std::vector<ListedTool> tools;
  std::filesystem::path backups;
};

// A folder found, or the reason it could not be.
struct FoundFolder {
  std::optional<std::filesystem::path> path;
  std::string why;
};

// The information for the engine folder and home folder as found, and the project folder the
// person picked (an empty one counts as none). Without a home folder only the project's tools
// are listed, and error says "could not look in the home folder: {why}".
ConnectInfo connect_info(const FoundEngine& found, const FoundFolder& home,
                         const std::optional<std::filesystem::path>& project, System system = this_system());

}  // namespace desktop::connect
