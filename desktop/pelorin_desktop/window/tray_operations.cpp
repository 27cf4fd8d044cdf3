// The tray's bridge operation: the tray's picture for a state, which the tour shows.
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/window/api_pages.h"
#include "desktop/pelorin_desktop/window/icon_data.h"

namespace desktop::window {
namespace {

// With no count, so a red shows 1.
Answer tray_icon(Api& api, const Args& args) {
  const nlohmann::json state = args.at(0);
  const std::string word = state.is_string() ? state.get<std::string>() : state.dump();
  try {
    const tray::Mark plain;
    const tray::Mark& mark = api.settings().tray_mark ? *api.settings().tray_mark : plain;
    Answer answer;
    answer["ok"] = true;
    answer["src"] = icon_data(word, 0, mark);
    return answer;
  } catch (const Error& e) {
    return refusal(e.what());
  }
}

}  // namespace

void add_tray_operations(OperationTable& table) { table.add("tray_icon", tray_icon); }

}  // namespace desktop::window
