#pragma once
// record_pin: a folder kept by the Pelorin app asks the running app, whose Pin now may reach a
// witness; any other store gets a local pin beside it, once its verdict holds. The app's own
// store never gets a pin from the door.
#include <nlohmann/json.hpp>
#include <string_view>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

inline constexpr std::string_view APP_MAKES_ITS_PINS =
    "this store is the Pelorin app's own, and the app makes its pins; nothing was pinned. Use Pin now in the app";
inline constexpr std::string_view NO_ANSWER =
    "the app did not answer; is Pelorin running? Nothing is known to be pinned. The request is left in "
    "mcp_pin_request.json, and the app takes it when it runs";

nlohmann::ordered_json record_pin(const Door& door, const nlohmann::json& arguments);

}  // namespace door
