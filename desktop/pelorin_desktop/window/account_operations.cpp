// The Account place's bridge operations: whether the account is offered, the account page's ten
// actions as the page asks for them, and the pack key added from a file the person picks in
// the system's own dialog (the path never comes from the page).
#include <string>

#include "desktop/pelorin_desktop/window/api_pages.h"

namespace desktop::window {
namespace {

Answer account_available(Api& api, const Args&) {
  Answer answer;
  answer["show"] = api.account().available();
  return answer;
}

// The sentence goes under "line", whereas a refusal made by Api::call itself carries it under
// "error".
Answer pack_key_not_added(const std::string& line) {
  Answer answer;
  answer["ok"] = false;
  answer["line"] = line;
  return answer;
}

// Ignores its arguments and takes the path from the picker alone. Only a WindowFailure is turned
// into an answer here; anything else thrown goes up to Api::call.
Answer account_add_pack_key(Api& api, const Args&) {
  WebWindow* window = api.window();
  if (window == nullptr) return pack_key_not_added("The pack key was not added: the window is not ready.");
  Picked picked;
  try {
    picked = window->pick_open_file({});
  } catch (const WindowFailure& e) {
    return pack_key_not_added(std::string("The pack key was not added: the file picker failed: ") + e.what());
  }
  // Must come before front(), which needs a non-empty list. The extra "cancelled" key lets the
  // page tell a closed dialog from a failure.
  if (picked.empty()) {
    Answer answer = pack_key_not_added("No file was picked, so no pack key was added.");
    answer["cancelled"] = true;
    return answer;
  }
  return api.account().add_pack_key(picked.front());
}

Answer account_info(Api& api, const Args&) { return api.account().info(); }
// Args::at gives its fallback for a position past the end, so a short list from the page still
// reaches sign_in.
Answer account_sign_in(Api& api, const Args& args) { return api.account().sign_in(args.at(0), args.at(1)); }
// A list of one item passes "code" as the second argument; a null sent in that place is passed on
// as null, since the fallback covers only a missing item.
Answer account_code(Api& api, const Args& args) { return api.account().sign_in_code(args.at(0), args.at(1, "code")); }
Answer account_switch_code(Api& api, const Args&) { return api.account().switch_code(); }
Answer account_cancel(Api& api, const Args&) { return api.account().cancel_sign_in(); }
Answer account_sign_out(Api& api, const Args&) { return api.account().sign_out(); }
Answer account_pack_key(Api& api, const Args&) { return api.account().pack_key(); }
Answer account_remove_pack_key(Api& api, const Args&) { return api.account().remove_pack_key(); }
Answer account_pins(Api& api, const Args&) { return api.account().pins(); }
Answer account_create(Api& api, const Args&) { return api.account().create_account(); }

}  // namespace

// These names are what the page sends as "op"; a name not added here is answered with a refusal.
// Each must be unique across all the pages' tables, because add throws on a second listing while
// the Api is being built.
void add_account_operations(OperationTable& table) {
  table.add("account_available", account_available);
  table.add("account_add_pack_key", account_add_pack_key);
  table.add("account_info", account_info);
  table.add("account_sign_in", account_sign_in);
  table.add("account_code", account_code);
  table.add("account_switch_code", account_switch_code);
  table.add("account_cancel", account_cancel);
  table.add("account_sign_out", account_sign_out);
  table.add("account_pack_key", account_pack_key);
  table.add("account_remove_pack_key", account_remove_pack_key);
  table.add("account_pins", account_pins);
  table.add("account_create", account_create);
}

}  // namespace desktop::window
