#pragma once
// The full check of the program folder against its list: every listed file there with its
// size and SHA-256, nothing missing, nothing added.
#include <filesystem>

#include "desktop/pelorin_desktop/status/status.h"

namespace desktop::own_files {

// Red with what changed, went or was added (or for a list that is missing or wrong), amber when
// something could not be read, else green "the app's <n> files match the app's list" counting
// the list itself. Raises for a failure it does not expect; the caller judges it.
Status verify(const std::filesystem::path& folder);

}  // namespace desktop::own_files
