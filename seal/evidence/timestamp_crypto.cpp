#include "seal/evidence/timestamp_crypto.h"

#include <openssl/crypto.h>

#include <atomic>
#include <mutex>

namespace seal::tsp {
namespace {

bool load_openssl() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] { loaded = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1; });
  return loaded;
}

std::atomic<CryptoLoader> loader_in_force{&load_openssl};

}  // namespace

CryptoLoader set_crypto_loader(CryptoLoader loader) {
  return loader_in_force.exchange(loader != nullptr ? loader : &load_openssl);
}

bool crypto_loaded() { return loader_in_force.load()(); }

}  // namespace seal::tsp
