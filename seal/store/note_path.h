#pragma once
// Note paths: the one clean spelling every path has inside the notes folder, and the one
// name rule (a note every system can hold).
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "seal/store/lock_folders.h"  // LOCK_FILE

namespace seal {

inline constexpr const char* NOTES_DIR = "notes";
inline constexpr const char* TMP_SUFFIX = ".sealtmp";
inline constexpr const char* FOLDS_FILE = "folds.jsonl";
inline constexpr const char* VERSIONS_DIR = "versions";
inline constexpr const char* VERSION_TMP_SUFFIX = ".versiontmp";
inline constexpr const char* QUARANTINE_DIR = "quarantine";

inline constexpr std::string_view RESERVED_CHARACTERS = "<>:\"|?*\\";  // and U+0000..U+001F
inline constexpr std::array<const char*, 6> RESERVED_NAMES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
// plus COM1..COM9, LPT1..LPT9, and COM/LPT followed by one of these:
inline constexpr std::array<const char*, 3> SUPERSCRIPT_DIGITS = {"\u00b9", "\u00b2", "\u00b3"};

// The path in clean form, or std::invalid_argument ("note path must be relative and stay
// inside notes/: ..." or "note path must not name a drive: ...").
std::string clean_path(std::string_view path);
// clean_path for a note about to be written; also refuses a name ending ".sealtmp".
std::string note_path(std::string_view path);
// Why a path found in a row is not one the store could have written, or none.
std::optional<std::string> row_path_problem(const nlohmann::json& value);
// The same for a path already known to be text.
std::optional<std::string> path_text_problem(std::string_view text);

// Why one part of a path breaks the one name rule, or none.
std::optional<std::string> name_part_problem(std::string_view part);
// The first part's reason over a clean path, or none.
std::optional<std::string> portable_problem(std::string_view clean);

}  // namespace seal
