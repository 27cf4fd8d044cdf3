/*
 * Carries one run through its stages in order: command line, lock role, door, one-time copy,
 * server. A bad command line or a door that cannot be made ends the run early with its own exit
 * code. Once serving has begun, the end of input and a read error both end in 0.
 */
#include "mcp_door/seal_door/program/door_main.h"

#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/frame/one_time_copy.h"
#include "mcp_door/seal_door/program/command_line.h"
#include "mcp_door/seal_door/protocol/server.h"
#include "mcp_door/seal_door/tools/door_tools.h"
#include "mcp_door/seal_door/tools/identity.h"
#include "mcp_door/seal_door/tools/tool_table.h"
#include "seal/public/locks.h"

namespace door {

int door_main(const std::vector<std::string>& words, const ProgramSettings& settings, ProgramStreams streams) {
  CommandLine line;
  try {
    line = read_command_line(words, settings.seal_root);
  } catch (const Error& e) {
    streams.err << usage_text() << PROGRAM << ": error: " << e.what() << "\n" << std::flush;
    return 2;
  }
  if (line.help) {
    streams.help << help_text() << std::flush;
    return 0;
  }
  seal::set_role("door");
  // Optional so that the door can be made inside the try and still live on after it, for the copy
  // and the tools.
  std::optional<Door> door;
  try {
    door.emplace(line.root, settings.door);
  } catch (const Error& e) {
    streams.err << PROGRAM << ": " << e.what() << "\n" << std::flush;
    return 1;
  }
  // A text that comes back is only printed; the door goes on to serve.
  if (auto said = copy_out_once(*door)) streams.err << PROGRAM << ": " << *said << "\n" << std::flush;
  const DoorTools tools(*door);
  // The two callbacks hold tools and streams by reference, so both must outlive the server; tools
  // does because it is declared first.
  protocol::Server server(
      protocol::ServerIdentity{.name = std::string(SERVER_NAME),
                               .version = std::string(SERVER_VERSION),
                               .instructions = std::string(INSTRUCTIONS)},
      tool_table(),
      [&](const std::string& name, const nlohmann::json& arguments) { return tools.call(name, arguments); },
      [&](const std::string& note) { streams.err << PROGRAM << ": " << note << "\n"
                                                 << std::flush; });
  try {
    server.serve(streams.in, streams.out);
  } catch (const std::system_error& e) {
    // The host closed the door's input in a way a read reports as an error: nothing more comes.
    streams.err << PROGRAM << ": standard input could not be read: " << e.what() << "\n" << std::flush;
  }
  return 0;
}

}  // namespace door
