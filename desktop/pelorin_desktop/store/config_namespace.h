#pragma once
// The namespace engine.json gives the engine store's first row, so every desktop store is
// pinned under a name of its own rather than its folder's ("sealed" for all of them).
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// engine.json's "namespace" when the file reads as a UTF-8 JSON object and the value is a
// valid namespace; otherwise none. Never fails.
std::optional<std::string> config_namespace(Engine& engine);

}  // namespace desktop
