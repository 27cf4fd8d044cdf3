#include "desktop/pelorin_desktop/platform/user_database.h"

namespace desktop {

// Windows has no user database of this kind: its folders come from the known-folder call.
std::optional<std::filesystem::path> user_database_home() { return std::nullopt; }

}  // namespace desktop
