#pragma once
// The broad link test used for everything inside the store but the store folder and the
// ledger: a symbolic link or, where the system has them, any reparse point. Never follows.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "seal/platform/link_safety.h"

namespace seal {

// False when nothing is there or it cannot be looked at.
bool is_link(const std::filesystem::path& path);
inline bool link_like(const FileStatus& status) { return is_link_status(status); }
// The first step from the notes folder down that is a link, as "notes" or
// "notes/<parts so far>", or none.
std::optional<std::string> link_on_path(const std::filesystem::path& notes, std::string_view note_path);

}  // namespace seal
