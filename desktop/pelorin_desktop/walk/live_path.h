#pragma once
// The checked live path of an engine file: a relative path inside the engine folder, not one of
// the program's own names, reached through no link of any kind.
#include <filesystem>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// The path of the engine file rel in the engine folder root; refused (desktop::Error) when rel
// is not a path inside the folder, belongs to the program, or passes through a link.
std::filesystem::path live_path(Engine& engine, std::string_view rel);

}  // namespace desktop
