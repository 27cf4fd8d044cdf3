#pragma once
// record_packet and record_stamp: the one-record court packet of a note's newest row, written
// under exports/ and checked by the seal library's packet check, which reads no store; and the
// receipt stamp of a note's newest row, answered as text with nothing written. Both are made
// only from a store whose verdict holds.
#include <nlohmann/json.hpp>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

nlohmann::ordered_json record_packet(const Door& door, const nlohmann::json& arguments);
nlohmann::ordered_json record_stamp(const Door& door, const nlohmann::json& arguments);

}  // namespace door
