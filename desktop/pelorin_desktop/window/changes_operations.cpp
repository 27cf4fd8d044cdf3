// The I Approve page's bridge operations: I Approve on the changes waiting, I Approve on the
// guard's red, and See the change.
#include "desktop/pelorin_desktop/window/api_pages.h"

namespace desktop::window {
namespace {

constexpr const char* NOT_SHOWN = "I Approve needs what the page showed; nothing was approved. Look again.";

// Only what the page showed may be approved: without the map of each file's digest as shown
// (a list, a text or nothing at all) nothing is locked or sealed.
Answer approve_shown(Api& api, const Args& args) {
  const nlohmann::json seen = args.at(2);
  if (!seen.is_object()) return refusal(NOT_SHOWN);
  return api.controller().approve(args.at(0), args.at(1), seen);
}

// The update records exactly as the status record offered them; the controller refuses any
// other shape.
Answer accept_updates_shown(Api& api, const Args& args) { return api.controller().accept_updates(args.at(0)); }

Answer change_of(Api& api, const Args& args) { return api.controller().change(args.at(0)); }

}  // namespace

void add_changes_operations(OperationTable& table) {
  table.add("approve", approve_shown);
  table.add("accept_updates", accept_updates_shown);
  table.add("change", change_of);
}

}  // namespace desktop::window
