#pragma once
// The default store's pins folder, with the question whether that folder holds a pin yet. The
// default store itself, named by SEAL_ROOT, is made at a program's entry (seal/public/environment.h).
#include <optional>
#include <string>

#include "seal/store/store.h"

namespace seal {

// The store's default pins folder (the pins setting it was handed, else its own "pins") when
// a listing of it shows a name that begins "pin-" and ends ".json"; none otherwise, and for a
// folder that cannot be listed.
std::optional<std::string> default_pins_held(const StoreCore& store);

}  // namespace seal
