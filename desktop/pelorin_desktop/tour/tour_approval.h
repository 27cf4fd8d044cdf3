#pragma once
// The tour's own I Approve: the practice change the tour made itself, sealed by the tour as a
// sample row, never as an approval by the person, who changed nothing.
#include <nlohmann/json.hpp>
#include <string_view>

#include "desktop/pelorin_desktop/engine/engine.h"

namespace desktop::tour {

inline constexpr std::string_view TOUR_APPROVED = "the tour approved its own practice change";
inline constexpr std::string_view NOT_OURS =
    "The change waiting on the practice file is not the tour's own. Look at it first with See the change on the main "
    "window.";

// The action the controller's frame runs under the app lock: refused with NOT_OURS unless the
// practice file's waiting change is the tour's own; otherwise the file's bytes on disk sealed
// by "tour", approved, with TOUR_APPROVED as its note. Answers approved (the practice file
// alone) and seq, the row's number.
nlohmann::json approve_practice(Engine& engine);

}  // namespace desktop::tour
