#pragma once
// The fold tool command: fold every closed day not yet folded, with the service key file
// and the storage options.
#include "witness/lib/tools/tool.h"

namespace witness::tool {

int fold_command(const ToolIo& io);

}  // namespace witness::tool
