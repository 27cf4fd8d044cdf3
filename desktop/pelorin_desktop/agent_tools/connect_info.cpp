/*
 * Gathers what the Connect page shows: the connection line, the backups folder and each detected
 * tool with its connected state. Failures come back as text in the result: a missing engine folder
 * or unreadable record ends the work early, while a missing home folder only leaves its tool out.
 */
#include "desktop/pelorin_desktop/agent_tools/connect_info.h"

#include "desktop/pelorin_desktop/agent_tools/connection_record.h"
#include "desktop/pelorin_desktop/agent_tools/hook_entries.h"
#include "desktop/pelorin_desktop/core/error.h"

namespace desktop::connect {

ConnectInfo connect_info(const FoundEngine& found, const FoundFolder& home,
                         const std::optional<std::filesystem::path>& project, System system) {
  ConnectInfo info;
  if (found.engine == nullptr) {
    info.error = "could not find the engine folder: " + found.why;
    return info;
  }
  nlohmann::ordered_json record;
  try {
    record = read_record(*found.engine, home.path, system);
  } catch (const Error& e) {
    info.error = e.what();
    return info;
  }
  info.ok = true;
  info.line = connection_line(connected_names(record));
  info.backups = found.engine->folder().file(BACKUPS);
  std::optional<std::filesystem::path> picked = project;
  if (picked && picked->empty()) picked.reset();
  const auto& connections = record["connections"];
  for (Tool& tool : detect(home.path, picked, system)) {
    // Looked up before the tool is moved on the next line, since the move may leave its id empty.
    const bool connected = connections.contains(tool.id);
    info.tools.push_back({std::move(tool), connected});
  }
  // ok stays true here, because tools of a picked project can still be listed without a home
  // folder.
  if (!home.path) info.error = "could not look in the home folder: " + home.why;
  return info;
}

}  // namespace desktop::connect
