#pragma once
// What record_write and record_correct share: the text argument's check and the fields of a
// sealed row's answer.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "mcp_door/seal_door/frame/door.h"

namespace door {

// The argument as text; refused with "<name> must be text" when it is missing or not text.
std::string text_argument(const nlohmann::json& arguments, const char* name);

// The tree head over every row now, as {size, root}.
nlohmann::ordered_json head_now(const Door& door);

// The answer for a row the library sealed, in this order: row_id (its seq), corrects_row when
// given, head, sealed_at, row, written true, note and namespace (both the name the caller gave).
nlohmann::ordered_json sealed_answer(const Door& door, const seal::Row& row, const std::string& note,
                                     const std::optional<nlohmann::ordered_json>& corrects_row = std::nullopt);

}  // namespace door
