#pragma once
// Reading memory files by their engine-relative paths through the checked live path: never
// through a link on the way, never waiting on a pipe planted at the name.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::memory {

// The bytes of the engine file at rel; the live path's refusal, or the system's failure.
std::string read_live(Engine& engine, std::string_view rel);

// The names of the plain files directly in the engine folder's folder rel (links of any kind
// and other entries passed over), or none when rel is not a folder.
std::vector<std::string> plain_files_in(Engine& engine, std::string_view rel);

}  // namespace desktop::memory
