#pragma once
// The text of an agent's tool call as the check reads it from the hook input: every string of
// its tool_input at any depth, in document order, joined by line feeds; paths, search patterns
// and the text an edit replaces left out, and so is what the agent writes into a file inside
// the engine folder itself (a mistakes-log entry may quote a rule's phrase; a shell command
// writing the same into the folder is still checked in full).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::rules {

// The text to check of the raw hook input; root: the engine folder, none when unknown. Refused
// (desktop::Error) with one sentence when the input is not UTF-8 JSON of an object with a
// tool_input object.
std::string hook_text(std::string_view input, Engine* engine);

// Whether path (read against cwd when relative and cwd is absolute) lies in the engine folder
// root or is it, links followed; false whenever that cannot be told.
bool inside_engine(Engine& engine, std::string_view path, const std::optional<std::string>& cwd);

}  // namespace desktop::rules
