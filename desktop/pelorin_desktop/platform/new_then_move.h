#pragma once
// A file replaced whole without a flush to disk: a temporary file is made new (exclusive
// create, never through a link) at the name given, written, and moved over the target. A
// reader sees the old file or the new one, never a part; a crash may lose the new one. On any
// failure the temporary file is removed and a desktop::Error of the system kind is raised.
#include <filesystem>
#include <string_view>

namespace desktop {

void write_new_then_move(const std::filesystem::path& temporary, const std::filesystem::path& target,
                         std::string_view bytes);

}  // namespace desktop
