#include "mcp_door/seal_door/protocol/server.h"

#include <algorithm>

#include "mcp_door/seal_door/core/json_text.h"
#include "mcp_door/seal_door/core/shown_text.h"
#include "mcp_door/seal_door/core/utf8_replaced.h"
#include "mcp_door/seal_door/protocol/schema_check.h"
#include "seal/public/json_depth.h"

namespace door::protocol {
namespace {

// A request the server answers with a JSON-RPC error instead of a result.
struct ErrorAnswer {
  int code;
  std::string message;
};

// The id of an answer is JSON text, the id exactly as the request spelled it, so that a
// client matches its answer whatever its numbers are: a number past what a 64-bit integer
// holds is read as a double and would come back changed.
constexpr const char* NO_ID = "null";

bool is_request_id(const nlohmann::json& id) { return id.is_string() || id.is_number(); }

// The text of the number a message's top-level "id" member holds, as the message spelled it;
// none when that member is not a number of a fractional or exponent form, or one too large
// for an integer (the only numbers whose spelling the parsed value does not give back). The
// last "id" member counts, as it does in the parsed message.
class IdNumberText : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> text;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t& spelled) override {
    if (at_id_) text = spelled;
    return scalar();
  }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& name) override {
    at_id_ = depth_ == 1 && name == "id";
    if (at_id_) text.reset();
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

 private:
  bool scalar() {
    at_id_ = false;
    return true;
  }
  bool open() {
    ++depth_;
    at_id_ = false;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  bool at_id_ = false;
};

// The id's JSON text for the answer: a text id in the server's own spelling of the same
// text, an integer as its digits, any other number exactly as the line spelled it.
std::string id_text(const nlohmann::json& id, std::string_view line) {
  if (id.is_number_float()) {
    IdNumberText spelled;
    if (nlohmann::json::sax_parse(line, &spelled) && spelled.text) return *spelled.text;
  }
  if (is_request_id(id)) return message_line(id);
  return NO_ID;
}

std::string error_line(const std::string& id, int code, const std::string& message) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + id +
         ",\"error\":" + message_line(nlohmann::ordered_json{{"code", code}, {"message", message}}) + "}";
}

// The answer to a request whose result is already JSON text.
std::string result_line_of_text(const std::string& id, const std::string& result) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":" + result + "}";
}

std::string result_line(const std::string& id, const nlohmann::ordered_json& result) {
  return result_line_of_text(id, message_line(result));
}

// A short text for a sentence that may be long, on one line.
std::string short_text(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  if (text.size() > 300) text = text.substr(0, 297) + "...";
  return text;
}

// A line that is JSON but for its text: bytes that are not UTF-8, or a \u escape of a lone
// surrogate inside a string, which stands for no character. Each is replaced by U+FFFD, so the
// rest of the message (its id above all) can be read and the request answered with what is
// wrong; what was replaced is said.
struct Mended {
  std::string line;
  bool bytes = false;
  bool surrogates = false;
};

bool hex4(std::string_view text, std::size_t at, unsigned& value) {
  if (at + 4 > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                           : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                           : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                  : 16;
    if (digit == 16) return false;
    value = value * 16 + digit;
  }
  return true;
}

std::optional<Mended> mended(std::string_view line) {
  Mended out;
  const std::string text = utf8_replaced(line, out.bytes);
  out.line.reserve(text.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') in_string = !in_string;
    if (!in_string || c != '\\' || i + 1 >= text.size()) {
      out.line += c;
      ++i;
      continue;
    }
    unsigned first = 0, second = 0;
    if (text[i + 1] != 'u' || !hex4(text, i + 2, first) || first < 0xd800 || first > 0xdfff) {
      out.line.append(text, i, 2);  // any other escape, passed whole so its quote never ends the string
      i += 2;
      continue;
    }
    if (first <= 0xdbff && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
        hex4(text, i + 8, second) && second >= 0xdc00 && second <= 0xdfff) {
      out.line.append(text, i, 12);  // a pair: one character
      i += 12;
      continue;
    }
    out.line += "\\ufffd";
    out.surrogates = true;
    i += 6;
  }
  if (!out.bytes && !out.surrogates) return std::nullopt;
  return out;
}

// Whether any text or key inside holds U+FFFD.
bool holds_replacement(const nlohmann::json& value) {
  constexpr std::string_view REPLACEMENT = "\xef\xbf\xbd";
  if (value.is_string()) return value.get_ref<const std::string&>().find(REPLACEMENT) != std::string::npos;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items())
      if (key.find(REPLACEMENT) != std::string::npos || holds_replacement(member)) return true;
    return false;
  }
  if (value.is_array()) return std::any_of(value.begin(), value.end(), holds_replacement);
  return false;
}

// The answer to a line that is JSON but for text that is not UTF-8: the request's error,
// with its id, when the mended message is a request whose id and method stand whole; none for
// a notification or a response, which are never answered; a parse error with no id when the
// id itself is what cannot be read.
std::optional<std::string> unreadable_text(const Mended& fixed) {
  const nlohmann::json message = nlohmann::json::parse(fixed.line, nullptr, false);
  if (message.is_discarded()) return error_line(NO_ID, PARSE_ERROR, "Parse error");
  if (!message.is_object()) return error_line(NO_ID, INVALID_REQUEST, "Invalid Request: a message is one object");
  const auto id = message.find("id");
  const auto method = message.find("method");
  if (method == message.end() || id == message.end()) return std::nullopt;
  if (!is_request_id(*id) || holds_replacement(*id))
    return error_line(NO_ID, PARSE_ERROR, "Parse error: the request's id is not UTF-8 text");
  const std::string what = fixed.bytes && fixed.surrogates
                               ? "bytes that are not UTF-8 and a \\u escape of a lone surrogate"
                           : fixed.bytes ? "bytes that are not UTF-8"
                                         : "a \\u escape of a lone surrogate, which stands for no character";
  const auto params = message.find("params");
  const bool in_params = params != message.end() && holds_replacement(*params) && !holds_replacement(*method);
  const std::string reply_id = id_text(*id, fixed.line);
  if (in_params)
    return error_line(reply_id, INVALID_PARAMS,
                      "Invalid params: the params hold " + what + "; text must be UTF-8, so nothing was done");
  return error_line(reply_id, INVALID_REQUEST,
                    "Invalid Request: the message holds " + what + "; text must be UTF-8, so nothing was done");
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
  if (tool == tools_.end())
    throw ErrorAnswer{INVALID_PARAMS, "Unknown tool: " + shown_cut(name->get_ref<const std::string&>())};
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
    return error_line(NO_ID, PARSE_ERROR, "Parse error: the message nests deeper than the door reads");
  const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
  if (message.is_discarded()) {
    if (const std::optional<Mended> fixed = mended(line)) return unreadable_text(*fixed);
    return error_line(NO_ID, PARSE_ERROR, "Parse error");
  }
  if (!message.is_object()) return error_line(NO_ID, INVALID_REQUEST, "Invalid Request: a message is one object");
  const auto method = message.find("method");
  const auto id = message.find("id");
  const bool has_id = id != message.end();
  if (method == message.end()) {
    // A response to a request the server never sends, or a stray result: nothing to answer.
    if (message.contains("result") || message.contains("error")) return std::nullopt;
    return error_line(has_id ? id_text(*id, line) : NO_ID, INVALID_REQUEST, "Invalid Request: no method");
  }
  if (has_id && !is_request_id(*id))
    return error_line(NO_ID, INVALID_REQUEST, "Invalid Request: an id is text or a number");
  const auto version = message.find("jsonrpc");
  const bool well_formed = version != message.end() && version->is_string() &&
                           version->get_ref<const std::string&>() == "2.0" && method->is_string();
  if (!has_id) return std::nullopt;  // a notification: never answered, whatever it holds
  const std::string reply_id = id_text(*id, line);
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
  return error_line(reply_id, METHOD_NOT_FOUND, "Method not found: " + shown_cut(name));
}

void Server::serve(std::istream& in, const std::function<void(const std::string& line)>& write, std::size_t max_bytes) {
  std::streambuf* source = in.rdbuf();
  std::string line;
  bool too_long = false;
  while (true) {
    const auto c = source->sbumpc();
    if (c == std::char_traits<char>::eof() || c == '\n') {
      if (too_long) {
        write(error_line(NO_ID, PARSE_ERROR, "Parse error: the message is longer than the door reads"));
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
