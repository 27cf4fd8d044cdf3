#pragma once
// The change a write or an undo makes, as a person reads it: a unified diff of two texts line
// by line, three lines of context, no time stamps.
#include <string>
#include <string_view>

namespace desktop::door_connect {

// Headed "--- <label> (before)" and "+++ <label> (after)"; every line ends in a line feed.
// Empty when the texts hold the same lines.
std::string unified_diff(std::string_view before, std::string_view after, const std::string& label);

}  // namespace desktop::door_connect
