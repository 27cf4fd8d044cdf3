#include "mcp_door/seal_door/core/json_text.h"

namespace door {
namespace {

using Handler = nlohmann::json::error_handler_t;

void put_sorted(const nlohmann::json& value, std::string& out) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    // nlohmann::json keeps an object's keys in byte order, which for UTF-8 is the order of
    // their code points: the order Python sorts them in.
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ", ";
      first = false;
      out += nlohmann::json(key).dump(-1, ' ', true, Handler::replace);
      out += ": ";
      put_sorted(member, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& member : value) {
      if (!first) out += ", ";
      first = false;
      put_sorted(member, out);
    }
    out += ']';
  } else {
    out += value.dump(-1, ' ', true, Handler::replace);
  }
}

}  // namespace

std::string indented_text(const nlohmann::ordered_json& value) { return value.dump(2, ' ', true, Handler::replace); }

std::string sorted_line(const nlohmann::json& value) {
  std::string out;
  put_sorted(value, out);
  return out;
}

std::string message_line(const nlohmann::json& value) { return value.dump(-1, ' ', false, Handler::replace); }
std::string message_line(const nlohmann::ordered_json& value) { return value.dump(-1, ' ', false, Handler::replace); }

}  // namespace door
