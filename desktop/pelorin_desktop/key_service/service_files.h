#pragma once
// Every file the key service keeps is written whole: the bytes into "<name>.tmp" beside it,
// flushed and synced to disk, and moved over the target. A temporary file a killed service left
// behind is taken away first, so the next write goes on.
#include <filesystem>
#include <string_view>

namespace desktop::keys {

void write_service_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace desktop::keys
