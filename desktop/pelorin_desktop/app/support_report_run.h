#pragma once
// The support report's run (--support-report): the light as the status look sees it, then the
// report made with it, printed; it writes nothing and always exits 0.
#include <functional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/app/status_run.h"
#include "desktop/pelorin_desktop/controller/controller.h"

namespace desktop {

// Makes the report's text for the light; empty: the controller's support report.
using SupportReport = std::function<std::string(Controller& controller, const Status& light)>;

int run_support_report(Controller& controller, const StatusLookSeams& seams, const SupportReport& report = {},
                       const std::function<bool(std::string_view)>& printer = {});

}  // namespace desktop
