#pragma once
// Which tool calls read content from outside: tools by name, shell commands that reach the
// network, and the extra names the person lists in engine.json.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::memory {

// True when a call of the tool reads outside content: an empty name (or none), one of the
// tools that always do, one of the extra names, or a name holding mail, browser or fetch.
bool is_outside_tool(std::string_view name, const std::vector<std::string>& extra);

// True when the tool is a shell whose command runs a download command, or a script interpreter
// with a web address later on the same line. A best effort: a script, or a program this test
// does not know, can reach the network unseen.
bool reaches_network(std::string_view tool, const nlohmann::json& tool_input);

struct OutsideTools {
  std::vector<std::string> names;
  bool readable = false;  // when false, every tool counts as reading outside content
};

// The outside_tools list of engine.json, read only while the live file equals its sealed copy:
// an edit nobody approved cannot narrow what counts as outside.
OutsideTools listed_outside_tools(Engine& engine);

}  // namespace desktop::memory
