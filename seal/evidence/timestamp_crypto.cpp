/*
 * Opens OpenSSL while the program runs and fills one shared table of function pointers from it.
 * crypto_loaded() runs the loader in force, which by default searches once and remembers the
 * outcome. Callers then reach the library through crypto(), whose pointers stay null until a load
 * has filled them.
 */
#include "seal/evidence/timestamp_crypto.h"

#include <atomic>
#include <mutex>

#include "seal/platform/shared_library.h"

namespace seal::tsp {
namespace {

CryptoCalls calls;

// The library's file name as each system's loader knows OpenSSL 3's.
constexpr const char* LIBRARY_NAMES[] = {"libcrypto.so.3", "libcrypto.3.dylib", "libcrypto-3-x64.dll",
                                         "libcrypto-3.dll"};

bool find_calls() {
  void* library = nullptr;
  for (const char* name : LIBRARY_NAMES)
    if ((library = load_shared_library(name)) != nullptr) break;
  if (library == nullptr) return false;
#define SEAL_TSP_CRYPTO_FIND(name)                                                         \
  calls.name = reinterpret_cast<decltype(&::name)>(shared_library_symbol(library, #name)); \
  if (calls.name == nullptr) return false;
  SEAL_TSP_CRYPTO_CALLS(SEAL_TSP_CRYPTO_FIND)
#undef SEAL_TSP_CRYPTO_FIND
  return calls.OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1;
}

bool load_openssl() {
  static std::once_flag once;
  static bool loaded = false;
  // Threads that arrive during the search wait for its result. A failure is remembered as well, so
  // a library installed later is found after a restart.
  std::call_once(once, [] { loaded = find_calls(); });
  return loaded;
}

std::atomic<CryptoLoader> loader_in_force{&load_openssl};

}  // namespace

CryptoLoader set_crypto_loader(CryptoLoader loader) {
  return loader_in_force.exchange(loader != nullptr ? loader : &load_openssl);
}

bool crypto_loaded() { return loader_in_force.load()(); }

const CryptoCalls& crypto() { return calls; }

}  // namespace seal::tsp
