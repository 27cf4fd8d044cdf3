// The Memory page's bridge operations: the page itself, Correct and Remove a fact, the pending
// facts' confirm, drop and decline, and the outside read note's two answers.
#include "desktop/pelorin_desktop/window/api_pages.h"

namespace desktop::window {
namespace {

Answer memory_page(Api& api, const Args&) { return api.controller().memory(); }
Answer correct_fact_shown(Api& api, const Args& args) {
  return api.controller().correct_fact(args.at(0), args.at(1), args.at(2));
}
Answer remove_fact_shown(Api& api, const Args& args) { return api.controller().remove_fact(args.at(0), args.at(1)); }
Answer confirm_fact_shown(Api& api, const Args& args) { return api.controller().confirm_fact(args.at(0), args.at(1)); }
Answer drop_fact_shown(Api& api, const Args& args) { return api.controller().drop_fact(args.at(0), args.at(1)); }
Answer decline_fact_shown(Api& api, const Args& args) {
  return api.controller().decline_fact(args.at(0), args.at(1), args.at(2));
}
Answer kept_working_seen(Api& api, const Args& args) { return api.controller().seen_kept_working(args.at(0)); }
Answer session_has_ended(Api& api, const Args& args) { return api.controller().session_ended(args.at(0)); }

}  // namespace

void add_memory_operations(OperationTable& table) {
  table.add("memory", memory_page);
  table.add("correct_fact", correct_fact_shown);
  table.add("remove_fact", remove_fact_shown);
  table.add("confirm_fact", confirm_fact_shown);
  table.add("drop_fact", drop_fact_shown);
  table.add("decline_fact", decline_fact_shown);
  table.add("seen_kept_working", kept_working_seen);
  table.add("session_ended", session_has_ended);
}

}  // namespace desktop::window
