#pragma once
// The person's choice among light, dark and automatic, kept in the theme file at the top of the
// engine folder. Until the person chooses, the theme is dark.
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// The choice kept, or "dark" when there is no engine folder, no file, or a file that is not
// the program's own or cannot be read. Never fails.
std::string read_choice(Engine* engine);

// Keeps the choice and gives it back. Refuses (desktop::Error, refused) with nothing written
// when the choice is not one of the three, there is no engine folder, or the file or jobs/
// at their names are not the program's own; a file that is not the program's own is never
// written over. A failure of the system's own is desktop::Error of the system kind.
std::string save_choice(Engine* engine, const std::string& choice);

}  // namespace desktop
