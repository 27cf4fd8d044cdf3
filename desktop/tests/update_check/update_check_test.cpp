// The update check and the too-old confirmation: each answer and its line with the request
// handed in, then the real fetch against the loopback https double (the run's own test
// authority, redirects, errors, oversized bodies).
#include "desktop/pelorin_desktop/update_check/update_check.h"

#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/text/times.h"
#include "statement_double.h"
#include "statement_signing.h"

namespace desktop::update {
namespace {

using testing::signed_statement;
using testing::statement_of;
using testing::StatementDouble;
using testing::test_release_key;

// Tests with handed-in sources send nothing to this address; it only has to show up in the request
// and in the failure lines.
const std::string ADDRESS = "https://updates.example.org/desktop/latest.json";

// Sources that answer every request with one answer, keeping the requests.
struct Handed {
  HttpsAnswer answer;
  std::vector<HttpsRequest> asked;
  // The returned get holds this, so the Handed must outlive the Sources and stay in place. Passing
  // an empty key list plays a build without a release key.
  Sources sources(std::vector<std::string> keys = {test_release_key()}) {
    return Sources{.keys = std::move(keys), .get = [this](const HttpsRequest& request) {
                     asked.push_back(request);
                     return answer;
                   }};
  }
};

HttpsAnswer body(const std::string& text) { return {HttpsAnswer::Outcome::body, text, "", 200}; }

// The parsed time is dereferenced unchecked, so text must be a valid UTC time such as
// 2026-12-01T00:00:00Z.
TimePoint at(const char* text) { return *parse_utc_seconds(text); }

// Signs a statement that announces 0.2.0 and also carries a floor for pins. The floor version and
// the announced version differ, so a test can tell which of the two a decision used.
std::string floored(const std::string& floor_version, const std::string& from, const std::string& reason = "hot fix") {
  return signed_statement({{"download", "https://example.org/get"},
                           {"kind", "latest_version"},
                           {"published_at", "2026-10-31T10:00:00Z"},
                           {"v", 1},
                           {"version", "0.2.0"},
                           {"pin_floor", {{"from", from}, {"reason", reason}, {"version", floor_version}}}})
      .dump();
}

// Runs check over a table of server answers and compares both the state and the complete line
// shown to the user, so a change of wording in the check has to be made here too.
TEST(UpdateCheck, AnswersAndTheirLines) {
  struct Case {
    std::string what;
    std::string current;
    HttpsAnswer answer;
    State state;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"newer", "0.1.5", body(statement_of("0.2.0").dump()), State::newer,
       "Pelorin 0.2.0 is out (you have 0.1.5). Download it from https://example.org/get and install it when you "
       "choose. Nothing was installed."},
      {"0.1.10 above 0.1.9", "0.1.9", body(statement_of("0.1.10").dump()), State::newer,
       "Pelorin 0.1.10 is out (you have 0.1.9). Download it from https://example.org/get and install it when you "
       "choose. Nothing was installed."},
      {"the same", "0.1.5", body(statement_of("0.1.5").dump()), State::current,
       "No version newer than 0.1.5 was announced (the statement was published 2026-10-31T10:00:00Z)."},
      {"0.2 equals 0.2.0.0", "0.2", body(statement_of("0.2.0.0").dump()), State::current,
       "No version newer than 0.2 was announced (the statement was published 2026-10-31T10:00:00Z)."},
      {"older", "0.1.5", body(statement_of("0.1.4").dump()), State::current,
       "No version newer than 0.1.5 was announced (the statement was published 2026-10-31T10:00:00Z)."},
      {"http download", "0.1.5", body(statement_of("9.0", "http://example.org/get").dump()), State::untrusted,
       "The update check could not be trusted: the statement's download address is not an https address. Nothing "
       "was installed."},
      {"junk", "0.1.5", body("<html>"), State::untrusted,
       "The update check could not be trusted: the statement is not JSON the contract can read: statement: is not "
       "valid JSON. Nothing was installed."},
      {"an error status with control characters",
       "0.1.5",
       {HttpsAnswer::Outcome::failed, "", "HTTP Error 500: broken\x07now\x1b[0m", 500},
       State::could_not_ask,
       "The update check could not reach " + ADDRESS + ": HTTP Error 500: broken?now?[0m. Nothing was installed."},
      {"a failure without words",
       "0.1.5",
       {HttpsAnswer::Outcome::failed, "", "   ", 0},
       State::could_not_ask,
       "The update check could not reach " + ADDRESS +
           ": the server's answer was broken (a failure without words). Nothing was installed."},
      {"line ends only",
       "0.1.5",
       {HttpsAnswer::Outcome::failed, "", "\r\n", 0},
       State::could_not_ask,
       "The update check could not reach " + ADDRESS + ": ??. Nothing was installed."},
      {"a broken answer",
       "0.1.5",
       {HttpsAnswer::Outcome::broken, "", "an answer that is not HTTP", 0},
       State::could_not_ask,
       "The update check could not reach " + ADDRESS +
           ": the server's answer was broken (an answer that is not HTTP). Nothing was installed."},
      {"a redirect to http",
       "0.1.5",
       {HttpsAnswer::Outcome::redirect_http, "", "", 0},
       State::could_not_ask,
       "The update check could not reach " + ADDRESS +
           ": the update address sent the check to an address that is not https. Nothing was installed."},
      {"this build's version", "0.1.5-dev", body(statement_of("0.2.0").dump()), State::could_not_ask,
       "This build's version, 0.1.5-dev, is not plain numbers, so it cannot be compared. Nothing was asked."},
  };
  for (const auto& c : cases) {
    // A fresh Handed for each row keeps the recorded requests of one case out of the next.
    Handed handed{c.answer, {}};
    const Answer answer = check(c.current, ADDRESS, handed.sources());
    EXPECT_EQ(answer.state, c.state) << c.what;
    EXPECT_EQ(answer.line, c.line) << c.what;
    if (c.state == State::newer) {
      EXPECT_EQ(answer.download, "https://example.org/get");
      EXPECT_FALSE(answer.version.empty());
    }
    // A statement that failed its checks or never arrived must leave both fields empty, so a
    // caller cannot offer a download from it.
    if (c.state == State::untrusted || c.state == State::could_not_ask) {
      EXPECT_EQ(answer.download, "") << c.what;
      EXPECT_EQ(answer.version, "") << c.what;
    }
  }
  EXPECT_EQ(state_name(State::not_set_up), "not set up");
  EXPECT_EQ(state_name(State::could_not_ask), "could not ask");
}

// Pins down what the check passes to its get function, without a network: a single request with
// the program's name and version, a limit of 15 seconds and a cap on the bytes read.
TEST(UpdateCheck, OneRequestWithTheProgramsNameTheLimitAndTheCap) {
  Handed handed{body(statement_of("0.2.0").dump()), {}};
  check("0.1.5", ADDRESS, handed.sources());
  ASSERT_EQ(handed.asked.size(), 1u);
  EXPECT_EQ(handed.asked[0].url, ADDRESS);
  EXPECT_EQ(handed.asked[0].user_agent, "Pelorin/0.1.5");
  EXPECT_EQ(handed.asked[0].time_limit, std::chrono::seconds(15));
  // The cap is one byte above the 65536 allowed. Reading that extra byte is enough to tell a
  // statement that is too large from one that just fits.
  EXPECT_EQ(handed.asked[0].most_bytes, 65537u);
}

// Both entry points share one Handed, so the empty list at the end shows that neither check nor
// too_old_confirmed sent a request. The statement on offer is valid, which leaves the missing key
// as the reason for refusing.
TEST(UpdateCheck, WithoutAReleaseKeyNothingIsAsked) {
  Handed handed{body(statement_of("0.2.0").dump()), {}};
  const Answer answer = check("0.1.5", ADDRESS, handed.sources({}));
  EXPECT_EQ(answer.state, State::not_set_up);
  EXPECT_EQ(answer.line, "Update checks are not set up in this build. Nothing was asked.");
  const Confirmation confirmation = too_old_confirmed("0.1.5", at("2026-12-01T00:00:00Z"), ADDRESS, handed.sources({}));
  EXPECT_FALSE(confirmation.confirmed);
  EXPECT_EQ(confirmation.why, "this build carries no release key, so no statement can be checked");
  EXPECT_TRUE(handed.asked.empty());
}

// The clock is fixed at 2026-12-01T00:00:00Z. Confirmation needs a trusted statement, a floor
// whose start is not later than that time, and a running version below the floor.
TEST(UpdateCheck, TooOldIsConfirmedOnlyByAFloorInForceAboveThisVersion) {
  struct Case {
    std::string what;
    std::string current;
    HttpsAnswer answer;
    bool confirmed;
    std::string why;
  };
  // A floor that starts at 2026-12-01T00:00:00Z is already in force, since the start second itself
  // counts, while one from 2027-01-01 is not. Version 0.1.6 is not confirmed at a floor of 0.1.6,
  // though the same statement announces 0.2.0: being older than the newest version is not enough.
  // The rows for an untrusted, unreachable or incomparable case all end in false, so doubt does
  // not confirm that a build is too old.
  const std::vector<Case> cases = {
      {"below the floor in force", "0.1.5", body(floored("0.1.6", "2026-11-16T00:00:00Z", "security")), true,
       "the release statement's floor for pins is 0.1.6 (security)"},
      {"from in the future", "0.1.5", body(floored("0.1.6", "2027-01-01T00:00:00Z")), false,
       "the release statement's floor for pins takes effect only at 2027-01-01T00:00:00Z"},
      {"from this very second", "0.1.5", body(floored("0.1.6", "2026-12-01T00:00:00Z")), true,
       "the release statement's floor for pins is 0.1.6 (hot fix)"},
      {"at the floor", "0.1.6", body(floored("0.1.6", "2026-11-16T00:00:00Z")), false,
       "the release statement's floor for pins is 0.1.6, and this is 0.1.6"},
      {"no floor", "0.1.5", body(statement_of("0.2.0").dump()), false, "the release statement names no floor for pins"},
      {"not trusted", "0.1.5", body(statement_of("0.2.0", "http://x").dump()), false,
       "the release statement could not be trusted: the statement's download address is not an https address"},
      {"not reached",
       "0.1.5",
       {HttpsAnswer::Outcome::failed, "", "Could not connect to server", 0},
       false,
       "the release statement could not be read from " + ADDRESS + ": Could not connect to server"},
      {"this build's version", "next", body(floored("0.1.6", "2026-11-16T00:00:00Z")), false,
       "this build's version, next, is not plain numbers"},
  };
  for (const auto& c : cases) {
    Handed handed{c.answer, {}};
    const Confirmation confirmation =
        too_old_confirmed(c.current, at("2026-12-01T00:00:00Z"), ADDRESS, handed.sources());
    EXPECT_EQ(confirmation.confirmed, c.confirmed) << c.what;
    EXPECT_EQ(confirmation.why, c.why) << c.what;
  }
}

// An exception from the get function must end as an ordinary answer. Its text may hold anything,
// so the line shown to the user must not repeat it; the word "secret" is there to be searched for.
TEST(UpdateCheck, NothingRaisesOutOfTheCheck) {
  const Sources throwing{.keys = {test_release_key()},
                         .get = [](const HttpsRequest&) -> HttpsAnswer { throw std::runtime_error("secret text"); }};
  const Answer answer = check("0.1.5", ADDRESS, throwing);
  EXPECT_EQ(answer.state, State::could_not_ask);
  EXPECT_EQ(answer.line.find("secret"), std::string::npos);
  EXPECT_FALSE(too_old_confirmed("0.1.5", at("2026-12-01T00:00:00Z"), ADDRESS, throwing).confirmed);
}

// ---- the real fetch, against the loopback double ----

Sources real_sources() { return Sources{.keys = {test_release_key()}}; }

// real_sources sets the keys and leaves get at its default, so from here on the requests go over a
// real connection. Building the StatementDouble first also points OpenSSL's trust at the test
// authority before the first fetch.
TEST(UpdateFetch, NewerStatementOverHttpsWithTheProgramsName) {
  StatementDouble server;
  ASSERT_TRUE(server.listening());
  server.serve(statement_of("0.2.0").dump());
  const Answer answer = check("0.1.5", server.address(), real_sources());
  EXPECT_EQ(answer.state, State::newer) << answer.line;
  const auto asked = server.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].path, "/desktop/latest.json");
  EXPECT_EQ(asked[0].user_agent, "Pelorin/0.1.5");
}

TEST(UpdateFetch, RedirectsAreFollowedOnlyToHttps) {
  StatementDouble server;
  ASSERT_TRUE(server.listening());
  server.serve(statement_of("0.2.0").dump());
  // One redirect names the full https address and the other just a path, which has to be resolved
  // against the address that sent it. Both end at the signed statement.
  for (const char* path : {"/to-https", "/relative"}) {
    EXPECT_EQ(check("0.1.5", server.address(path), real_sources()).state, State::newer) << path;
  }
  const Answer refused = check("0.1.5", server.address("/to-http"), real_sources());
  EXPECT_EQ(refused.state, State::could_not_ask);
  EXPECT_EQ(refused.line, "The update check could not reach " + server.address("/to-http") +
                              ": the update address sent the check to an address that is not https. Nothing was "
                              "installed.");
  // The state alone would not show this: the empty log proves the redirect was refused before a
  // request went to its target.
  EXPECT_TRUE(server.plain_requests().empty()) << "a request reached the http address";

  const Answer looping = check("0.1.5", server.address("/loop"), real_sources());
  EXPECT_EQ(looping.line, "The update check could not reach " + server.address("/loop") +
                              ": more than 5 redirects. Nothing was installed.");
  // The two followed redirects cost two requests each, the redirect and its target. The refused
  // one costs one, and the loop costs six: the first request and the five redirects allowed after
  // it. That makes 11, so a changed redirect limit shows up here as well.
  EXPECT_EQ(server.requests().size(), 2u + 2u + 1u + 6u);
}

// The address is refused for its scheme before anything is sent. The plain server would have
// answered with a correctly signed statement, so a request that slipped through would be seen in
// its log.
TEST(UpdateFetch, AnHttpAddressIsNeverAsked) {
  StatementDouble server;
  server.serve(statement_of("0.2.0").dump());
  const Answer answer = check("0.1.5", server.plain_address(), real_sources());
  EXPECT_EQ(answer.line, "The update check could not reach " + server.plain_address() +
                             ": the update address is not https. Nothing was installed.");
  EXPECT_TRUE(server.plain_requests().empty());
}

TEST(UpdateFetch, ErrorStatusesAndOversizedBodies) {
  StatementDouble server;
  ASSERT_TRUE(server.listening());
  // The line is made of the status code and its standard phrase; the body "down for a while" does
  // not appear in it.
  const Answer error = check("0.1.5", server.address("/error"), real_sources());
  EXPECT_EQ(error.state, State::could_not_ask);
  EXPECT_EQ(error.line, "The update check could not reach " + server.address("/error") +
                            ": HTTP Error 503: Service Unavailable. Nothing was installed.");
  const Answer big = check("0.1.5", server.address("/big"), real_sources());
  // An oversized body did arrive, so it counts as untrusted and not as a server that could not be
  // reached.
  EXPECT_EQ(big.state, State::untrusted);
  EXPECT_EQ(big.line,
            "The update check could not be trusted: the statement is larger than 65536 bytes. Nothing was installed.");
  // At exactly 65536 bytes the size check lets the body through. The complaint is then about the
  // fields, because the object is empty, and that shows the limit itself is still allowed.
  const Answer most = check("0.1.5", server.address("/exactly-most"), real_sources());
  EXPECT_EQ(most.state, State::untrusted);
  EXPECT_NE(most.line.find("must have exactly the fields"), std::string::npos) << most.line;
  // The route still exists here, but serve makes it answer 404 with an empty body.
  server.serve("", 404);
  EXPECT_NE(check("0.1.5", server.address(), real_sources()).line.find(": HTTP Error 404: Not Found."),
            std::string::npos);
}

TEST(UpdateFetch, NothingListeningIsSaidAsTheNetworkSaysIt) {
  int port = 0;
  {
    // The inner scope ends the server and frees its port, which leaves an address where a
    // connection was possible a moment ago.
    StatementDouble gone;
    port = gone.port();
  }
  const std::string address = "https://localhost:" + std::to_string(port) + "/desktop/latest.json";
  const Answer answer = check("0.1.5", address, real_sources());
  EXPECT_EQ(answer.state, State::could_not_ask);
  // The words in the middle come from the network layer and can differ between systems, so just
  // the fixed start and end are compared.
  EXPECT_TRUE(answer.line.starts_with("The update check could not reach " + address + ": ")) << answer.line;
  EXPECT_TRUE(answer.line.ends_with(". Nothing was installed.")) << answer.line;
}

}  // namespace
}  // namespace desktop::update
