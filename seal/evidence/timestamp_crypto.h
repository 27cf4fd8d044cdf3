#pragma once
// The certificate and signature library (OpenSSL) as the timestamp check needs it: loaded at
// the first check, never at start-up. Tests replace the loader to see a machine without it.
#include <string_view>

namespace seal::tsp {

// What the check says when the library cannot be had.
inline constexpr std::string_view NO_CRYPTO_REASON =
    "checking a timestamp needs the certificate and signature library OpenSSL (libcrypto), which is not "
    "installed; install it with the Debian package libssl3 (libssl3t64 on newer releases), then check again";

// Loads the library; true when it can be used.
using CryptoLoader = bool (*)();

// Replaces the loader and gives back the one it replaced; nullptr puts the default back.
CryptoLoader set_crypto_loader(CryptoLoader loader);

// Runs the loader in force.
bool crypto_loaded();

}  // namespace seal::tsp
