#pragma once
// record_export: the whole store as a proof bundle, or the inclusion proof of one note's newest
// row as a JSON file, written under exports/ in the store folder, with the command line that
// checks it. Takes no verdict first: the seal library's own export and proof refuse what they
// cannot make.
#include <nlohmann/json.hpp>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

nlohmann::ordered_json record_export(const Door& door, const nlohmann::json& arguments);

}  // namespace door
