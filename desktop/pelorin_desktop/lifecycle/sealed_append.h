#pragma once
// An append to a sealed journal of the engine folder (RESUME.md, journal/HANDOFF.md): the text
// added at the end and the whole file sealed at once as the writer's own, only while the file
// is exactly its sealed copy, so no writer ever seals another's edit under its own word.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"

namespace desktop::lifecycle {

// Pauses the caller for the seconds given; the real one sleeps.
using Sleep = std::function<void(double)>;
const Sleep& real_sleep();

// The seconds between two looks at a file that does not match its sealed copy yet.
inline constexpr double APPEND_POLL = 0.5;

// Adds text at the end of the engine file rel (start being the file's text when there is none)
// and seals the result with the writer word by and the row note. While the file does not match
// its sealed copy it looks again every half second until wait seconds have passed (once with no
// wait), then refuses "{rel} has a change that is not sealed yet, so nothing was added to it".
// Refused with nothing written when the seal refuses; a lock not had in time is its time-out.
SealAnswer append_sealed(Engine& engine, const std::string& rel, std::string_view text, const std::string& by,
                         const std::string& note, std::string_view start, double wait,
                         const Sleep& sleep = real_sleep());

}  // namespace desktop::lifecycle
