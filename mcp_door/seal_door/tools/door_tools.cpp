#include "mcp_door/seal_door/tools/door_tools.h"

#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/frame/app_store.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/tools/record_verify.h"

namespace door {

nlohmann::ordered_json DoorTools::call(const std::string& name, const nlohmann::json& arguments) const {
  if (name == "record_verify") return record_verify(door_, arguments);
  return run_tool(name, [&]() -> nlohmann::ordered_json {
    if (name == "record_write" || name == "record_correct") refuse_writes_on_app_store(door_);
    throw Refusal(name + " is not built in this version of the door yet; nothing was done");
  });
}

}  // namespace door
