#pragma once
// The Witness card's Make key: the witness client makes the owner key at a full path outside
// the engine folder. The desktop program never opens the key file.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/guard/program_search.h"
#include "desktop/pelorin_desktop/witness_client/client_runs.h"

namespace desktop::pins {

inline constexpr std::string_view KEY_PATH_RULE =
    "the key file must be named by its full path, outside the engine folder";

// Runs "keygen --key <path>" with the client command (a list of words or a typed text) and
// gives what the client said last, its key id line, for the card. Refused (desktop::Error):
// the command (as the settings split it), a path that is not full or lies inside the engine
// folder, a file already at the path, a client that cannot run or runs out of time, and a run
// that did not make the key.
std::string make_key(const Engine& engine, const nlohmann::json& command, const std::string& key_path,
                     const guard::SearchSetting& search, double limit_seconds = KEYGEN_SECONDS);

}  // namespace desktop::pins
