#pragma once
// What the environment says about a store, read once at a program's entry (or by the public
// interface for a store it is not handed settings for) and carried by the StoreCore from there:
// nothing below reads the environment again, so no step can pick a setting up by accident.
#include <filesystem>
#include <optional>
#include <string>

namespace seal {

struct StoreSettings {
  // SEAL_PINS and SEAL_RECEIPTS when set and not empty: the folders a store's pins and
  // receipts are kept in when the caller names none.
  std::optional<std::filesystem::path> pins{}, receipts{};
  // SEAL_PIN_INTERVAL_SECONDS as it read, the empty text included; none when it is not set.
  std::optional<std::string> cadence{};
};

}  // namespace seal
