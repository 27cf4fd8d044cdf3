#pragma once
// What the light asks of the connections: which tools are connected, and what is missing from
// the files of a connection that no sealed guard covers (a guarded tool's files are the
// guard's compare's to judge). Reads only.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::connecting {

struct ConnectionState {
  // The connected tools' names (the id where the record gives none), in the order of their ids.
  std::vector<std::string> names;
  // "{name}: {problem}" for each problem of an unguarded connection, in the same order.
  std::vector<std::string> problems;
};

// The connections of the engine folder at root, the record checked against the home folder.
// Raises the record's own refusals (ConnectError) and its read failures unchanged, and
// GuardUnreadable when the guard cannot say which tools it covers.
ConnectionState connection_state(Engine& engine, const std::optional<std::filesystem::path>& home);

}  // namespace desktop::connecting
