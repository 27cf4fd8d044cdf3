#include "desktop/pelorin_desktop/platform/http_exchange.h"

#include <memory>

#include "desktop/pelorin_desktop/platform/curl_library.h"

namespace desktop {

namespace {

struct ExchangeFree {
  const CurlFunctions* c;
  curl_slist* headers = nullptr;
  CURL* easy = nullptr;
  ~ExchangeFree() {
    if (headers != nullptr) c->slist_free_all(headers);
    if (easy != nullptr) c->easy_cleanup(easy);
  }
};

HttpReply no_answer(std::string failure) { return {std::nullopt, "", false, std::move(failure)}; }

}  // namespace

HttpReply http_exchange(const HttpExchange& exchange) {
  const CurlFunctions& c = curl_functions();
  if (!c.loaded()) return no_answer("the network library (" + std::string(CURL_LIBRARY) + ") could not be loaded");
  ExchangeFree held{&c};
  held.easy = c.easy_init();
  if (held.easy == nullptr) return no_answer("the network library could not start a request");
  CURL* e = held.easy;
  const bool post = exchange.method == "POST";
  if (post) {
    held.headers = c.slist_append(held.headers, "Content-Type: application/json");
    // libcurl adds the one Content-Length from the body's size.
  }
  std::string authorization;
  if (exchange.authorization) {
    authorization = "Authorization: " + *exchange.authorization;
    held.headers = c.slist_append(held.headers, authorization.c_str());
  }
  // No Accept or User-Agent of the library's own beyond what HTTP needs.
  held.headers = c.slist_append(held.headers, "Accept:");
  held.headers = c.slist_append(held.headers, "Expect:");
  char error[CURL_ERROR_SIZE] = {};
  CappedBody got;
  got.most = exchange.most_bytes;
  const long seconds = static_cast<long>((exchange.time_limit.count() + 999) / 1000);
  c.easy_setopt(e, CURLOPT_URL, exchange.url.c_str());
  c.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https,http");
  c.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  c.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(e, CURLOPT_PROXY, "");
  c.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(exchange.time_limit.count()));
  // Less than one byte a second for the whole limit ends the exchange: the limit applies to
  // each wait on the answer, not to the whole of a slow but moving one.
  c.easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  c.easy_setopt(e, CURLOPT_LOW_SPEED_TIME, seconds < 1 ? 1L : seconds);
  c.easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  c.easy_setopt(e, CURLOPT_WRITEFUNCTION, take_capped_body);
  c.easy_setopt(e, CURLOPT_WRITEDATA, &got);
  c.easy_setopt(e, CURLOPT_HTTPHEADER, held.headers);
  c.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  c.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  c.easy_setopt(e, CURLOPT_CAINFO, static_cast<char*>(nullptr));
  c.easy_setopt(e, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  c.easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, curl_default_trust);
  if (post) {
    c.easy_setopt(e, CURLOPT_POST, 1L);
    c.easy_setopt(e, CURLOPT_POSTFIELDS, exchange.body.data());
    c.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body.size()));
  } else {
    c.easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode code = c.easy_perform(e);
  long status = 0;
  c.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  const bool cut = code == CURLE_WRITE_ERROR && got.over;
  if (code != CURLE_OK && !cut) {
    // With a status outside 200 to 299 a body that could not be read counts as an empty one.
    if (status >= 100 && (status < 200 || status > 299)) return {static_cast<int>(status), "", false, ""};
    return no_answer(error[0] != '\0' ? std::string(error) : std::string(c.easy_strerror(code)));
  }
  if (status < 100) return no_answer("no status came");
  return {static_cast<int>(status), std::move(got.bytes), got.over, ""};
}

}  // namespace desktop
