#pragma once
// libcurl and OpenSSL's TLS library, loaded at the first request rather than at the program's
// start: the program starts at every hook of an agent tool, and asks the network seldom. The
// functions are looked up once; a library that cannot be had leaves them unset.
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <string>

namespace desktop {

#ifdef _WIN32
inline constexpr const char* CURL_LIBRARY = "libcurl.dll";
#else
inline constexpr const char* CURL_LIBRARY = "libcurl.so.4";
#endif

struct CurlFunctions {
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
  int (*set_default_verify_paths)(SSL_CTX*) = nullptr;
  bool loaded() const {
    return easy_init && easy_setopt && easy_perform && easy_getinfo && easy_cleanup && easy_strerror && slist_append &&
           slist_free_all && set_default_verify_paths;
  }
};

const CurlFunctions& curl_functions();

// The system's trust as OpenSSL's default paths give it (which OpenSSL's own SSL_CERT_FILE and
// SSL_CERT_DIR move), in place of a bundle compiled into the library: for CURLOPT_SSL_CTX_FUNCTION.
CURLcode curl_default_trust(CURL*, void* ssl_ctx, void*);

// A body kept up to a cap: a longer one is cut there, marked over, and not read further.
struct CappedBody {
  std::size_t most = 0;
  std::string bytes;
  bool over = false;
};
// The write callback over a CappedBody (CURLOPT_WRITEDATA).
std::size_t take_capped_body(char* data, std::size_t size, std::size_t count, void* user);

}  // namespace desktop
