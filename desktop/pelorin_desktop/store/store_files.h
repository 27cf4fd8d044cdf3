#pragma once
// The seal store's own files, as the desktop meets them when it lists or copies a store folder
// (the engine's sealed/, or one of the kit's stores): the ledger's name, the lock at the store's
// top and the temporary files the store keeps for itself at any depth. The store owns them;
// every other folder asks here instead of naming them.
#include <string_view>

#include "desktop/pelorin_desktop/layout/engine_names.h"

namespace desktop {

// The ledger's name inside a store folder.
inline constexpr std::string_view LEDGER_NAME = "ledger.jsonl";
// The store's lock file, at its top.
inline constexpr std::string_view STORE_LOCK = "ledger.lock";

// Whether an entry of a store folder is one the store holds only while it works, which a copy
// of the store leaves out: the lock at the top (at_top), or a temporary file at any depth.
inline bool store_working_file(std::string_view name, bool at_top) {
  return (at_top && name == STORE_LOCK) || is_seal_tmp(name);
}

}  // namespace desktop
