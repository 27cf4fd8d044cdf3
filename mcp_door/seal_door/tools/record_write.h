#pragma once
// record_write: a new note sealed by one new row, through the seal library's guarded new-only
// write, after the note's own check and the store's verdict; a name with any row is pointed to
// record_correct. Refused on the Pelorin app's own store before anything is looked at.
#include <nlohmann/json.hpp>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

nlohmann::ordered_json record_write(const Door& door, const nlohmann::json& arguments);

}  // namespace door
