/*
 * Resolves the libcurl and OpenSSL functions at run time into one shared table, and supplies two
 * callbacks for transfers made through it. Callers need to check loaded() before using the table,
 * since a missing library or symbol shows up only as a null pointer.
 */
#include "desktop/pelorin_desktop/platform/curl_library.h"

#include "seal/platform/shared_library.h"

namespace desktop {

namespace {

#ifdef _WIN32
constexpr const char* SSL_LIBRARY = "libssl-3-x64.dll";
#else
constexpr const char* SSL_LIBRARY = "libssl.so.3";
#endif

template <class F>
void take(F& into, void* library, const char* name) {
  into = library == nullptr ? nullptr : reinterpret_cast<F>(seal::shared_library_symbol(library, name));
}

}  // namespace

const CurlFunctions& curl_functions() {
  // The static initializer runs once, even with several threads calling; a failed load is kept as
  // well and not tried again.
  static const CurlFunctions loaded = [] {
    CurlFunctions found;
    void* library = seal::load_shared_library(CURL_LIBRARY);
    void* tls = seal::load_shared_library(SSL_LIBRARY);
    take(found.easy_init, library, "curl_easy_init");
    take(found.easy_setopt, library, "curl_easy_setopt");
    take(found.easy_perform, library, "curl_easy_perform");
    take(found.easy_getinfo, library, "curl_easy_getinfo");
    take(found.easy_cleanup, library, "curl_easy_cleanup");
    take(found.easy_strerror, library, "curl_easy_strerror");
    take(found.slist_append, library, "curl_slist_append");
    take(found.slist_free_all, library, "curl_slist_free_all");
    take(found.set_default_verify_paths, tls, "SSL_CTX_set_default_verify_paths");
    return found;
  }();
  return loaded;
}

std::size_t take_capped_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* into = static_cast<CappedBody*>(user);
  const std::size_t n = size * count;
  // Cannot wrap while only this callback fills bytes, as it never goes past most. With most 10 and
  // 8 bytes held, a chunk of 5 adds 2 and sets over; a chunk of 2 fits exactly and does not.
  const std::size_t room = into->most - into->bytes.size();
  if (n > room) {
    into->bytes.append(data, room);
    into->over = true;
    return 0;  // ends the transfer: nothing past the cap is read
  }
  into->bytes.append(data, n);
  return n;
}

CURLcode curl_default_trust(CURL*, void* ssl_ctx, void*) {
  return curl_functions().set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx)) == 1 ? CURLE_OK
                                                                                        : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace desktop
