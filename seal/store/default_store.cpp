#include "seal/store/default_store.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "seal/platform/settings.h"

namespace seal {
namespace {

std::optional<std::string> environment(const char* name) { return setting_not_empty(name); }

bool begins_and_ends(const std::string& name, std::string_view head, std::string_view tail) {
  return name.size() >= head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
         name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::unique_ptr<Store> default_store() { return std::make_unique<Store>(environment("SEAL_ROOT").value_or(".")); }

std::string default_pins() {
  if (auto pins = environment("SEAL_PINS")) return *pins;
  return (default_store()->root / "pins").string();
}

std::optional<std::string> default_pins_held(const Store& store) {
  const std::string folder = environment("SEAL_PINS").value_or((store.root / "pins").string());
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (begins_and_ends(it->path().filename().string(), "pin-", ".json")) return folder;
  return std::nullopt;
}

}  // namespace seal
