#pragma once
// Whether the engine store's folder or its ledger is a link, a junction or hard-linked: then
// the record may be kept outside the sealed store, and nothing is read or sealed through it.
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// The sentence, or none. A step that is not there ends the look with none.
std::optional<std::string> ledger_link_problem(Engine& engine);

}  // namespace desktop
