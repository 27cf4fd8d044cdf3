#include "desktop/pelorin_desktop/platform/known_folders.h"

namespace desktop {

// No known folders here: E_NOTIMPL, as a system without the call would answer.
KnownFolderAnswer ask_system_known_folder(KnownFolder) { return {0x80004001u, {}}; }

}  // namespace desktop
