#pragma once
// The MCP server over standard input and output: JSON-RPC 2.0 messages, one per line, with no
// other framing. It answers initialize, ping, tools/list and tools/call, takes
// notifications/initialized, and gives the method-not-found error for any other request; a
// notification it does not know is passed over, and a response sent to it is ignored.
// Nothing but messages is ever written to its output. An answer carries the request's id
// spelled as the request spelled it; a request whose text is not UTF-8 (bytes that are not, or
// a \u escape of a lone surrogate) is answered with an error and its own id, so the client is
// never left waiting, and only a line that is not JSON at all gets a parse error with no id.
#include <array>
#include <functional>
#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace door::protocol {

// The protocol revisions the server speaks, newest first: the first brought tool titles,
// output schemas and structured content. A client asking for one of these gets it; any other
// request gets the newest, and the client decides.
inline constexpr std::array<std::string_view, 2> PROTOCOL_VERSIONS = {"2025-11-25", "2025-06-18"};

// JSON-RPC's error codes.
inline constexpr int PARSE_ERROR = -32700;
inline constexpr int INVALID_REQUEST = -32600;
inline constexpr int METHOD_NOT_FOUND = -32601;
inline constexpr int INVALID_PARAMS = -32602;
inline constexpr int INTERNAL_ERROR = -32603;

// The longest message line read; a longer one is answered as a parse error and passed over.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 64u * 1024 * 1024;
// The deepest nesting of lists and objects a message may have; a deeper one is answered as a
// parse error before it is read into memory.
inline constexpr std::size_t MAX_MESSAGE_DEPTH = 512;

struct ServerIdentity {
  std::string name;
  std::string version;
  std::string instructions;
};

struct ToolHints {
  bool read_only = false;
  bool destructive = false;
  bool idempotent = false;
  bool open_world = false;
};

struct ToolDefinition {
  std::string name;
  std::string title;
  std::string description;
  nlohmann::ordered_json input_schema;
  nlohmann::ordered_json output_schema;
  ToolHints hints;
};

// A tool body that failed with something that is not a result: the call is answered with an
// internal error carrying this short sentence. Any other exception a tool lets out is answered
// the same way, with a sentence of the server's own.
class ToolFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One tool call: the tool's name (always one of the definitions) and its arguments (an
// object); the result object the tool answers with.
using CallTool = std::function<nlohmann::ordered_json(const std::string& name, const nlohmann::json& arguments)>;
// Where the server says what a client does not see (an internal error's whole story): one
// line of text for the process's standard error.
using Note = std::function<void(const std::string& line)>;

// The revision answered for what a client asked.
std::string answered_version(const nlohmann::json& requested);

class Server {
 public:
  Server(ServerIdentity identity, std::vector<ToolDefinition> tools, CallTool call, Note note = {});

  // The answer to one message line (its line feed taken off), as one line without a line
  // feed, or none when the line calls for no answer.
  std::optional<std::string> answer(std::string_view line);

  // Reads message lines from in until it ends, writing each answer and a line feed through
  // write, which sends it on at once; a line over max_bytes gets a parse error.
  // Returns when the input ends; what write throws ends the serving and is passed on.
  void serve(std::istream& in, const std::function<void(const std::string& line)>& write,
             std::size_t max_bytes = MAX_MESSAGE_BYTES);

  // The tools as tools/list gives them.
  nlohmann::ordered_json tools_list() const;

 private:
  nlohmann::ordered_json initialize(const nlohmann::json& params) const;
  nlohmann::ordered_json call_tool(const nlohmann::json& params);

  ServerIdentity identity_;
  std::vector<ToolDefinition> tools_;
  std::string tools_list_text_;  // the tools list, written once: it never changes
  CallTool call_;
  Note note_;
};

}  // namespace door::protocol
