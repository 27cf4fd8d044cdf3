/*
 * Names an exception by its readable type and cuts a message at its first line feed.
 */
#include "seal/cli/failure_kind.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace seal::cli {

std::string kind_of_failure(const std::exception& e) {
  int status = 0;
  // __cxa_demangle returns memory from malloc, so the holder must release it with free, not
  // delete.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? name.get() : typeid(e).name();
}

// Without a line feed, find gives npos and substr keeps the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace seal::cli
