/*
 * Picks the sentence for an answer by trying rules from the most specific to the most general. The
 * first rule that fits wins, so their order decides the wording: the sign-in table comes before
 * the general rules, and the service's own reason is used only when none of them fits. The last
 * resort names the bare status.
 */
#include "desktop/pelorin_desktop/account/answer_words.h"

#include <algorithm>
#include <array>

namespace desktop::account {

namespace {

// One row of the sign-in table; the sentence must not be empty, since signin_words returns empty
// text to say that no row fits.
struct SigninWords {
  int status;
  std::string_view field;
  std::string_view sentence;
};

constexpr std::array<SigninWords, 14> SIGNIN_WORDS{{
    {400, "email", "Enter your email address, like name@example.com."},
    {400, "password", "Enter your password."},
    {400, "client", APP_BUG},
    {400, "two_step_code", "The code is the six digits your authenticator app shows."},
    {400, "recovery_code", "A recovery code is four groups of four letters and digits joined by hyphens."},
    {401, "password", "The email or the password is not right."},
    {401, "two_step_code", CODE_WRONG},
    {401, "recovery_code", "This recovery code is not right, or it was used already. Each code works once."},
    {429, "email", "Too many tries for this email. Wait a few minutes and try again."},
    {429, "address", TOO_MANY_HERE},
    {503, "address", BUSY},
    {503, "accounts", ACCOUNT_TROUBLE},
    {503, "two_step_key", "The account service cannot check two step codes right now. Try again later."},
    {500, "server", ACCOUNT_TROUBLE},
}};

// Fields that mean the app itself sent something wrong, and the statuses they count with.
constexpr std::array<std::string_view, 13> APP_FIELDS{"content-length", "q",       "v",      "by",    "body",
                                                      "kind",           "after",   "limit",  "query", "client",
                                                      "method",         "address", "witness"};
// The status matters because a field can have two meanings: "address" with 400 is the app's
// mistake, while with 429 or 503 it means too many tries or a busy service.
constexpr std::array<int, 4> APP_STATUSES{400, 405, 411, 413};
// Fields that mean the service is in trouble.
constexpr std::array<std::string_view, 5> TROUBLE_FIELDS{"server", "storage", "accounts", "connections",
                                                         "two_step_key"};

template <class List, class Value>
bool listed(const List& list, const Value& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The view points into constant text, so it stays valid after the call.
std::string_view signin_words(int status, std::string_view field) {
  for (const SigninWords& row : SIGNIN_WORDS) {
    if (row.status == status && row.field == field) return row.sentence;
  }
  return {};
}

// words_for comes here only with a status; "none" serves a direct caller whose answer has no
// status.
std::string unknown_answer(const Answer& answer) {
  return "The service answered in a way this app does not know (status " +
         (answer.status ? std::to_string(*answer.status) : std::string("none")) +
         "). Try again later, or update the app.";
}

// For example, a 503 refusal naming "accounts" gives ACCOUNT_TROUBLE when signin is true, from the
// table, but TROUBLE otherwise, from TROUBLE_FIELDS.
std::string words_for(const Answer& answer, bool signin) {
  // Must come before the reached() test: a held answer has no status and would otherwise be
  // reported as an unreachable service.
  if (answer.held) return std::string(TOO_MANY_HERE);
  if (!answer.reached()) return std::string(UNREACHABLE);
  // Reading the status is sound because reached() has shown that it is there.
  const int status = *answer.status;
  const bool refused = answer.refusal();
  if (signin && refused) {
    const std::string_view sentence = signin_words(status, answer.field);
    if (!sentence.empty()) return std::string(sentence);
  }
  if (answer.named(429, "address")) return std::string(TOO_MANY_HERE);
  if (answer.named(503, "address")) return std::string(BUSY);
  if (refused && listed(APP_FIELDS, answer.field) && listed(APP_STATUSES, status)) {
    // The service's reason, when given, follows the fixed sentence after one blank.
    return std::string(APP_BUG) + (answer.reason.empty() ? "" : " " + answer.reason);
  }
  if (answer.named(404, "path")) return std::string(WRONG_PLACE);
  if ((status == 503 && refused && listed(TROUBLE_FIELDS, answer.field)) || answer.named(500, "server")) {
    return std::string(TROUBLE);
  }
  // A refusal that no rule knows is shown in the service's own words.
  if (refused && !answer.reason.empty()) return answer.reason;
  return unknown_answer(answer);
}

}  // namespace desktop::account
