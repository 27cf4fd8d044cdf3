// The Rules page's bridge operations: the page with each rule's block count, a rule added as the
// person's own, and a rule tried on a sample text without counting.
#include <string>

#include "desktop/pelorin_desktop/window/api_pages.h"

namespace desktop::window {
namespace {

constexpr auto REPLACE = nlohmann::json::error_handler_t::replace;

Answer rules(Api& api, const Args&) { return api.controller().rules_page(); }

Answer add_rule(Api& api, const Args& args) { return api.controller().add_rule(args.at(0), args.at(1), args.at(2)); }

Answer try_rule(Api& api, const Args& args) {
  const nlohmann::json id = args.at(0);
  // An id that is not text names no rule; it is said as the page gave it.
  return api.controller().try_rule(id.is_string() ? id.get<std::string>() : id.dump(-1, ' ', false, REPLACE),
                                   args.at(1));
}

}  // namespace

void add_rules_operations(OperationTable& table) {
  table.add("rules", rules);
  table.add("add_rule", add_rule);
  table.add("try_rule", try_rule);
}

}  // namespace desktop::window
