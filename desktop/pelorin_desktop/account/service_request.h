#pragma once
// One request to the account service (or a witness's key): the body in the store text form,
// no redirect followed, the 10-second limit, the 1 MiB cap, one log line, and the answer read
// into what the callers look at. Nothing is raised: every failure is an answer not reached.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/pelorin_desktop/account/request_log.h"

namespace desktop::account {

inline constexpr std::size_t ANSWER_CAP = 1048576;
inline constexpr std::chrono::milliseconds REQUEST_LIMIT{10000};

struct Answer {
  // The HTTP status, or none when no answer came.
  std::optional<int> status;
  // The body when it was a JSON object of at most the cap.
  std::optional<nlohmann::json> body;
  // With a body whose "status" is "REFUSED": its "field" and "reason" where they are text.
  std::string field;
  std::string reason;
  // The call was not made because of the quiet time.
  bool held = false;

  bool reached() const { return status.has_value() && body.has_value(); }
  bool good() const { return reached() && (*status == 200 || *status == 201 || *status == 202); }
  bool named(int with_status, std::string_view with_field) const {
    return reached() && *status == with_status && field == with_field;
  }
  // Whether the body is a refusal.
  bool refusal() const;
};

// The answer read from a status and the bytes that came (over: more than the cap came).
Answer read_answer(std::optional<int> status, std::string_view bytes, bool over);

// JSON with keys sorted, no white space, characters beyond ASCII raw.
std::string store_text(const nlohmann::json& value);

// One request to base followed by path; body only with a POST, the session (when given) as
// "Bearer <session>".
Answer request(const std::string& base, std::string_view method, std::string_view path, const RequestLog& log,
               const std::optional<nlohmann::json>& body = std::nullopt,
               const std::optional<std::string>& session = std::nullopt,
               std::chrono::milliseconds timeout = REQUEST_LIMIT);

}  // namespace desktop::account
