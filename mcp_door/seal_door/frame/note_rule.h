#pragma once
// The note name every tool takes as namespace, checked before the store is touched, and a
// row's time as the door shows it.
#include <nlohmann/json.hpp>
#include <string>

namespace door {

// The name, passed on unchanged (the seal library cleans it and refuses what is left).
// Refused with "namespace must be the name of a note, as non empty text" when it is not
// text, is empty or is only white space, and with "namespace must stay inside the engine
// folder: no absolute path and no '..'" when it starts with "/" or "\", or has a ".." part.
std::string note_name(const nlohmann::json& value);

// A row's time: its "ts", else its "time", else its "at" (rows from elsewhere carry those);
// null when the row is not an object or has none of them.
nlohmann::json sealed_at(const nlohmann::json& row);

}  // namespace door
