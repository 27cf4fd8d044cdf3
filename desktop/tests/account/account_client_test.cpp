// The account service client against the loopback double: the address rule, what one request
// sends and how its answer is read, the one retry and the quiet minute, the request log and
// the sentence for each answer.
#include "desktop/pelorin_desktop/account/account_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "account_double.h"
#include "desktop/pelorin_desktop/account/answer_words.h"
#include "desktop/pelorin_desktop/account/service_url.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "engine_folder_fixture.h"

namespace desktop::account {
namespace {

namespace fs = std::filesystem;
using testing::AccountDouble;
using testing::refusal;
using testing::Scripted;
using Steady = std::chrono::steady_clock;

// Gives the refusal sentence, or an empty string when the address is accepted. Only Error is
// caught, so an exception of another kind still fails the test.
std::string url_refusal(const std::string& url, const std::string& what = "account service") {
  try {
    check_url(url, what);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(AccountServiceAddress, TheRuleForWhereThePersonsSignInMayGo) {
  // One address with either the base it is reduced to or the end of its refusal sentence; the loop
  // adds the common beginning.
  struct Case {
    std::string url;
    std::string base;  // empty when refused
    std::string sentence;
  };
  const std::string https_only = "must use https: plain http is taken only on this computer's own loopback address";
  const std::string bare = "must be the scheme, host and port only";
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8443", "http://127.0.0.1:8443", ""},
      {"  http://localhost:8443/// ", "http://localhost:8443", ""},
      {"http://[::1]:80", "http://[::1]:80", ""},
      {"https://acc.example.org/", "https://acc.example.org", ""},
      {"https://acc.example.org:444", "https://acc.example.org:444", ""},
      {"http://128.0.0.1:8443", "", https_only},
      {"http://acc.example.org", "", https_only},
      {"http://127.0.0.1.evil.example", "", https_only},
      {"https://acc.example.org/accounts", "", bare},
      {"https://acc.example.org?x=1", "", bare},
      {"https://acc.example.org#top", "", bare},
      {"https://ana:pw@acc.example.org", "", bare},
      {"ftp://acc.example.org", "", "must start with https://"},
      {"https://:443", "", "must start with https://"},
      {"acc.example.org", "", "is not an address"},
      {"https://acc.example.org:https", "", "is not an address"},
      {"https://acc.example.org:99999", "", "is not an address"},
      {"   ", "", "is not set"},
  };
  for (const Case& c : cases) {
    if (c.base.empty()) {
      EXPECT_EQ(url_refusal(c.url), "the account service address " + c.sentence) << c.url;
    } else {
      EXPECT_EQ(check_url(c.url), c.base) << c.url;
    }
  }
  // The second argument names the service in the sentence, so the same rule serves other addresses
  // too.
  EXPECT_EQ(url_refusal("https://w.example/x", "witness"), "the witness address " + bare);
}

// A client over the double, with a clock the test moves and waits that take no time.
class AccountClientTest : public desktop::testing::EngineFolderTest {
 protected:
  AccountDouble service;
  // Moves only when a test adds to it; the client's clock reads this member at each call, so a
  // minute can pass at once.
  Steady::time_point now = Steady::now();
  std::vector<std::chrono::milliseconds> waits;
  // Declared before the client that is given it, so it is destroyed after the client.
  std::optional<RequestLog> log_;
  std::optional<AccountClient> client_;
  void SetUp() override {
    EngineFolderTest::SetUp();
    log_.emplace(root);
    client_.emplace(service.base(), *log_,
                    ClientTimes{.now = [this] { return now; },
                                .wait = [this](std::chrono::milliseconds w) { waits.push_back(w); },
                                .timeout = std::chrono::milliseconds(1000)});
  }
  AccountClient& client() { return *client_; }
  const RequestLog& log() { return *log_; }

  std::vector<std::string> log_lines() {
    std::ifstream in(root / "account.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The log line without its time.
  std::string last_logged() {
    const auto lines = log_lines();
    // The time, such as "2026-01-01T00:00:00Z", takes 20 characters and the space after it one
    // more, so the rest begins at 21.
    return lines.empty() ? "" : lines.back().substr(21);
  }
};

TEST_F(AccountClientTest, ARequestSendsTheStoreTextAndOneOfEachHeader) {
  service.script("/accounts/v1/signin", {{200, R"({"account": "x", "client": "desktop"})"}});
  // The fields are given out of order, with a quote and a letter outside ASCII, so that the exact
  // body below can show sorting, escaping and encoding at once.
  const Answer answer =
      client().sign_in({{"password", "p w\""}, {"email", "zo\u00eb@example.org"}, {"client", "desktop"}});
  EXPECT_TRUE(answer.good());
  service.script("/accounts/v1/account", {{200, "{}"}});
  client().account(std::string(43, 'S'));

  const auto seen = service.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  // Keys come out sorted and without spaces, the quote is escaped, and the letter is sent as
  // itself instead of as an escape sequence.
  EXPECT_EQ(seen[0].body, "{\"client\":\"desktop\",\"email\":\"zo\u00eb@example.org\",\"password\":\"p w\\\"\"}");
  EXPECT_EQ(seen[0].headers.count("Content-Type"), 1u);
  EXPECT_EQ(seen[0].headers.find("Content-Type")->second, "application/json");
  EXPECT_EQ(seen[0].headers.count("Content-Length"), 1u);
  // The length counts bytes, not letters: the accented letter takes two in UTF-8, so a count of
  // characters would fall short.
  EXPECT_EQ(seen[0].headers.find("Content-Length")->second, std::to_string(seen[0].body.size()));
  // Signing in has no session to show yet, so no Authorization header may go out; the account
  // request below carries exactly one.
  EXPECT_EQ(seen[0].headers.count("Authorization"), 0u);
  EXPECT_EQ(seen[0].headers.count("User-Agent"), 0u);

  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].path, "/accounts/v1/account");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[1].headers.count("Authorization"), 1u);
  EXPECT_EQ(seen[1].headers.find("Authorization")->second, "Bearer " + std::string(43, 'S'));
}

TEST_F(AccountClientTest, OnlyAJsonObjectWithinTheCapIsReached) {
  struct Case {
    Scripted scripted;
    bool reached;
    std::string field;
  };
  // The text around the filler takes 9 characters, 7 before it and 2 after, so the body is exactly
  // ANSWER_CAP long and tests the last size allowed.
  const std::string big_object = "{\"a\": \"" + std::string(ANSWER_CAP - 9, 'x') + "\"}";
  ASSERT_EQ(big_object.size(), ANSWER_CAP);
  // One space after the full-size object keeps it valid JSON, so only its length can make it fail.
  // The oversized 503 loses its field along with its body, while a refusal whose field is a number
  // still counts as reached but reads as having no field.
  const std::vector<Case> cases = {
      {{200, R"({"plan_pins_left_today": 3})"}, true, ""},
      {{200, "[1, 2]"}, false, ""},
      {{200, "a plain text"}, false, ""},
      {{200, R"({"a": NaN})"}, false, ""},
      {{200, "{\"a\": \"\xff\"}"}, false, ""},
      {{200, big_object}, true, ""},
      {{200, big_object + " "}, false, ""},
      {{503, "{\"status\": \"REFUSED\", \"field\": \"x\", \"pad\": \"" + std::string(ANSWER_CAP, 'x') + "\"}"},
       false,
       ""},
      {{401, refusal("session", "gone")}, true, "session"},
      {{401, R"({"status": "REFUSED", "field": 7, "reason": "r"})"}, true, ""},
      // A redirect is the answer, never followed.
      {{302, refusal("moved"), {}, service.base() + "/elsewhere"}, true, "moved"},
  };
  for (const Case& c : cases) {
    service.script("/accounts/v1/pins-left", {c.scripted});
    const Answer answer = client().pins_left(std::string(43, 'S'));
    // The status is kept even when the body is rejected; reached() and good() tell whether the
    // body can be used.
    EXPECT_EQ(answer.status, c.scripted.status) << c.scripted.body.substr(0, 40);
    EXPECT_EQ(answer.reached(), c.reached) << c.scripted.body.substr(0, 40);
    EXPECT_EQ(answer.good(), c.reached && c.scripted.status == 200) << c.scripted.body.substr(0, 40);
    EXPECT_EQ(answer.field, c.field) << c.scripted.body.substr(0, 40);
  }
  // Each request went to the path that was asked for, so the redirect to /elsewhere was not
  // followed.
  for (const auto& seen : service.seen()) EXPECT_EQ(seen.path, "/accounts/v1/pins-left");
}

TEST_F(AccountClientTest, NoAnswerWithinTheLimitIsNoStatusAndLogsNone) {
  // The reply comes after 3500 ms and the client gives up after 1000, so the request has to end
  // without an answer.
  service.script("/accounts/v1/account", {{200, "{}", std::chrono::milliseconds(3500)}});
  // Reads the real clock and not the test's own, since here the time that truly passes is what
  // counts.
  const auto started = Steady::now();
  const Answer answer = client().account(std::string(43, 'S'));
  EXPECT_LT(Steady::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(answer.status);
  EXPECT_FALSE(answer.reached());
  EXPECT_EQ(words_for(answer), UNREACHABLE);
  EXPECT_EQ(last_logged(), "GET /accounts/v1/account none");

  // Nothing is expected to listen on this port, and a connection that cannot be made must look the
  // same as a reply that never came: no status.
  AccountClient nowhere("http://127.0.0.1:1", log());
  EXPECT_FALSE(nowhere.account(std::string(43, 'S')).status);
}

TEST_F(AccountClientTest, A503NamingAddressIsTriedOnceMoreAfterItsWait) {
  // One scripted reply answers both tries, since the double repeats its last reply. The refusal
  // therefore stands after the retry, and the person is told the service is busy.
  service.script("/accounts/v1/account", {{503, refusal("address")}});
  const Answer answer = client().account(std::string(43, 'S'));
  EXPECT_EQ(service.seen().size(), 2u);
  // Each try is logged on its own, so one call that was retried leaves two lines.
  EXPECT_EQ(log_lines().size(), 2u);
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{RETRY_WAIT});
  EXPECT_EQ(words_for(answer), BUSY);

  // The same status with another field is not retried: the count of requests goes from 2 to 3 and
  // no second wait is added.
  service.script("/accounts/v1/account", {{503, refusal("accounts")}});
  EXPECT_EQ(words_for(client().account(std::string(43, 'S'))), TROUBLE);
  EXPECT_EQ(service.seen().size(), 3u);
  EXPECT_EQ(waits.size(), 1u);
}

TEST_F(AccountClientTest, A429NamingAddressQuietsEveryCallForAMinute) {
  // The first call uses up two replies: the 503 leads to the retry, and the retry meets the 429
  // that starts the quiet minute. The 200 is left for the first request after it.
  service.script("/accounts/v1/account", {{503, refusal("address")}, {429, refusal("address")}, {200, "{}"}});
  EXPECT_EQ(words_for(client().account(std::string(43, 'S'))), TOO_MANY_HERE);
  EXPECT_EQ(service.seen().size(), 2u);
  EXPECT_TRUE(client().quiet());
  // One second short of the minute, every call must still be held, whichever one it is.
  now += std::chrono::seconds(59);
  for (int i = 0; i < 3; ++i) {
    const Answer held = client().sign_in({{"client", "desktop"}});
    // A held answer is made without sending anything, which the unchanged count of 2 requests
    // confirms, and it carries the same words as the 429 itself.
    EXPECT_TRUE(held.held);
    EXPECT_EQ(words_for(held, true), TOO_MANY_HERE);
  }
  EXPECT_TRUE(client().probe().held);
  EXPECT_EQ(service.seen().size(), 2u);
  // At exactly 60 seconds the quiet is over, so the limit itself no longer counts as quiet.
  now += std::chrono::seconds(1);
  EXPECT_FALSE(client().quiet());
  EXPECT_TRUE(client().account(std::string(43, 'S')).good());
  EXPECT_EQ(service.seen().size(), 3u);
}

TEST_F(AccountClientTest, TheLogTakesNoValueButItsNarrowField) {
  // A refusal that names a plain field, so that the one value the log may take from an answer is
  // there to be seen.
  service.script("/accounts/v1/signin", {{401, refusal("password")}});
  client().sign_in({{"client", "desktop"}, {"email", "ana@example.org"}, {"password", "hunter2"}});
  const auto first = log_lines();
  ASSERT_EQ(first.size(), 1u);
  // The whole line must match: the time in UTC, then method, path, status and field, with no room
  // for anything that was sent.
  EXPECT_TRUE(std::regex_match(first[0],
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ POST /accounts/v1/signin 401 password)")))
      << first[0];

  struct Case {
    std::string field;
    std::string logged;
  };
  // Fields with a capital, an @ or a space are left out, while dots, dashes and underscores are
  // kept. Length is tried on both sides of the limit: 40 letters are logged, 41 are not. A field
  // left out is dropped whole and not shortened, and the line then ends at the status.
  for (const Case& c :
       {Case{"Password", ""}, Case{std::string(40, 'a'), std::string(40, 'a')}, Case{std::string(41, 'a'), ""},
        Case{"two_step.code-x", "two_step.code-x"}, Case{"ana@example.org", ""}, Case{"a b", ""}}) {
    service.script("/accounts/v1/pins-left", {{403, refusal(c.field)}});
    client().pins_left(std::string(43, 'S'));
    EXPECT_EQ(last_logged(), "GET /accounts/v1/pins-left 403" + (c.logged.empty() ? "" : " " + c.logged)) << c.field;
  }
  // The query is sent to the service but cut from the log. The 403 still comes from the loop's
  // last script, whose field "a b" is not logged either, so the line ends at the status.
  request(service.base(), "GET", "/accounts/v1/pins-left?email=ana@example.org", log());
  EXPECT_EQ(last_logged(), "GET /accounts/v1/pins-left 403");
  EXPECT_EQ(service.seen().back().path, "/accounts/v1/pins-left?email=ana@example.org");

  std::ifstream in(root / "account.log");
  std::stringstream whole;
  whole << in.rdbuf();
  // Ten letters are enough to find the 43-letter session even if only a piece of it was written.
  for (const char* secret : {"hunter2", "ana@example.org", "SSSSSSSSSS", "Bearer"}) {
    EXPECT_EQ(whole.str().find(secret), std::string::npos) << secret;
  }
}

TEST_F(AccountClientTest, TheLogKeepsTheLast500Lines) {
  {
    // The inner block closes the file before the client adds its line, so all 500 lines are on
    // disk by then.
    std::ofstream out(root / "account.log");
    for (int i = 0; i < 500; ++i) out << "2026-01-01T00:00:00Z GET /line" << i << " 200\n";
  }
  service.script("/accounts/v1/account", {{200, "{}"}});
  client().account(std::string(43, 'S'));
  const auto lines = log_lines();
  // The new line makes 501, so the oldest, line0, is dropped: line1 is now first, line499 is at
  // index 498 and the new line at 499.
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front(), "2026-01-01T00:00:00Z GET /line1 200");
  EXPECT_EQ(lines[498], "2026-01-01T00:00:00Z GET /line499 200");
  EXPECT_EQ(last_logged(), "GET /accounts/v1/account 200");
  // The temporary file must not be left behind once the log has been rewritten.
  EXPECT_FALSE(fs::exists(root / "account.log.tmp"));

  // Without a folder nothing is written anywhere.
  RequestLog nowhere{std::nullopt};
  request(service.base(), "GET", "/accounts/v1/account", nowhere);
  EXPECT_EQ(log_lines().size(), 500u);
}

// Reads a body without any request, so the wording can be tested without a service, a clock or a
// log.
Answer answer_of(std::optional<int> status, const std::string& body) { return read_answer(status, body, false); }

TEST(AccountWords, TheSentenceForEachAnswer) {
  // The signin flag is part of the case because the same answer can need different words during
  // sign-in and after it.
  struct Case {
    int status;
    std::string body;
    bool signin;
    std::string sentence;
  };
  const std::string unknown_418 =
      "The service answered in a way this app does not know (status 418). Try again later, or update the app.";
  // Neither status nor field decides alone: "password" with 401 has its own sentence only during
  // sign-in, and "body" is the app's own fault with 413 but unknown with 404. The service's reason
  // for "client" is added only outside sign-in. A reason is shown as it stands for the plan
  // refusal, but not for the 418 whose status is OK, since that is no refusal.
  const std::vector<Case> cases = {
      {401, refusal("password"), true, "The email or the password is not right."},
      {401, refusal("password"), false,
       unknown_418.substr(0, 0) + "The service answered in a way this app does not know (status 401). Try "
                                  "again later, or update the app."},
      {400, refusal("email"), true, "Enter your email address, like name@example.com."},
      {400, refusal("client", "no client"), true, std::string(APP_BUG)},
      {400, refusal("client", "no client"), false, std::string(APP_BUG) + " no client"},
      {413, refusal("body"), false, std::string(APP_BUG)},
      {404, refusal("body"), false,
       unknown_418.substr(0, 0) + "The service answered in a way this app does not know (status 404). Try again "
                                  "later, or update the app."},
      {401, refusal("two_step_code"), true, std::string(CODE_WRONG)},
      {429, refusal("email"), true, "Too many tries for this email. Wait a few minutes and try again."},
      {429, refusal("address"), false, std::string(TOO_MANY_HERE)},
      {503, refusal("address"), false, std::string(BUSY)},
      {503, refusal("accounts"), true, std::string(ACCOUNT_TROUBLE)},
      {503, refusal("storage"), true, std::string(TROUBLE)},
      {500, refusal("server"), false, std::string(TROUBLE)},
      {404, refusal("path"), false, std::string(WRONG_PLACE)},
      {403, refusal("plan", "Your plan has ended."), false, "Your plan has ended."},
      {418, "{}", false, unknown_418},
      {418, R"({"status": "OK", "reason": "not a refusal"})", false, unknown_418},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(words_for(answer_of(c.status, c.body), c.signin), c.sentence) << c.status << " " << c.body;
  }
  // A 200 whose body is not an object reads like no answer at all: the status alone does not show
  // that the service was reached.
  EXPECT_EQ(words_for(answer_of(200, "[]")), UNREACHABLE);
  EXPECT_EQ(words_for(answer_of(std::nullopt, "")), UNREACHABLE);
}

}  // namespace
}  // namespace desktop::account
