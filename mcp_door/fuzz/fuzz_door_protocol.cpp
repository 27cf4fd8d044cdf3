// The door's protocol reader over any bytes on its standard input: every line gets one JSON-RPC
// message or nothing, each message is one line that parses as a JSON-RPC 2.0 result or error,
// and nothing crashes. The tools answer through the frame and the note name rule, as the
// door's do, without a store.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "mcp_door/seal_door/frame/note_rule.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/protocol/server.h"
#include "mcp_door/seal_door/tools/tool_table.h"

namespace {

door::protocol::Server& server() {
  static door::protocol::Server made(door::protocol::ServerIdentity{"pelorin-seal-mcp", "0.1.5", "fuzz"},
                                     door::tool_table(), [](const std::string& name, const nlohmann::json& arguments) {
                                       return door::run_tool(name, [&] {
                                         const auto given = arguments.find("namespace");
                                         const std::string note =
                                             door::note_name(given == arguments.end() ? nlohmann::json() : *given);
                                         nlohmann::ordered_json out;
                                         out["verdict"] = "OK";
                                         out["problems"] = nlohmann::ordered_json::array();
                                         out["namespace"] = note;
                                         return out;
                                       });
                                     });
  return made;
}

void check(const std::string& line) {
  if (line.find('\n') != std::string::npos) __builtin_trap();
  const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
  if (message.is_discarded() || !message.is_object() || message.value("jsonrpc", "") != "2.0" ||
      !message.contains("id") || message.contains("result") == message.contains("error"))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  std::size_t lines = 1;
  for (char c : bytes) lines += c == '\n' ? 1 : 0;
  std::size_t answers = 0;
  server().serve(in, [&](const std::string& line) {
    check(line);
    ++answers;
  });
  if (answers > lines) __builtin_trap();
  return 0;
}
