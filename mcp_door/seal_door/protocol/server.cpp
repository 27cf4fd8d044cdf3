#include "mcp_door/seal_door/protocol/server.h"

#include <algorithm>

#include "mcp_door/seal_door/core/json_text.h"
#include "mcp_door/seal_door/protocol/schema_check.h"
#include "seal/public/json_depth.h"

namespace door::protocol {
namespace {

// A request the server answers with a JSON-RPC error instead of a result.
struct ErrorAnswer {
  int code;
  std::string message;
};

bool is_request_id(const nlohmann::json& id) { return id.is_string() || id.is_number(); }

nlohmann::ordered_json as_ordered(const nlohmann::json& value) {
  // The id is echoed exactly as it came: a text or a number.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return value.get<double>();
  return nullptr;
}

std::string error_line(const nlohmann::ordered_json& id, int code, const std::string& message) {
  nlohmann::ordered_json out;
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["error"] = nlohmann::ordered_json{{"code", code}, {"message", message}};
  return message_line(out);
}

// The answer to a request whose result is already JSON text.
std::string result_line_of_text(const nlohmann::ordered_json& id, const std::string& result) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + message_line(id) + ",\"result\":" + result + "}";
}

std::string result_line(const nlohmann::ordered_json& id, nlohmann::ordered_json result) {
  nlohmann::ordered_json out;
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["result"] = std::move(result);
  return message_line(out);
}

// A short text for a sentence that may be long, on one line.
std::string short_text(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  if (text.size() > 300) text = text.substr(0, 297) + "...";
  return text;
}

}  // namespace

std::string answered_version(const nlohmann::json& requested) {
  if (requested.is_string()) {
    const std::string& asked = requested.get_ref<const std::string&>();
    for (std::string_view spoken : PROTOCOL_VERSIONS)
      if (asked == spoken) return asked;
  }
  return std::string(PROTOCOL_VERSIONS.front());
}

Server::Server(ServerIdentity identity, std::vector<ToolDefinition> tools, CallTool call, Note note)
    : identity_(std::move(identity)), tools_(std::move(tools)), call_(std::move(call)), note_(std::move(note)) {
  tools_list_text_ = message_line(tools_list());
}

nlohmann::ordered_json Server::initialize(const nlohmann::json& params) const {
  nlohmann::ordered_json out;
  const auto asked = params.find("protocolVersion");
  out["protocolVersion"] = answered_version(asked == params.end() ? nlohmann::json() : *asked);
  out["capabilities"] = nlohmann::ordered_json{{"tools", nlohmann::ordered_json{{"listChanged", false}}}};
  out["serverInfo"] = nlohmann::ordered_json{{"name", identity_.name}, {"version", identity_.version}};
  out["instructions"] = identity_.instructions;
  return out;
}

nlohmann::ordered_json Server::tools_list() const {
  nlohmann::ordered_json tools = nlohmann::ordered_json::array();
  for (const ToolDefinition& tool : tools_) {
    nlohmann::ordered_json one;
    one["name"] = tool.name;
    one["title"] = tool.title;
    one["description"] = tool.description;
    one["inputSchema"] = tool.input_schema;
    one["outputSchema"] = tool.output_schema;
    one["annotations"] = nlohmann::ordered_json{{"title", tool.title},
                                                {"readOnlyHint", tool.hints.read_only},
                                                {"destructiveHint", tool.hints.destructive},
                                                {"idempotentHint", tool.hints.idempotent},
                                                {"openWorldHint", tool.hints.open_world}};
    tools.push_back(std::move(one));
  }
  return nlohmann::ordered_json{{"tools", std::move(tools)}};
}

nlohmann::ordered_json Server::call_tool(const nlohmann::json& params) {
  const auto name = params.find("name");
  if (name == params.end() || !name->is_string()) throw ErrorAnswer{INVALID_PARAMS, "the tool's name must be text"};
  const auto tool = std::find_if(tools_.begin(), tools_.end(), [&](const ToolDefinition& t) {
    return t.name == name->get_ref<const std::string&>();
  });
  if (tool == tools_.end()) throw ErrorAnswer{INVALID_PARAMS, "Unknown tool: " + name->get<std::string>()};
  nlohmann::json arguments = nlohmann::json::object();
  if (const auto given = params.find("arguments"); given != params.end() && !given->is_null()) {
    if (!given->is_object()) throw ErrorAnswer{INVALID_PARAMS, "the tool's arguments must be an object"};
    arguments = *given;
  }
  nlohmann::ordered_json result;
  try {
    result = call_(tool->name, arguments);
  } catch (const ToolFailure& e) {
    if (note_) note_(tool->name + " failed: " + short_text(e.what()));
    throw ErrorAnswer{INTERNAL_ERROR, short_text(e.what())};
  } catch (const std::exception& e) {
    if (note_) note_(tool->name + " failed inside the door: " + short_text(e.what()));
    throw ErrorAnswer{INTERNAL_ERROR, tool->name + " failed inside the door: " + short_text(e.what())};
  }
  // A result that does not fit its own schema is a fault of the door's: it is never sent.
  std::optional<std::string> misfit;
  try {
    misfit = schema_mismatch(tool->output_schema, result);
  } catch (const std::exception& e) {
    misfit = e.what();
  }
  if (misfit) {
    if (note_) note_(tool->name + " made a result that does not fit its output schema: " + *misfit);
    throw ErrorAnswer{INTERNAL_ERROR, tool->name + " made a result that does not fit its output schema"};
  }
  const bool refused = result.is_object() && result.contains("refused") && result["refused"].is_boolean() &&
                       result["refused"].get<bool>();
  nlohmann::ordered_json out;
  out["content"] =
      nlohmann::ordered_json::array({nlohmann::ordered_json{{"type", "text"}, {"text", indented_text(result)}}});
  out["structuredContent"] = std::move(result);
  out["isError"] = refused;
  return out;
}

std::optional<std::string> Server::answer(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
  if (seal::nested_deeper_than(line, static_cast<int>(MAX_MESSAGE_DEPTH)))
    return error_line(nullptr, PARSE_ERROR, "Parse error: the message nests deeper than the door reads");
  const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
  if (message.is_discarded()) return error_line(nullptr, PARSE_ERROR, "Parse error");
  if (!message.is_object()) return error_line(nullptr, INVALID_REQUEST, "Invalid Request: a message is one object");
  const auto method = message.find("method");
  const auto id = message.find("id");
  const bool has_id = id != message.end();
  if (method == message.end()) {
    // A response to a request the server never sends, or a stray result: nothing to answer.
    if (message.contains("result") || message.contains("error")) return std::nullopt;
    return error_line(has_id && is_request_id(*id) ? as_ordered(*id) : nullptr, INVALID_REQUEST,
                      "Invalid Request: no method");
  }
  if (has_id && !is_request_id(*id))
    return error_line(nullptr, INVALID_REQUEST, "Invalid Request: an id is text or a number");
  const auto version = message.find("jsonrpc");
  const bool well_formed = version != message.end() && version->is_string() &&
                           version->get_ref<const std::string&>() == "2.0" && method->is_string();
  if (!has_id) return std::nullopt;  // a notification: never answered, whatever it holds
  const nlohmann::ordered_json reply_id = as_ordered(*id);
  if (!well_formed) return error_line(reply_id, INVALID_REQUEST, "Invalid Request: not a JSON-RPC 2.0 request");
  nlohmann::json params = nlohmann::json::object();
  if (const auto given = message.find("params"); given != message.end() && !given->is_null()) {
    if (!given->is_object()) return error_line(reply_id, INVALID_PARAMS, "Invalid params: params must be an object");
    params = *given;
  }
  const std::string& name = method->get_ref<const std::string&>();
  try {
    if (name == "initialize") return result_line(reply_id, initialize(params));
    if (name == "ping") return result_line(reply_id, nlohmann::ordered_json::object());
    if (name == "tools/list") return result_line_of_text(reply_id, tools_list_text_);
    if (name == "tools/call") return result_line(reply_id, call_tool(params));
  } catch (const ErrorAnswer& e) {
    return error_line(reply_id, e.code, e.message);
  }
  return error_line(reply_id, METHOD_NOT_FOUND, "Method not found: " + short_text(name));
}

void Server::serve(std::istream& in, const std::function<void(const std::string& line)>& write, std::size_t max_bytes) {
  std::streambuf* source = in.rdbuf();
  std::string line;
  bool too_long = false;
  while (true) {
    const auto c = source->sbumpc();
    if (c == std::char_traits<char>::eof() || c == '\n') {
      if (too_long) {
        write(error_line(nullptr, PARSE_ERROR, "Parse error: the message is longer than the door reads"));
      } else if (auto reply = answer(line)) {
        write(*reply);
      }
      line.clear();
      too_long = false;
      if (c == std::char_traits<char>::eof()) return;
      continue;
    }
    if (too_long) continue;
    if (line.size() >= max_bytes) {
      too_long = true;
      line.clear();
      line.shrink_to_fit();
      continue;
    }
    line += static_cast<char>(c);
  }
}

}  // namespace door::protocol
