#pragma once
// record_read: the store's verdict and the note's own check first, then the note's rows and its
// text, given only when the store holds and the note is fine, or flagged when the caller asks
// to rely on a red verdict. Writes nothing.
#include <nlohmann/json.hpp>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

nlohmann::ordered_json record_read(const Door& door, const nlohmann::json& arguments);

}  // namespace door
