// The Timeline page's bridge operations: the sealed rows, the light's 30-day strip and one
// day's stretches, and the outside read note's clears.
#include "desktop/pelorin_desktop/window/api_pages.h"

namespace desktop::window {
namespace {

Answer timeline_rows(Api& api, const Args&) { return api.controller().timeline(); }
Answer light_strip(Api& api, const Args&) { return api.controller().strip(); }
Answer light_day(Api& api, const Args& args) { return api.controller().day(args.at(0)); }
Answer clears_of_note(Api& api, const Args&) { return api.controller().outside_clears(); }

}  // namespace

void add_timeline_operations(OperationTable& table) {
  table.add("timeline", timeline_rows);
  table.add("strip", light_strip);
  table.add("day", light_day);
  table.add("outside_clears", clears_of_note);
}

}  // namespace desktop::window
