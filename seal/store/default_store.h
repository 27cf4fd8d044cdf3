#pragma once
// The default store: the folder SEAL_ROOT names when it is set and not empty, else the current
// folder; and its pins folder, with the question whether that folder holds a pin yet.
#include <memory>
#include <optional>
#include <string>

#include "seal/store/store.h"

namespace seal {

// A new Store over the default store folder, each time it is asked for.
std::unique_ptr<Store> default_store();

// SEAL_PINS when set and not empty, else the default store's "pins" folder.
std::string default_pins();

// The store's default pins folder (SEAL_PINS when set and not empty, else its own "pins")
// when a listing of it shows a name that begins "pin-" and ends ".json"; none otherwise, and
// for a folder that cannot be listed.
std::optional<std::string> default_pins_held(const Store& store);

}  // namespace seal
