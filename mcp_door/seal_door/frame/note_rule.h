#pragma once
// The note name every tool takes as namespace, checked before the store is touched, and a
// row's time as the door shows it.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace door {

// The longest note name the store can hold: no system holds a name longer than 255 characters
// in one folder, and none opens a path whose name under notes/ is longer than 4096 bytes. A
// name past these is never a note, and is refused before any of it is looked at further.
inline constexpr std::size_t NOTE_NAME_BYTES = 4096;
inline constexpr std::size_t NOTE_PART_CHARACTERS = 255;

// The name, passed on unchanged (the seal library cleans it and refuses what is left).
// Refused with "namespace must be the name of a note, as non empty text" when it is not
// text, is empty or is only white space; with "namespace is longer than any note the store can
// hold: ..." when it is longer than NOTE_NAME_BYTES or one part of it longer than
// NOTE_PART_CHARACTERS; and with "namespace must stay inside the engine folder: no absolute
// path and no '..'" when it starts with "/" or "\", or has a ".." part.
std::string note_name(const nlohmann::json& value);

// A row's time: its "ts", else its "time", else its "at" (rows from elsewhere carry those);
// null when the row is not an object or has none of them.
nlohmann::json sealed_at(const nlohmann::json& row);

}  // namespace door
