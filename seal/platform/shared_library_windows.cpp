/*
 * Wraps LoadLibraryA and GetProcAddress, carrying the module handle as void*; a null library gives
 * nullptr without a lookup.
 */
#include <windows.h>

#include "seal/platform/shared_library.h"

namespace seal {

void* load_shared_library(const char* name) { return reinterpret_cast<void*>(::LoadLibraryA(name)); }

void* shared_library_symbol(void* library, const char* name) {
  return library == nullptr ? nullptr : reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace seal
