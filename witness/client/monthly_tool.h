#pragma once
// The monthly tool command: write the signed monthly statement for one owner key, with the
// service key file and the storage options.
#include "witness/lib/tools/tool.h"

namespace witness::tool {

int monthly_command(const ToolIo& io);

}  // namespace witness::tool
