/*
 * Looks through one folder's file names and stops at the first that fits, without opening a file;
 * the store's pins_dir is not consulted.
 */
#include "seal/store/default_store.h"

#include <filesystem>
#include <system_error>

#include "seal/store/store_layout.h"

namespace seal {
namespace {

// The size check keeps head and tail from sharing characters: "pin-.json", 9 characters, is the
// shortest pin name that passes.
bool begins_and_ends(const std::string& name, std::string_view head, std::string_view tail) {
  return name.size() >= head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
         name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::optional<std::string> default_pins_held(const StoreCore& store) {
  const std::optional<std::filesystem::path>& setting = store.settings_or_unset().pins;
  const std::string folder = setting ? setting->string() : StoreLayout{store.root}.pins().string();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (begins_and_ends(it->path().filename().string(), "pin-", ".json")) return folder;
  return std::nullopt;
}

}  // namespace seal
