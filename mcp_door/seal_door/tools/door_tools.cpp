/*
 * Routes a tool call by its exact name to the function that carries it out, handing each the same
 * Door and the arguments untouched. Nothing is checked or caught at this level, so what a tool
 * body throws past its own handling goes on to the caller.
 */
#include "mcp_door/seal_door/tools/door_tools.h"

#include "mcp_door/seal_door/core/errors.h"
#include "mcp_door/seal_door/core/shown_text.h"
#include "mcp_door/seal_door/frame/run_frame.h"
#include "mcp_door/seal_door/tools/record_correct.h"
#include "mcp_door/seal_door/tools/record_export.h"
#include "mcp_door/seal_door/tools/record_packet.h"
#include "mcp_door/seal_door/tools/record_pin.h"
#include "mcp_door/seal_door/tools/record_read.h"
#include "mcp_door/seal_door/tools/record_verify.h"
#include "mcp_door/seal_door/tools/record_write.h"

namespace door {

nlohmann::ordered_json DoorTools::call(const std::string& name, const nlohmann::json& arguments) const {
  if (name == "record_verify") return record_verify(door_, arguments);
  if (name == "record_write") return record_write(door_, arguments);
  if (name == "record_read") return record_read(door_, arguments);
  if (name == "record_correct") return record_correct(door_, arguments);
  if (name == "record_export") return record_export(door_, arguments);
  if (name == "record_packet") return record_packet(door_, arguments);
  if (name == "record_stamp") return record_stamp(door_, arguments);
  if (name == "record_pin") return record_pin(door_, arguments);
  // Reached only when no name above matched. The refusal is thrown inside run_tool's callback, so
  // it takes the frame's path for refusals.
  return run_tool(name, [&]() -> nlohmann::ordered_json {
    throw Refusal(shown_cut(name) + " is not built in this version of the door yet; nothing was done");
  });
}

}  // namespace door
