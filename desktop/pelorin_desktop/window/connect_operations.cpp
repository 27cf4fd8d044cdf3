// The connect page's bridge operations.
#include "desktop/pelorin_desktop/window/api_pages.h"

namespace desktop::window {

void add_connect_operations(OperationTable& table) { (void)table; }

}  // namespace desktop::window
