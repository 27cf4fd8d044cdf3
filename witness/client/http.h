#pragma once
// The client's only way to a witness service: one bounded HTTP or HTTPS request at a time,
// no redirects followed, nothing kept between requests; plus the base address check, the
// fetch and check of the witness's key, and where a pack's pin key may go.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace witness::client {

inline constexpr const char* API = "/witness/v1";
inline constexpr std::size_t MAX_SMALL = 65536;
inline constexpr std::size_t MAX_REPLY = 33554432;
inline constexpr std::size_t MAX_WITNESS_LIST = 16 * MAX_SMALL;

struct HttpOptions {
  // Connecting, and each wait for data.
  std::chrono::milliseconds timeout{10000};
  // The whole reply, counted from just before the connection is opened.
  std::chrono::milliseconds deadline{60000};
  // Trust only the certificates in this file; the system's trusted certificates otherwise.
  std::optional<std::string> ca_file;
};

struct HttpReply {
  long status = 0;
  std::string body;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// The base address without trailing slashes, or Refused at `field`.
std::string base_url(const nlohmann::json& value, const std::string& field);

// One request. Every answer the server sent comes back, whatever its status (a 3xx is not
// followed); a transport failure, a reply over the cap or past the deadline is Unreachable.
HttpReply http_request(const std::string& method, const std::string& url, const std::optional<std::string>& body,
                       std::size_t cap, const Headers& extra_headers, const HttpOptions& options);

class WitnessRefusal;

// The witness's 4xx refusal as its body tells it: the body's `field` and `reason` when it
// is a JSON object (either may be missing), else no field and the reason "the witness
// refused without a readable reason".
WitnessRefusal refusal_from_reply(const HttpReply& reply);

// The witness key as the client holds it: did:key, key_id and public key hex.
struct WitnessKey {
  std::string id;
  std::string key_id;
  std::string public_key;
  bool operator==(const WitnessKey&) const = default;
};

// Checks a parsed witness key, each refusal at `field`.
WitnessKey witness_key(const nlohmann::json& value, const std::string& field);

// GET <base>/witness/v1/key and check it: Busy, Trouble, Unreachable, or Refused at key_id.
WitnessKey fetch_witness(const std::string& base, const HttpOptions& options);
std::string fetch_witness_id(const std::string& base, const HttpOptions& options);

// Whether a pack's pin key may be sent to this base address: https with a host, or plain
// http to this computer's loopback address only.
bool pin_key_url_ok(const std::string& base);

// The host of a URL as a splitter gives it: lower case, without brackets, user or port;
// empty when it has none.
std::string url_host(const std::string& url);

}  // namespace witness::client
