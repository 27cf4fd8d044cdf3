#pragma once
// The two line openings that say whose step is next, and the other fixed words the door's
// refusals and lines share.
#include <string_view>

namespace door {

// Opens every line and refusal whose next step is a person's.
inline constexpr std::string_view PERSON = "This needs a person at this computer:";
// Opens the line of a verdict that only waits for a pin.
inline constexpr std::string_view ONLY_WAITS = "Not a change to the record:";
// The document of problem codes the door's lines point to.
inline constexpr std::string_view ERRORS_DOC = "docs/ERRORS.md";
// When no seal command line can be quoted safely for a name.
inline constexpr std::string_view NO_SAFE_LINE =
    "this name cannot be quoted safely for PowerShell; use the app or rename";

}  // namespace door
