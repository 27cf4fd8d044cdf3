#pragma once
// record_correct: a note's text replaced by a correction row that points at the note's latest
// row and carries a reason, through the seal library's guarded correction with put-back off.
// Refused on the Pelorin app's own store before anything is looked at.
#include <nlohmann/json.hpp>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

nlohmann::ordered_json record_correct(const Door& door, const nlohmann::json& arguments);

}  // namespace door
