/*
 * Asks SHGetKnownFolderPath for the folder and hands its HRESULT back unjudged beside the path.
 */
#include <shlobj.h>
#include <windows.h>

#include "desktop/pelorin_desktop/platform/known_folders.h"

namespace desktop {
namespace {

const KNOWNFOLDERID& id_of(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::local_appdata:
      return FOLDERID_LocalAppData;
    case KnownFolder::profile:
      return FOLDERID_Profile;
    case KnownFolder::roaming_appdata:
      return FOLDERID_RoamingAppData;
    case KnownFolder::documents:
      return FOLDERID_Documents;
  }
  return FOLDERID_Profile;
}

}  // namespace

KnownFolderAnswer ask_system_known_folder(KnownFolder folder) {
  PWSTR path = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id_of(folder), 0, nullptr, &path);
  KnownFolderAnswer answer;
  // HRESULT is signed; the cast keeps its bits, so E_FAIL reads as 0x80004005.
  answer.result = static_cast<std::uint32_t>(result);
  // The text is copied into answer before CoTaskMemFree releases it; on a failure the path stays
  // empty.
  if (result == S_OK && path != nullptr) answer.path = std::filesystem::path(path);
  // Freed in every case, a failure included.
  ::CoTaskMemFree(path);
  return answer;
}

}  // namespace desktop
