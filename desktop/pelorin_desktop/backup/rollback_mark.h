#pragma once
// The mark of a rollback in flight, rollback.pending at the top of the engine folder: written
// whole before the first note is put back and removed once the rollback row is sealed. While
// it is there the light is red with the mark's sentence; a mark that cannot be read is still a
// mark.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::backup {

// How every unfinished rollback's red reason starts.
inline constexpr std::string_view ROLLBACK_START = "a rollback ";

// The mark's map from its bytes; an empty map when they are not JSON or not a map.
nlohmann::json mark_of(std::string_view bytes);
// None when there is no mark; otherwise as mark_of, an empty map when it cannot be read.
std::optional<nlohmann::json> read_mark(Engine& engine);
// The red reason of an unfinished rollback, or empty text. Never raises.
std::string mark_problem(Engine& engine);
// The same sentence for a mark's map.
std::string mark_sentence(const nlohmann::json& mark);

}  // namespace desktop::backup
