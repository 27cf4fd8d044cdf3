#pragma once
// The account service at one checked base address: the four calls, each made once, with one
// retry after a 503 naming "address" and a quiet minute after a 429 naming "address", during
// which nothing is sent. No call is made in a loop.
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/account/request_log.h"
#include "desktop/pelorin_desktop/account/service_request.h"

namespace desktop::account {

inline constexpr std::string_view API = "/accounts/v1";
inline constexpr std::chrono::seconds QUIET_TIME{60};
inline constexpr std::chrono::seconds RETRY_WAIT{3};

// The monotonic clock and the wait of a client, handed in so tests need not wait.
struct ClientTimes {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> wait;  // none: the thread sleeps
  std::chrono::milliseconds timeout = REQUEST_LIMIT;
};

class AccountClient {
 public:
  // base: an address check_url took.
  AccountClient(std::string base, const RequestLog& log, ClientTimes times = {});
  const std::string& base() const { return base_; }
  // Less than QUIET_TIME since a 429 naming "address".
  bool quiet() const;
  Answer call(std::string_view method, std::string_view path, const std::optional<nlohmann::json>& body = std::nullopt,
              const std::optional<std::string>& session = std::nullopt);
  Answer sign_in(const nlohmann::json& body);
  Answer pins_left(const std::string& session);
  Answer account(const std::string& session);
  Answer sign_out(const std::string& session);
  // One GET of the pins-left path with no session, never retried: the service is there only
  // when it refuses with 401 naming "session". Held (no request) while quiet.
  Answer probe();

 private:
  std::string base_;
  const RequestLog* log_;
  ClientTimes times_;
  std::optional<std::chrono::steady_clock::time_point> quiet_until_;
};

}  // namespace desktop::account
