#pragma once
// The door's tool calls: each tool's body by name, in the frame. A tool this version does not
// carry yet refuses every call with nothing done; the two write tools refuse on the Pelorin
// app's own store before anything else.
#include <nlohmann/json.hpp>
#include <string>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

class DoorTools {
 public:
  explicit DoorTools(const Door& door) : door_(door) {}
  // The result object of one call (a refusal is one too); a failure that is no refusal is
  // thrown.
  nlohmann::ordered_json call(const std::string& name, const nlohmann::json& arguments) const;

 private:
  const Door& door_;
};

}  // namespace door
