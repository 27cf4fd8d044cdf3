// The first-run tour's bridge operations: the tour's info with the light's gate, and the five
// steps, each handed to the controller's guide.
#include <exception>
#include <string>

#include "desktop/pelorin_desktop/window/api_pages.h"
#include "desktop/pelorin_desktop/window/tour_link.h"

namespace desktop::window {
namespace {

// The guide's record as the page gets it, `ok` first.
Answer forwarded(const nlohmann::json& record) {
  Answer answer;
  if (record.is_object() && record.contains("ok")) answer["ok"] = record["ok"];
  for (auto it = record.begin(); it != record.end(); ++it) answer[it.key()] = it.value();
  return answer;
}

// The controller's guide, whose Finish sets start at sign-in where the bridge's settings say.
tour::Guide& guide_of(Api& api) { return tour_guide(api.controller(), api.settings().sign_in); }

// The tour's info; when it shows, whether a real red holds it back, judged from the status the
// page's own status call has just put on the board.
Answer tour(Api& api, const Args&) {
  Controller& controller = api.controller();
  Answer answer = forwarded(guide_of(api).info());
  if (answer.value("show", false) != true) return answer;
  try {
    const TourGate gate = tour_gate(controller, tour_hooks(controller, api.settings().sign_in));
    answer["real_red"] = gate.real_red;
    if (gate.could_not_check) answer["could_not_check"] = true;
  } catch (const std::exception&) {
    // Any failure, a fault of ours too: a board that cannot be judged holds the tour back.
    answer["real_red"] = true;
    answer["could_not_check"] = true;
  }
  return answer;
}

Answer tour_go(Api& api, const Args& args) { return forwarded(guide_of(api).go(args.at(0))); }

Answer tour_build(Api& api, const Args& args) {
  return forwarded(
      guide_of(api).build(text_or_empty(args.at(0)), text_or_empty(args.at(1)), text_or_empty(args.at(2)), args.at(3)));
}

Answer tour_checklist(Api& api, const Args&) { return forwarded(guide_of(api).checklist(true)); }
Answer tour_practice(Api& api, const Args&) { return forwarded(guide_of(api).practice()); }
Answer tour_change(Api& api, const Args&) { return forwarded(guide_of(api).change()); }
Answer tour_approve(Api& api, const Args&) { return forwarded(guide_of(api).approve()); }

// Start at sign-in is turned on only by exactly true: the page's box, ticked.
Answer tour_finish(Api& api, const Args& args) { return forwarded(guide_of(api).finish(args.at(0) == true)); }

Answer tour_shown(Api& api, const Args&) { return forwarded(guide_of(api).shown()); }
Answer tour_replay(Api& api, const Args&) { return forwarded(guide_of(api).replay()); }

Answer tour_end_replay(Api& api, const Args&) {
  guide_of(api).end_replay();
  Answer answer;
  answer["ok"] = true;
  return answer;
}

}  // namespace

void add_tour_operations(OperationTable& table) {
  table.add("tour", tour);
  table.add("tour_go", tour_go);
  table.add("tour_build", tour_build);
  table.add("tour_checklist", tour_checklist);
  table.add("tour_practice", tour_practice);
  table.add("tour_change", tour_change);
  table.add("tour_approve", tour_approve);
  table.add("tour_finish", tour_finish);
  table.add("tour_shown", tour_shown);
  table.add("tour_replay", tour_replay);
  table.add("tour_end_replay", tour_end_replay);
}

}  // namespace desktop::window
