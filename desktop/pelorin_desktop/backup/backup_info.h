#pragma once
// The Backup page's content: the backup line and its kind, the last failure and prune, the last
// good backup in words, the settings, the folder's use against the limit and the point list.
#include <nlohmann/json.hpp>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::backup {

// Never raises: settings that cannot be read give ok false with their refusal as error; a point
// list that cannot be read gives an empty list with error, ok still true.
nlohmann::json info(Engine& engine, TimePoint now);

}  // namespace desktop::backup
