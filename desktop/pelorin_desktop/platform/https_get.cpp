/*
 * Fetches an https address with GET and sorts the result into the outcomes of HttpsAnswer.
 * https_get follows redirects itself, with a new curl handle for each hop, so that each next
 * address is checked and counted before it is requested. A single deadline covers all the hops
 * together. During a hop the callbacks gather a capped body and the latest status line, which
 * serves only to word a failed status.
 */
#include "desktop/pelorin_desktop/platform/https_get.h"

#include <memory>
#include <string_view>

#include "desktop/pelorin_desktop/platform/curl_library.h"

namespace desktop {

namespace {

using Steady = std::chrono::steady_clock;

const CurlFunctions& curl() { return curl_functions(); }

// One for each hop, so nothing of a redirect's own body reaches the final answer. It must outlive
// easy_perform, which writes to it through the callbacks.
struct Collected {
  CappedBody body;
  std::string status_line;
};

// libcurl passes one header line a call, without a terminator. A later status line replaces an
// earlier one, as after an interim answer. Returning anything but the full count would make
// libcurl abort the transfer.
std::size_t keep_status_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto* into = static_cast<Collected*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) into->status_line = std::string(line);
  return size * count;
}

// The reason phrase of a status line, without its line end.
std::string reason_of(std::string_view line) {
  // "HTTP/1.1 503 Service Unavailable\r\n"
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return "";
  // HTTP/2 has no reason phrase: "HTTP/2 404 \r\n" leaves just the line end, which is trimmed to
  // nothing.
  const auto second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return "";
  std::string_view reason = line.substr(second + 1);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.remove_suffix(1);
  return std::string(reason);
}

// Faults of the server's own answer: shown by their kind, never by anything the server sent.
const char* broken_kind(CURLcode code) {
  switch (code) {
    case CURLE_WEIRD_SERVER_REPLY:
      return "an answer that is not HTTP";
    case CURLE_BAD_CONTENT_ENCODING:
      return "a body in an encoding that cannot be read";
    case CURLE_PARTIAL_FILE:
      return "a body cut off before its end";
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "a fault in the HTTP/2 framing";
    case CURLE_GOT_NOTHING:
      return "an empty answer";
    // Null means a fault of another kind, which https_get reports as failed, in curl's words.
    default:
      return nullptr;
  }
}

// Other 3xx statuses, such as 304, are not followed and end as an HTTP error.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct EasyFree {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};

HttpsAnswer failed(std::string text) { return {HttpsAnswer::Outcome::failed, "", std::move(text), 0}; }

}  // namespace

HttpsAnswer https_get(const HttpsRequest& request) {
  if (!std::string_view(request.url).starts_with("https://")) return {HttpsAnswer::Outcome::not_https, "", "", 0};
  const CurlFunctions& c = curl();
  if (!c.loaded()) return failed("the network library (" + std::string(CURL_LIBRARY) + ") could not be loaded");
  const auto deadline = Steady::now() + request.time_limit;
  std::string url = request.url;
  for (int redirects = 0;; ++redirects) {
    // Each hop gets what is left: of 10 seconds, a first hop of 4 leaves the second 6000 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
    // Zero must stop here too, since curl takes a timeout of 0 as no limit.
    if (left.count() <= 0) {
      return failed("no answer within " + std::to_string(request.time_limit.count() / 1000) + " seconds");
    }
    std::unique_ptr<CURL, EasyFree> easy(c.easy_init());
    if (!easy) return failed("the network library could not start a request");
    CURL* e = easy.get();
    char error[CURL_ERROR_SIZE] = {};
    Collected got;
    got.body.most = request.most_bytes;
    c.easy_setopt(e, CURLOPT_URL, url.c_str());
    c.easy_setopt(e, CURLOPT_USERAGENT, request.user_agent.c_str());
    c.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    c.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    c.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    c.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(e, CURLOPT_PROXY, "");
    c.easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    c.easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    c.easy_setopt(e, CURLOPT_WRITEFUNCTION, take_capped_body);
    c.easy_setopt(e, CURLOPT_WRITEDATA, &got.body);
    c.easy_setopt(e, CURLOPT_HEADERFUNCTION, keep_status_line);
    c.easy_setopt(e, CURLOPT_HEADERDATA, &got);
    c.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    c.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    c.easy_setopt(e, CURLOPT_CAINFO, static_cast<char*>(nullptr));
    c.easy_setopt(e, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    c.easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, curl_default_trust);
    const CURLcode code = c.easy_perform(e);
    long status = 0;
    c.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // A write error with the body marked over is the cap at work, not a failure, so the hop goes
    // on to its status.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && got.body.over)) {
      if (const char* kind = broken_kind(code)) return {HttpsAnswer::Outcome::broken, "", kind, 0};
      return failed(error[0] != '\0' ? std::string(error) : std::string(c.easy_strerror(code)));
    }
    if (is_redirect(status)) {
      char* next = nullptr;
      c.easy_getinfo(e, CURLINFO_REDIRECT_URL, &next);
      if (next == nullptr) return {HttpsAnswer::Outcome::broken, "", "a redirect without an address", 0};
      if (!std::string_view(next).starts_with("https://")) return {HttpsAnswer::Outcome::redirect_http, "", "", 0};
      // With a limit of 3, the hops counted 0, 1 and 2 may redirect; a fourth redirect fails.
      if (redirects >= request.most_redirects) {
        return failed("more than " + std::to_string(request.most_redirects) + " redirects");
      }
      // Copied now, because next points into memory of the curl handle, which is freed as this
      // round ends.
      url = next;
      continue;
    }
    if (status < 200 || status > 299) {
      const std::string reason = reason_of(got.status_line);
      // For example "HTTP Error 503: Service Unavailable", or just "HTTP Error 503" without a
      // reason.
      return {HttpsAnswer::Outcome::failed, "",
              "HTTP Error " + std::to_string(status) + (reason.empty() ? "" : ": " + reason), static_cast<int>(status)};
    }
    return {HttpsAnswer::Outcome::body, std::move(got.body.bytes), "", static_cast<int>(status)};
  }
}

}  // namespace desktop
