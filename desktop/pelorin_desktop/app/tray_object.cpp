/*
 * Loads the tray's shared object, finds its entry and asks it for a tray system; each of these
 * three steps has its own sentence in why when it fails, and a success leaves why untouched.
 */
#include "desktop/pelorin_desktop/app/tray_object.h"

#include "seal/platform/shared_library.h"

namespace desktop {

tray::TraySystem* load_tray_system(const std::filesystem::path& object, std::string& why) {
  void* library = seal::load_shared_library(object.c_str());
  if (library == nullptr) {
    why = "its object " + object.filename().string() + " could not be loaded";
    return nullptr;
  }
  auto entry = reinterpret_cast<tray::TrayEntry>(seal::shared_library_symbol(library, tray::TRAY_ENTRY));
  if (entry == nullptr) {
    why = "its object " + object.filename().string() + " is not this version's";
    return nullptr;
  }
  tray::TraySystem* system = entry(tray::TRAY_INTERFACE);
  // A null from the entry does not tell which cause applied, so the sentence names both.
  if (system == nullptr) why = "there is no display to show it on, or its object is not this version's";
  return system;
}

}  // namespace desktop
