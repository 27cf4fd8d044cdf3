#pragma once
// pinning_state.json: the note of the last pin attempt, for a person to read. It is never
// sealed, and nothing is ever decided from it.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

namespace desktop::pins {

inline constexpr std::string_view ATTEMPT_FILE = "pinning_state.json";
inline constexpr std::string_view ATTEMPT_TEMPORARY = "pinning_state.json.tmp";

// Writes the note whole (keys sorted, ", " and ": ", ASCII, one newline) through its temporary
// name; a plain file left at that name by a write cut short is taken away first. Fails
// (desktop::Error of the system kind) as the system does.
void write_state(const std::filesystem::path& root, const nlohmann::json& note);

// The note, or an empty object when it is missing, is not a plain file or cannot be read as an
// object.
nlohmann::json read_state(const std::filesystem::path& root);

}  // namespace desktop::pins
