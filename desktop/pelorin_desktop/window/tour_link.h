#pragma once
// The first-run tour as the window meets it: the controller's one guide, made with the
// controller's own steps behind it (setup, the backup folder, the action frame, the tour's
// I Approve), and the window's hooks over that guide.
#include "desktop/pelorin_desktop/controller/controller.h"
#include "desktop/pelorin_desktop/tour_guide/guide.h"
#include "desktop/pelorin_desktop/window/window_rules.h"

namespace desktop::window {

// The guide's seams over the controller's own steps.
tour::GuideSeams guide_seams(Controller& controller);

// The controller's guide, made on first use with guide_seams.
tour::Guide& tour_guide(Controller& controller);

// What the window's opening, closing and tour gate ask of the controller's guide.
Tour tour_hooks(Controller& controller);

}  // namespace desktop::window
