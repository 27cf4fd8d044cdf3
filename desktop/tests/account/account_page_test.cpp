// The Account page against the loopback double: whether the service is offered, sign-in in one
// and two steps, sign-out, the account's view, the list of pins' quiet minute, and that the
// password, the codes and the session reach no view, file or other request.
#include "desktop/pelorin_desktop/account_page/account_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "account_double.h"
#include "desktop/pelorin_desktop/account/answer_words.h"
#include "desktop/pelorin_desktop/account/service_settings.h"
#include "desktop/pelorin_desktop/account/session_store.h"
#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "engine_folder_fixture.h"

namespace desktop::account_page {
namespace {

namespace fs = std::filesystem;
using account::testing::AccountDouble;
using account::testing::refusal;
using account::testing::Scripted;
using Steady = std::chrono::steady_clock;

// The four secrets below are what expect_no_secret_in() searches for, so they must be strings that
// would not turn up in a view, file or request by chance.
const std::string PASSWORD = "correct horse 7";
const std::string CODE = "493817";
const std::string RECOVERY = "AB12-CD34-EF56-GH78";
const std::string SESSION = "sEsSiOn_-0123456789abcdefghijklmnopqrstuvwx";
const std::string ACCOUNT(32, 'e');
// A fixed offset of 0 makes the rendered times independent of the machine's zone: 09:00:00Z is
// shown as 9:00 AM.
const ZoneOffset UTC = [](std::int64_t) { return 0; };

std::string good_signin() {
  return nlohmann::json{{"session", SESSION}, {"account", ACCOUNT}, {"client", "desktop"}}.dump();
}

// Builds a page against a live double and a hand-driven clock. Tests move time by adding to now,
// which the page reads through its seams, so 600 seconds pass without waiting. page_ is optional
// because it can only be built in SetUp, once the engine folder is set up and the service's
// address is saved.
class AccountPageTest : public desktop::testing::EngineFolderTest {
 protected:
  AccountDouble service;
  Steady::time_point now = Steady::now();
  fs::path folder;
  std::optional<AccountPage> page_;

  void SetUp() override {
    EngineFolderTest::SetUp();
    setup(engine(), {.person = "Ana", .agent = "Bo"});
    // A sibling of root, not a folder inside it, so TearDown has to remove it itself and the
    // search for secrets has to walk both.
    folder = root.parent_path() / (root.filename().string() + "-account");
    account::save_service_addresses(engine(), service.base(), "https://web.example");
    PageSeams seams;
    // The lambdas capture this, not a copy of the time, so a later change to now reaches the page
    // that already exists. The wait does nothing, so it costs the test no real time.
    seams.client_times = {.now = [this] { return now; }, .wait = [](std::chrono::milliseconds) {}};
    seams.now = [this] { return now; };
    // With System::other the session is held in memory, which is why the tests expect KEPT_FOR_RUN
    // and no session.protected file.
    seams.system = System::other;
    seams.list.zone = &UTC;
    page_.emplace(folder, &engine(), seams);
    // Default answers for a signed-in view. Each queue holds one answer, so it serves any number
    // of requests, and a test that calls script() for the same path replaces the queue. Sign-in
    // has no default: a test that does not script it gets the double's 404.
    service.script("/accounts/v1/account", {Scripted(200, R"({"email": "ana@example.org", "two_step": false})")});
    service.script(
        "/accounts/v1/pins-left",
        {Scripted(200, R"({"plan_pins_left_today": 0, "credits_left": 0, "as_of": "2026-10-17T09:00:00Z"})")});
    service.script("/accounts/v1/signout", {Scripted(200, R"({"status": "OK"})")});
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
    EngineFolderTest::TearDown();
  }
  AccountPage& page() { return *page_; }
  // Compares the whole recorded path, query included, so a request sent with a query is not
  // counted under the bare path.
  std::size_t sent(const std::string& path) {
    std::size_t count = 0;
    for (const auto& seen : service.seen()) count += seen.path == path;
    return count;
  }
  // Every secret the tests hand the page, none of which may be left anywhere.
  void expect_no_secret_in(const std::string& where, const std::string& text) {
    for (const std::string& secret : {PASSWORD, CODE, RECOVERY, SESSION}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
    }
  }
  // Searches the three places a secret could end up: the views given, the files under the account
  // folder and the engine folder, and the requests the double recorded. Call it last, since it
  // sees only what has happened by then.
  void expect_no_secret_left(const std::vector<nlohmann::json>& views) {
    for (const nlohmann::json& view : views) expect_no_secret_in("a view", view.dump());
    for (const fs::path& top : {folder, root}) {
      std::error_code ec;
      // The error_code forms keep a folder that does not exist from throwing: the walk over it
      // simply ends.
      for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        expect_no_secret_in(it->path().string(), bytes.str());
      }
    }
    for (const auto& seen : service.seen()) {
      // Sign-in requests carry the password and the codes as part of their job, so they are
      // skipped whole. For other requests only the Authorization header and the sign-out body are
      // exempt; the path, the remaining headers and the remaining bodies are searched.
      if (seen.path == "/accounts/v1/signin") continue;
      std::string headers;
      for (const auto& [name, value] : seen.headers) {
        if (name != "Authorization") headers += name + ": " + value + "\n";
      }
      expect_no_secret_in(seen.path, seen.path + headers + (seen.path == "/accounts/v1/signout" ? "" : seen.body));
    }
  }
};

// The three scripted answers are used up by three calls: sign_in, the wrong code, and the recovery
// code. switch_code() changes only what is asked for and has no answer of its own in the queue.
TEST_F(AccountPageTest, TwoStepSignInAsksForTheCodeKeepsTheFirstStepAndSignsIn) {
  std::vector<nlohmann::json> views;
  service.script("/accounts/v1/signin", {Scripted(401, refusal("two_step_code")),
                                         Scripted(401, refusal("two_step_code")), Scripted(200, good_signin())});
  // The space and the line break around the email must be gone from what is sent; the body
  // compared further down holds the trimmed form.
  views.push_back(page().sign_in(" ana@example.org\n", PASSWORD));
  EXPECT_EQ(views.back()["ask"], "code");
  EXPECT_EQ(views.back()["ask_line"], ASK_CODE);
  // The same 401 naming two_step_code means two things. After the password alone it is a plain
  // question, so no error; after a code was sent it means that code was wrong, and error is true.
  EXPECT_EQ(views.back()["error"], false);
  EXPECT_EQ(views.back()["signed_in"], false);

  views.push_back(page().sign_in_code("000000", "code"));  // wrong: asked again
  EXPECT_EQ(views.back()["ask"], "code");
  EXPECT_EQ(views.back()["message"], account::CODE_WRONG);
  EXPECT_EQ(views.back()["error"], true);

  views.push_back(page().switch_code());
  EXPECT_EQ(views.back()["ask"], "recovery");
  EXPECT_EQ(views.back()["switch_line"], USE_CODE);

  views.push_back(page().sign_in_code(" " + RECOVERY + " ", "recovery"));
  EXPECT_EQ(views.back()["signed_in"], true);
  EXPECT_EQ(views.back()["message"], USED_RECOVERY);
  EXPECT_EQ(views.back()["ask"], "");
  EXPECT_EQ(views.back()["kept"], account::KEPT_FOR_RUN);
  // From here the view is filled from SetUp's answers for the account and the pins left: two_step
  // is false, and both counts are 0.
  EXPECT_EQ(views.back()["signed_in_as"], "Signed in as ana@example.org");
  EXPECT_EQ(views.back()["two_step"], "Two step sign in: off");
  EXPECT_EQ(views.back()["nudge"], NUDGE);
  EXPECT_EQ(views.back()["none_left"], NONE_LEFT);
  EXPECT_EQ(views.back()["pins_left"],
            (nlohmann::json{"Plan pins left today: 0", "Credits left: 0", "as of Oct 17, 2026, 9:00 AM"}));

  const auto signins = service.seen();
  nlohmann::json last_signin;
  // Each match overwrites the one before, so last_signin ends as the body of the third sign-in. It
  // is compared as a whole: the page must repeat the email and password kept from the first step,
  // add the recovery code, and send no field for the other kind of code.
  for (const auto& seen : signins) {
    if (seen.path == "/accounts/v1/signin") last_signin = nlohmann::json::parse(seen.body);
  }
  EXPECT_EQ(
      last_signin,
      (nlohmann::json{
          {"client", "desktop"}, {"email", "ana@example.org"}, {"password", PASSWORD}, {"recovery_code", RECOVERY}}));
  EXPECT_EQ(page().signed_in_account(), ACCOUNT);
  // The account folder holds the settings and the log, and nothing holds the session.
  EXPECT_TRUE(fs::exists(folder / "account.json"));
  EXPECT_TRUE(fs::exists(folder / "account.log"));
  EXPECT_FALSE(fs::exists(folder / "session.protected"));
  // Signing out comes before the search for secrets so that its request and its view are searched
  // as well.
  views.push_back(page().sign_out());
  EXPECT_EQ(views.back()["message"], SIGNED_OUT_HERE);
  EXPECT_EQ(sent("/accounts/v1/signout"), 1u);
  expect_no_secret_left(views);
}

// The 429 is the answer to the second step. The page then forgets the email and password, so a
// further code has nothing to go with and is refused locally: the sign-in count stays at 2 and the
// scripted 200 is never fetched.
TEST_F(AccountPageTest, ASecondStepOtherThanAWrongCodeDropsTheFirst) {
  service.script("/accounts/v1/signin", {Scripted(401, refusal("two_step_code")), Scripted(429, refusal("email")),
                                         Scripted(200, good_signin())});
  page().sign_in("ana@example.org", PASSWORD);
  const nlohmann::json dropped = page().sign_in_code(CODE, "code");
  EXPECT_EQ(dropped["message"], "Too many tries for this email. Wait a few minutes and try again.");
  EXPECT_EQ(dropped["ask"], "");
  EXPECT_EQ(page().sign_in_code(CODE, "code")["message"], "Sign in again: the first step was not kept.");
  EXPECT_EQ(sent("/accounts/v1/signin"), 2u);
  // Input that is not usable text is answered without a request. The number 5 is not a string and
  // gives APP_BUG; the byte 0xff cannot occur in UTF-8, and such a password is treated as not
  // entered.
  EXPECT_EQ(page().sign_in(5, PASSWORD)["message"], account::APP_BUG);
  EXPECT_EQ(page().sign_in("ana@example.org", "\xff")["message"], "Enter your password.");
  EXPECT_EQ(sent("/accounts/v1/signin"), 2u);
}

// Traced on the test's clock: the ask at 0 s gets the 200 and counts as no service, and at 599 s
// that result is reused. At 600 s the page asks again and gets the 401 naming session, which is
// how the real service greets an unsigned ask. At 1199 s that is reused too, so two requests in
// all.
TEST_F(AccountPageTest, TheProbeRunsAtMostOnceEvery600Seconds) {
  service.script("/accounts/v1/pins-left", {Scripted(200, "{}"), Scripted(401, refusal("session"))});
  EXPECT_FALSE(page().available());  // a 200 to an unsigned ask is not the service
  now += std::chrono::seconds(599);
  EXPECT_FALSE(page().available());
  EXPECT_EQ(sent("/accounts/v1/pins-left"), 1u);
  now += std::chrono::seconds(1);
  EXPECT_TRUE(page().available());
  now += std::chrono::seconds(599);
  EXPECT_TRUE(page().available());
  EXPECT_EQ(sent("/accounts/v1/pins-left"), 2u);
  for (const auto& seen : service.seen()) EXPECT_EQ(seen.headers.count("Authorization"), 0u);
}

TEST_F(AccountPageTest, WithoutABelievedAddressNothingIsSent) {
  // A hand edit of the sealed addresses, not approved.
  put("account_service.json", account::service_bytes(service.base(), std::nullopt) + " ");
  // The added space leaves the JSON meaning the same but changes the bytes, which is enough for
  // the file to stop matching its seal. The reason then shows up both in the view and as the
  // answer to a sign-in.
  const std::string because =
      "The account service address in this app's settings cannot be used: account_service.json changed outside the "
      "Settings page and is not approved. Nothing was sent.";
  EXPECT_FALSE(page().available());
  EXPECT_EQ(page().info()["none"], because);
  EXPECT_EQ(page().sign_in("ana@example.org", PASSWORD)["message"], because);
  EXPECT_EQ(page().create_account()["ok"], false);
  // No file at all: no service.
  fs::remove(root / "account_service.json");
  // A missing file is a different case from a changed one: the page reports NO_SERVICE, not a
  // complaint about the settings.
  EXPECT_EQ(page().info()["none"], NO_SERVICE);
  EXPECT_FALSE(page().available());
  EXPECT_TRUE(service.seen().empty());
  AccountPage no_folder(std::nullopt, &engine());
  EXPECT_EQ(no_folder.info()["none"], NO_SERVICE);
  EXPECT_TRUE(service.seen().empty());
}

// The session is bound to the address that issued it. The page is not rebuilt when the address
// changes, so it must read the saved addresses afresh and compare before it sends anything.
TEST_F(AccountPageTest, ASessionFromAnotherAddressIsNeverSentThere) {
  service.script("/accounts/v1/signin", {Scripted(200, good_signin())});
  page().sign_in("ana@example.org", PASSWORD);
  AccountDouble other;
  account::save_service_addresses(engine(), other.base(), std::nullopt);
  const nlohmann::json out = page().sign_out();
  // Neither server is told: the new one must not receive the session, and the old one is no longer
  // the configured address. The person is still signed out here, and the message with error set
  // says the service does not know.
  EXPECT_EQ(out["message"], NOT_TOLD);
  EXPECT_EQ(out["error"], true);
  EXPECT_TRUE(other.seen().empty());
  EXPECT_EQ(sent("/accounts/v1/signout"), 0u);
  EXPECT_EQ(page().signed_in_account(), std::nullopt);

  // Signed in again at the first address, then the address moves: the view signs out here.
  account::save_service_addresses(engine(), service.base(), std::nullopt);
  // The sign-in queue holds a single answer, which stays, so this second sign-in succeeds as the
  // first did.
  page().sign_in("ana@example.org", PASSWORD);
  account::save_service_addresses(engine(), other.base(), std::nullopt);
  EXPECT_EQ(page().info()["message"], SESSION_ELSEWHERE);
  EXPECT_TRUE(other.seen().empty());
}

// Sign-in itself succeeds while both follow-up requests fail, each in its own way, so the view
// must be signed in and still carry the problems.
TEST_F(AccountPageTest, AnswersTheAppDoesNotKnowAreProblemsAndOnlyA401SessionSignsOut) {
  service.script("/accounts/v1/signin", {Scripted(200, good_signin())});
  service.script(
      "/accounts/v1/pins-left",
      {Scripted(200, R"({"plan_pins_left_today": 3, "credits_left": -1, "as_of": "2026-10-17T09:00:00Z"})")});
  service.script("/accounts/v1/account", {Scripted(503, refusal("storage"))});
  const nlohmann::json view = page().sign_in("ana@example.org", PASSWORD);
  EXPECT_EQ(view["signed_in"], true);
  // The count of 3 is fine, but credits of -1 make the page reject the answer as a whole, so not
  // even the valid line is shown.
  EXPECT_EQ(view["pins_left"], nlohmann::json::array());
  // Two problems joined by a space: the trouble line for the 503, then the line for the 200 whose
  // content was rejected.
  EXPECT_EQ(view["problem"], std::string(account::TROUBLE) +
                                 " The service answered in a way this app does not know (status 200). Try again "
                                 "later, or update the app.");
  // A dropped answer changes nothing stored; a 401 naming session signs out.
  service.script("/accounts/v1/account", {Scripted(200, "not json")});
  EXPECT_EQ(page().info()["signed_in"], true);
  service.script("/accounts/v1/account", {Scripted(401, refusal("session"))});
  const nlohmann::json gone = page().info();
  EXPECT_EQ(gone["message"], SIGNED_OUT);
  EXPECT_EQ(gone["signed_in"], false);
  // The email outlasts the lost session, while the account id does not.
  EXPECT_EQ(gone["email"], "ana@example.org");
  EXPECT_EQ(page().signed_in_account(), std::nullopt);
}

TEST_F(AccountPageTest, AListOfPinsRefusedNamingAddressQuietsTheNextForAMinute) {
  // Kept apart from the account folder and the engine folder, so the test removes it itself at the
  // end.
  const fs::path outside = folder.parent_path() / (folder.filename().string() + "-client");
  fs::create_directories(outside);
  // The key of 32 bytes of 1 (its did and key id worked out with python3's hashlib).
  std::ofstream(outside / "answer.json") << nlohmann::json{
      {"key",
       {{"did", "did:key:z6MkeXBLjYiSvqnhFb6D7sHm8yKm4jV45wwBFRaatf1cfZ76"},
        {"key_id", "72cd6e8422c407fb6d098690f1130b7ded7ec2f7f5e1d30bd9d521f015363793"}}},
      {"err", "refused by the witness: status 429: field address: too many"},
      {"code", 2}}.dump();
  // The client is configured as a command of three parts: the interpreter, the fake client script,
  // and the answer file written above.
  pins::save_settings(engine(), pins::check_settings(engine(), "https://w.example",
                                                     nlohmann::json::array({"/usr/bin/python3",
                                                                            DESKTOP_ACCOUNT_TEST_DIR "/fake_client.py",
                                                                            (outside / "answer.json").string()}),
                                                     (outside / "owner.key").string(), std::string(64, 'a')));
  // Counts the lines of the runs file, one for each time the client was started. A file that does
  // not exist yet counts as 0.
  const auto runs = [&] {
    std::ifstream in(outside / "answer.json.runs");
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  };
  const nlohmann::json first = page().pins();
  EXPECT_EQ(first["field"], "address");
  EXPECT_EQ(first["line"], account::TOO_MANY_HERE);
  EXPECT_EQ(runs(), 2u);  // key-id, then pins
  // One second short of the minute the earlier refusal is repeated without starting the client, so
  // the count stays at 2. At exactly 60 seconds the client runs again, twice as before, which
  // makes 4.
  now += std::chrono::seconds(59);
  const nlohmann::json held = page().pins();
  EXPECT_EQ(held["field"], "address");
  EXPECT_EQ(held["line"], account::TOO_MANY_HERE);
  EXPECT_EQ(runs(), 2u);
  now += std::chrono::seconds(1);
  page().pins();
  EXPECT_EQ(runs(), 4u);
  // That refusal opens a new quiet minute with no time passed since, and the held answer carries
  // no key_id.
  EXPECT_FALSE(page().pins().contains("key_id"));
  std::error_code ec;
  fs::remove_all(outside, ec);
}

}  // namespace
}  // namespace desktop::account_page
