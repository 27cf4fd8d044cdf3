#include "desktop/pelorin_desktop/platform/system_folder.h"

namespace desktop {

// No system folder of programs here: the call answers as one that failed.
SystemFolderAnswer ask_system_folder() { return {}; }

}  // namespace desktop
