#include "desktop/pelorin_desktop/platform/change_events.h"

namespace desktop {

// No reports of the kind asked for here: each check reads every file instead.
std::unique_ptr<ChangeEvents> ChangeEvents::open() { return nullptr; }

}  // namespace desktop
