/*
 * Sends requests to one service address and holds back while the service has asked for quiet. The
 * named calls all go through call(), which checks the quiet time, sends, sends at most once more,
 * and sets the quiet time from the last answer. probe() obeys the quiet time too, but neither
 * retries nor sets it.
 */
#include "desktop/pelorin_desktop/account/account_client.h"

#include <thread>

namespace desktop::account {

namespace {

// Has no status, so reached() and named() are false for it; callers tell it from a failed request
// by held alone.
Answer held_answer() {
  Answer answer;
  answer.held = true;
  return answer;
}

std::string api_path(std::string_view call) { return std::string(API) + std::string(call); }

}  // namespace

AccountClient::AccountClient(std::string base, const RequestLog& log, ClientTimes times)
    : base_(std::move(base)), log_(&log), times_(std::move(times)) {}

bool AccountClient::quiet() const { return quiet_until_ && times_.now() < *quiet_until_; }

Answer AccountClient::call(std::string_view method, std::string_view path, const std::optional<nlohmann::json>& body,
                           const std::optional<std::string>& session) {
  if (quiet()) return held_answer();
  Answer answer = request(base_, method, path, *log_, body, session, times_.timeout);
  if (answer.named(503, "address")) {
    if (times_.wait) {
      times_.wait(RETRY_WAIT);
    } else {
      std::this_thread::sleep_for(RETRY_WAIT);
    }
    answer = request(base_, method, path, *log_, body, session, times_.timeout);
  }
  // Tests the last answer, so a 503 followed by a 429 on the retry also starts the 60 seconds.
  if (answer.named(429, "address")) quiet_until_ = times_.now() + QUIET_TIME;
  return answer;
}

Answer AccountClient::sign_in(const nlohmann::json& body) { return call("POST", api_path("/signin"), body); }
Answer AccountClient::pins_left(const std::string& session) {
  return call("GET", api_path("/pins-left"), std::nullopt, session);
}
Answer AccountClient::account(const std::string& session) {
  return call("GET", api_path("/account"), std::nullopt, session);
}
Answer AccountClient::sign_out(const std::string& session) {
  return call("POST", api_path("/signout"), nlohmann::json{{"session", session}});
}

Answer AccountClient::probe() {
  if (quiet()) return held_answer();
  return request(base_, "GET", api_path("/pins-left"), *log_, std::nullopt, std::nullopt, times_.timeout);
}

}  // namespace desktop::account
