#pragma once
// The check every backup folder the person picks goes through: never the engine folder, a
// folder inside it, a folder that holds it, or a link that leads into it. Each path is compared
// in two forms, as written and with every link followed, each folded to the case the system
// compares names in, so neither a link out of the engine folder nor a link into it slips by.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/layout/system.h"

namespace desktop::backup {

inline constexpr std::string_view PICK_A_FOLDER = "pick a backup folder outside the memory folder";
inline constexpr std::string_view NOT_FULL_PATH = "the backup folder must be a full path, such as D:\\Pelorin backup";
inline constexpr std::string_view INSIDE_ENGINE =
    "the backup folder cannot be inside the memory folder; pick a folder outside it";
inline constexpr std::string_view HOLDS_ENGINE =
    "the backup folder cannot hold the memory folder; pick a folder beside it";
inline constexpr std::string_view NO_DOCUMENTS = "your Documents folder could not be found";

// A path's text as the system compares names: on Windows in lower case with backslashes, on
// macOS in lower case, elsewhere as it is; a trailing separator dropped (but a root's kept).
std::string fold(std::string_view path, System system);
// The two forms of a full path, folded: as written (made absolute and tidied without following
// a link), then resolved (every link followed) when that differs.
std::vector<std::string> path_forms(const std::filesystem::path& path, System system);

// Over folded forms: whether any form of the folder is any form of the engine folder or lies
// under it; whether any form of the folder lies above any form of the engine folder.
bool forms_inside(const std::vector<std::string>& folder, const std::vector<std::string>& engine, System system);
bool forms_hold(const std::vector<std::string>& folder, const std::vector<std::string>& engine, System system);

bool inside_engine(Engine& engine, const std::filesystem::path& folder, System system = this_system());
bool holds_engine(Engine& engine, const std::filesystem::path& folder, System system = this_system());

// The picked folder trimmed of white space, a leading "~" made the home folder (without a home,
// "~" stays and the path is not a full one). Refused (desktop::Error) in plain words when it is
// blank, not a full path, inside the engine folder, holding it, or a file; writes nothing. A
// folder not there yet passes.
std::filesystem::path check_target(Engine& engine, std::string_view folder,
                                   const std::optional<std::filesystem::path>& home, System system = this_system());

// "Pelorin backup" in the Documents folder, checked like any pick; nothing is made.
std::filesystem::path suggested_folder(Engine& engine, const std::optional<std::filesystem::path>& documents,
                                       System system = this_system());

}  // namespace desktop::backup
