#pragma once
// The page actions' steps the controller is handed from the folders above it: the rollback's
// versions and the rollback itself, and the Witness card's automatic pin lines.
#include "desktop/pelorin_desktop/controller/controller.h"

namespace desktop {

PageParts page_parts();

}  // namespace desktop
