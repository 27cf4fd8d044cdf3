#pragma once
// One GET over https with a time limit, a cap on the body and redirects followed only to https
// addresses, each checked before anything is sent there. Certificates are checked against the
// system's trust as OpenSSL's default paths give it; no proxy is used, so no setting of the
// environment changes where the request goes.
#include <chrono>
#include <cstddef>
#include <string>

namespace desktop {

struct HttpsRequest {
  std::string url;
  std::string user_agent;
  // For the whole exchange, redirects included.
  std::chrono::milliseconds time_limit{15000};
  // The most body bytes kept; a longer body is cut there and not read further.
  std::size_t most_bytes = 65537;
  int most_redirects = 5;
};

struct HttpsAnswer {
  enum class Outcome {
    body,           // a success status: body holds at most most_bytes of it
    not_https,      // the address itself is not https: nothing was sent
    redirect_http,  // a redirect named an address that is not https: nothing was sent there
    failed,         // the network, the system or an error status: text says what, as the failure says it
    broken,         // the server's answer could not be read as HTTP: text names only the kind of fault
  };
  Outcome outcome = Outcome::failed;
  std::string body;
  std::string text;
  int status = 0;
};

HttpsAnswer https_get(const HttpsRequest& request);

}  // namespace desktop
