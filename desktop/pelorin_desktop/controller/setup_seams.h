#pragma once
// What setup asks of the parts around it, as the program runs it from the window and from the
// command line alike: the backup folder's check, the first backup with its restore drill, and
// the files held in setup's own pass.
#include <filesystem>
#include <optional>

#include "desktop/pelorin_desktop/setup/engine_setup.h"

namespace desktop {

SetupSeams engine_setup_seams(const std::optional<std::filesystem::path>& home);

}  // namespace desktop
