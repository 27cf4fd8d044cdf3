#pragma once
// Where the door's export files go: a folder "exports" inside the store folder, made on first
// use, never written through when it is a link; each file named after the store and what it
// holds, never after a note.
#include <filesystem>
#include <string>
#include <string_view>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

inline constexpr std::string_view EXPORTS_LINK =
    "exports/ in the engine folder is a link, so the door will not write through it";

// The store folder's own name as the export names carry it: every run of characters outside
// A-Z, a-z, 0-9, ".", "_" and "-" turned into one "_", then leading and trailing "." and "_"
// taken off; "store" when nothing is left.
std::string store_part(const std::filesystem::path& store_folder);

// The path of a new export file "<store>-<what>-<stamp><suffix>" (the UTC time
// %Y%m%dT%H%M%SZ by the door's clock), counting up from "-2" while anything stands at the name.
// Refuses (door::Refusal) when exports is a link.
std::filesystem::path export_place(const Door& door, std::string_view what, std::string_view suffix);

}  // namespace door
