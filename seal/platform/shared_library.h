#pragma once
// A library of the system's, loaded while the program runs rather than at its start: a
// program that seldom needs one does not pay for loading it every time it starts.
namespace seal {

// The library by its file name, as the system's loader finds it; nullptr when it cannot be
// had. A library loaded stays loaded for the life of the process.
void* load_shared_library(const char* name);

// The address of a function the library gives, or nullptr.
void* shared_library_symbol(void* library, const char* name);

}  // namespace seal
