/*
 * Takes the light through light_now, with the same wait beside a running watcher, and hands that
 * one light to the report maker, then strips the text's trailing line ends before printing it
 * whole.
 */
#include "desktop/pelorin_desktop/app/support_report_run.h"

#include "desktop/pelorin_desktop/app/say.h"

namespace desktop {

int run_support_report(Controller& controller, const StatusLookSeams& seams, const SupportReport& report,
                       const std::function<bool(std::string_view)>& printer) {
  const auto print = [&](std::string_view line) { return printer ? printer(line) : say(line); };
  const Status light = light_now(controller, seams);
  std::string text = report ? report(controller, light) : controller.support_report(light);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  print(text);
  return 0;
}

}  // namespace desktop
