// The Witness card's bridge operations on the Settings page: the card, saving a witness of the
// person's own, the switch to the built-in witness, the copy of its key, its folder and a key
// made for a witness of one's own. Each goes to the Controller's operation of the same name with
// the page's arguments as they came; the Controller checks them.
#include "desktop/pelorin_desktop/window/api_pages.h"

namespace desktop::window {
namespace {

Answer witness_info(Api& api, const Args&) { return api.controller().witness_info(); }

Answer save_witness(Api& api, const Args& args) {
  return api.controller().save_witness(args.at(0), args.at(1), args.at(2), args.at(3));
}

Answer witness_switch(Api& api, const Args& args) { return api.controller().witness_switch(args.at(0)); }

Answer witness_copy_saved(Api& api, const Args&) { return api.controller().witness_copy_saved(); }

Answer open_key_folder(Api& api, const Args&) { return api.controller().open_key_folder(); }

Answer make_witness_key(Api& api, const Args& args) {
  return api.controller().make_witness_key(args.at(0), args.at(1));
}

}  // namespace

void add_witness_operations(OperationTable& table) {
  table.add("witness_info", witness_info);
  table.add("save_witness", save_witness);
  table.add("witness_switch", witness_switch);
  table.add("witness_copy_saved", witness_copy_saved);
  table.add("open_key_folder", open_key_folder);
  table.add("make_witness_key", make_witness_key);
}

}  // namespace desktop::window
