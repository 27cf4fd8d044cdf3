#include "seal/public/environment.h"

#include "seal/platform/settings.h"
#include "seal/store/store_layout.h"

namespace seal {
namespace {

std::optional<std::filesystem::path> folder_setting(const char* name) {
  if (auto value = setting_not_empty(name)) return std::filesystem::path(*value);
  return std::nullopt;
}

}  // namespace

StoreSettings settings_from_environment() {
  return StoreSettings{.pins = folder_setting("SEAL_PINS"),
                       .receipts = folder_setting("SEAL_RECEIPTS"),
                       .cadence = setting("SEAL_PIN_INTERVAL_SECONDS")};
}

std::filesystem::path default_root() { return setting_not_empty("SEAL_ROOT").value_or("."); }

std::unique_ptr<StoreCore> default_store() {
  auto store = std::make_unique<StoreCore>(default_root());
  store->settings = settings_from_environment();
  return store;
}

std::string default_pins() {
  if (auto pins = setting_not_empty("SEAL_PINS")) return *pins;
  return StoreLayout{default_root()}.pins().string();
}

}  // namespace seal
