/*
 * Makes one HTTP request and turns the reply into an Answer. request() builds the exchange,
 * read_answer() judges the bytes, and the log line is written last. A reply that is too large, not
 * JSON or not an object keeps its status but gets no body, so reached() is false even for a 200.
 */
#include "desktop/pelorin_desktop/account/service_request.h"

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/platform/http_exchange.h"
#include "desktop/pelorin_desktop/text/json_layout.h"
#include "desktop/pelorin_desktop/text/json_read.h"

namespace desktop::account {

// Looks at the body's own "status" member, not at the HTTP status.
bool Answer::refusal() const {
  if (!body) return false;
  const auto status_member = body->find("status");
  return status_member != body->end() && status_member->is_string() && *status_member == "REFUSED";
}

Answer read_answer(std::optional<int> status, std::string_view bytes, bool over) {
  Answer answer;
  answer.status = status;
  if (!status || over || bytes.size() > ANSWER_CAP) return answer;
  try {
    nlohmann::json parsed = strict_json(bytes);
    if (parsed.is_object()) answer.body = std::move(parsed);
  } catch (const Error&) {
    return answer;  // not UTF-8 JSON: no body
  }
  // Only a refusal fills field and reason, so named() with a non-empty field cannot match an
  // ordinary body that happens to have a "field" member.
  if (answer.refusal()) {
    const auto field = answer.body->find("field");
    const auto reason = answer.body->find("reason");
    if (field != answer.body->end() && field->is_string()) answer.field = field->get<std::string>();
    if (reason != answer.body->end() && reason->is_string()) answer.reason = reason->get<std::string>();
  }
  return answer;
}

std::string store_text(const nlohmann::json& value) {
  return dump_json(value, {.sort_keys = true, .ensure_ascii = false, .item_separator = ",", .key_separator = ":"});
}

Answer request(const std::string& base, std::string_view method, std::string_view path, const RequestLog& log,
               const std::optional<nlohmann::json>& body, const std::optional<std::string>& session,
               std::chrono::milliseconds timeout) {
  HttpExchange exchange;
  exchange.method = std::string(method);
  exchange.url = base + std::string(path);
  // A POST without a body sends "{}"; a body given with another method is not sent.
  if (method == "POST") exchange.body = store_text(body ? *body : nlohmann::json::object());
  if (session) exchange.authorization = "Bearer " + *session;
  exchange.time_limit = timeout;
  // One byte above the cap, so a reply of exactly 1048576 bytes fits and a longer one can be
  // recognised.
  exchange.most_bytes = ANSWER_CAP + 1;
  const HttpReply reply = http_exchange(exchange);
  Answer answer = read_answer(reply.status, reply.body, reply.over);
  log.write(method, path, answer.status, answer.field);
  return answer;
}

}  // namespace desktop::account
