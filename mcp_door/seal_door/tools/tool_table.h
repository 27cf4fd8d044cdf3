#pragma once
// The eight tools the door registers, in their order: name, title, the four hints, the input
// schema built from the parameters, the description an agent reads and the output schema of
// the result record.
#include <vector>

#include "mcp_door/seal_door/protocol/server.h"

namespace door {

// "The note's name: ...", the description of namespace in every tool.
extern const char* const NAMESPACE_DESCRIPTION;

std::vector<protocol::ToolDefinition> tool_table();

}  // namespace door
