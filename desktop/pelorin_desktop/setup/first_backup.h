#pragma once
// The backup folder a first setup is given: saved in the backup settings, then the first backup
// and its restore drill, each said as a note whether it happened or not.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/core/clock.h"
#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop {

// Saves folder as the backup folder (home: the home folder a leading "~" names), makes the first
// backup and drills it; gives the notes. Saving can still refuse (the store must check out); a
// backup or a drill that did not happen is a note.
std::vector<std::string> first_backup(Engine& engine, const std::filesystem::path& folder,
                                      const std::optional<std::filesystem::path>& home, TimePoint now);

}  // namespace desktop
