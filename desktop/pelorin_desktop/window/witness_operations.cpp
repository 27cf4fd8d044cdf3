// The witness page's bridge operations.
#include "desktop/pelorin_desktop/window/api_pages.h"

namespace desktop::window {

void add_witness_operations(OperationTable& table) { (void)table; }

}  // namespace desktop::window
