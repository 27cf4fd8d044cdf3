#pragma once
// Where a name handed to I Approve points: into the guard's own records, outside the engine
// folder, or an engine file. I Approve refuses the first two.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// "guard" when the name lies inside connect/guards or its sealed copies' folder, "outside" when
// it leaves the engine folder (by ".." or through a link) or names the folder itself, else none.
// A relative name is taken inside the engine folder; backslashes count as slashes.
std::optional<std::string> approve_place(const std::filesystem::path& engine_folder, std::string_view name);

}  // namespace desktop
