#pragma once
// The seal library's own pin reader, in the form the scope lines take it.
#include "mcp_door/seal_door/scope/scope_lines.h"

namespace door::scope {

// Reads a pins folder through the seal library: every pin file with its record, or none for a
// file that is not a readable pin.
PinFileReader seal_pin_reader();

}  // namespace door::scope
