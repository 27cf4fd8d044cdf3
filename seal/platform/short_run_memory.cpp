#include "seal/platform/short_run_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace seal {

void keep_freed_memory_for_this_run() {
#if defined(__GLIBC__)
  // Never shrink the heap; blocks up to the largest threshold the C library takes (32 MiB)
  // come from it. Larger ones (the tree of a ledger of a million rows) are still mapped on
  // their own, and given back when freed.
  (void)::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

}  // namespace seal
