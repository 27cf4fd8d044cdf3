#pragma once
// The settings the environment gives: read here, at a program's entry or by the public
// interface's defaults, and nowhere below. Each call reads the environment as it is now.
#include <filesystem>
#include <memory>
#include <string>

#include "seal/store/store.h"
#include "seal/store/store_settings.h"

namespace seal {

// SEAL_PINS and SEAL_RECEIPTS when set and not empty, and SEAL_PIN_INTERVAL_SECONDS as it
// reads (the empty text too, which a verify refuses).
StoreSettings settings_from_environment();

// SEAL_ROOT when set and not empty, else the current folder.
std::filesystem::path default_root();

// A new StoreCore over the default store folder, handed the environment's settings, each time it
// is asked for.
std::unique_ptr<StoreCore> default_store();

// SEAL_PINS when set and not empty, else the default store's "pins" folder.
std::string default_pins();

}  // namespace seal
