#pragma once
// record_verify: the store's verdict, and optionally one note's own check, with the red
// guidance when it does not hold and the three scope lines. Writes nothing.
#include <nlohmann/json.hpp>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

// The tool's body, run in the frame: its result, or its refusal object.
nlohmann::ordered_json record_verify(const Door& door, const nlohmann::json& arguments);

}  // namespace door
