/*
 * Turns a KnownFolder into its braced GUID text through a switch without a default, so a compiler
 * can warn when a new enumerator is left out.
 */
#include "desktop/pelorin_desktop/platform/known_folders.h"

namespace desktop {

std::string_view known_folder_id(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::local_appdata:
      return "{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}";
    case KnownFolder::profile:
      return "{5E6C858F-0E22-4760-9AFE-EA3317B67173}";
    case KnownFolder::roaming_appdata:
      return "{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}";
    case KnownFolder::documents:
      return "{FDD39AD0-238F-46AF-ADB4-6C85480369C7}";
  }
  return "";
}

}  // namespace desktop
