/*
 * Wraps dlopen and dlsym; RTLD_NOW makes unresolved symbols fail the load, not a later call.
 */
#include <dlfcn.h>

#include "seal/platform/shared_library.h"

namespace seal {

void* load_shared_library(const char* name) { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* shared_library_symbol(void* library, const char* name) {
  return library == nullptr ? nullptr : ::dlsym(library, name);
}

}  // namespace seal
