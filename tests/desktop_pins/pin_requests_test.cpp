// The pin request and answer files, both sides: the running program's turn takes every file
// that stood at the request name aside and answers only valid requests, one at a time; the
// asker writes one request and reads only the answer under its own id.
#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/pelorin_desktop/pin_request/request_ask.h"
#include "desktop/pelorin_desktop/pin_request/request_files.h"
#include "desktop/pelorin_desktop/pin_request/request_taker.h"
#include "pins_fixture.h"

namespace pins_testing {
namespace {

using namespace desktop::pin_request;

// Waits, up to a limit, for what must come.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so something already true returns at once and a
  // result that arrives during the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class PinRequests : public ::testing::Test {
 protected:
  fs::path root() const { return top.path(); }
  void put_request(const std::string& bytes) { write_file(root() / "mcp_pin_request.json", bytes); }
  // Declared before the engine, because members are built in order and the engine is constructed
  // from this folder's path.
  TopFolder top;
  // The engine on that folder, whose top the request and answer files stand at.
  const desktop::Engine engine{top.path()};
  // Stands at the same instant that the well-formed requests below carry in asked_at.
  desktop::FixedClock clock{*desktop::parse_utc_seconds("2026-05-06T12:00:00Z")};
};

TEST_F(PinRequests, WhatIsNoValidRequestIsMovedAsideAndNeverAnswered) {
  const std::string good_id(32, 'a');
  struct Case {
    std::string what;
    std::string bytes;
  };
  std::string padded = R"({"asked_at": "2026-05-06T12:00:00Z", "id": ")" + good_id + R"(", "v": 1, "x": ")";
  // The 3 is for the closing quote, brace and line feed: a prefix of L bytes gets 4096 - L - 3
  // letters and then those three, which makes exactly 4096.
  padded += std::string(4096 - padded.size() - 3, 'p') + "\"}\n";
  ASSERT_EQ(padded.size(), 4096u);
  std::string too_long = padded;
  // The extra letter goes in before the last three bytes, inside the string value, so the JSON
  // stays well formed and only the length, now 4097, is wrong.
  too_long.insert(too_long.size() - 3, "p");
  for (const Case& c : {
           Case{"an upper-case digit", R"({"asked_at": "t", "id": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "v": 1})"},
           Case{"15 characters", R"({"asked_at": "t", "id": "aaaaaaaaaaaaaaa", "v": 1})"},
           Case{"v 2", R"({"asked_at": "t", "id": ")" + good_id + R"(", "v": 2})"},
           Case{"asked_at a number", R"({"asked_at": 5, "id": ")" + good_id + R"(", "v": 1})"},
           Case{"not json", "{"},
           Case{"4097 bytes", too_long},
       }) {
    SCOPED_TRACE(c.what);
    put_request(c.bytes);
    int asked = 0;
    // A new taker for each case, so no case depends on what a taker remembers from the one before.
    RequestTaker taker(clock);
    EXPECT_FALSE(taker.take_turn(&engine, [&] {
      ++asked;
      return Json::object();
    }));
    EXPECT_FALSE(fs::exists(root() / "mcp_pin_request.json"));
    // The name for taken files is reused: each case finds its own bytes there, in place of those
    // the previous case left.
    EXPECT_EQ(read_file(root() / "mcp_pin_request.taken.json"), c.bytes);
    EXPECT_FALSE(fs::exists(root() / "mcp_pin_answer.json"));
    EXPECT_EQ(asked, 0);
  }
  // 4096 bytes holding a valid request is answered.
  put_request(padded);
  {
    // The answer is read right after this block without polling, so the test relies on the taker's
    // end waiting for the answer to be written.
    RequestTaker taker(clock);
    EXPECT_TRUE(taker.take_turn(&engine, [] { return Json{{"ok", true}, {"status", {{"state", "green"}}}}; }));
  }
  const std::optional<Json> answer = read_small(root() / "mcp_pin_answer.json");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["id"], good_id);
  EXPECT_EQ((*answer)["v"], 1);
  // The callback also returned a "status", which must not reach the asker: only "ok" is left in
  // the answer.
  EXPECT_EQ((*answer)["answer"], (Json{{"ok", true}}));
  // Keys sorted, ", " and ": ", one line feed: python3's json.dumps(sort_keys=True) and a newline.
  EXPECT_EQ(read_file(root() / "mcp_pin_answer.json"),
            python({"-c",
                    "import json,sys; v=json.load(open(sys.argv[1])); "
                    "sys.stdout.write(json.dumps(v, sort_keys=True) + '\\n')",
                    (root() / "mcp_pin_answer.json").string()}));
}

TEST_F(PinRequests, OneRequestIsAnsweredAtATimeAndAFailingPinNowIsTheAppsFailure) {
  const std::string first(32, '1');
  const std::string second(32, '2');
  const auto request = [](const std::string& id) {
    return file_bytes({{"asked_at", "2026-05-06T12:00:00Z"}, {"id", id}, {"v", 1}});
  };
  // Both flags are declared before the taker, so they outlive it and the callback that holds
  // references to them.
  std::atomic<bool> let_go{false};
  std::atomic<bool> started{false};
  RequestTaker taker(clock);
  put_request(request(first));
  // The turn returns true while this callback is still spinning, so the pin runs apart from the
  // turn that took the request.
  ASSERT_TRUE(taker.take_turn(&engine, [&]() -> Json {
    started = true;
    while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    throw std::runtime_error("the disk went away");
  }));
  // Without this wait the second turn could come before the first pin had begun, and the test
  // would not show an overlap.
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  put_request(request(second));
  // A turn refused because a pin is under way leaves the request where it stands, unlike an
  // invalid one, which is moved aside.
  EXPECT_FALSE(taker.take_turn(&engine, [] { return Json{{"ok", true}}; }));
  EXPECT_TRUE(fs::exists(root() / "mcp_pin_request.json"));
  let_go = true;
  // The answer is read as soon as this turns false, so the file has to be complete before
  // answering() lets go.
  ASSERT_TRUE(eventually([&] { return !taker.answering(); }));
  const std::optional<Json> failed = read_small(root() / "mcp_pin_answer.json");
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["id"], first);
  // What the callback threw becomes an ordinary answer under the first id, with the exception's
  // own text in the brackets.
  EXPECT_EQ((*failed)["answer"],
            (Json{{"ok", false},
                  {"step", "check"},
                  {"error", "Could not pin: the app failed while pinning (the disk went away)."}}));
  // Takes the second request, which has been waiting in its file since the refused turn; nothing
  // writes it again.
  EXPECT_TRUE(taker.take_turn(&engine, [] { return Json{{"ok", true}}; }));
  ASSERT_TRUE(eventually([&] { return !taker.answering(); }));
  EXPECT_EQ((*read_small(root() / "mcp_pin_answer.json"))["id"], second);
}

TEST_F(PinRequests, TheAskerReadsOnlyItsOwnAnswerAndNeverWritesOverAWaitingRequest) {
  // An answer to an earlier request is there: the asker waits out its time.
  write_atomic(engine, ANSWER, ANSWER_TMP, {{"v", 1}, {"id", std::string(32, 'e')}, {"answer", {{"ok", true}}}});
  // Time moves only when the asker pauses, so the whole 60 second wait runs without any real
  // waiting.
  double now = 0;
  const AskClocks clocks{.monotonic = [&] { return now; }, .pause = [&](double step) { now += step; }};
  // The answer already there carries an id of 32 e's, so taking it for this request's answer would
  // show here as a value.
  const Asked none = ask(engine, clock.now(), 60, 1, clocks);
  EXPECT_FALSE(none.already_waiting);
  EXPECT_FALSE(none.answer);
  EXPECT_GE(now, 60);
  const std::optional<Json> written = read_small(root() / "mcp_pin_request.json");
  ASSERT_TRUE(written);
  EXPECT_TRUE(valid_request(written));
  EXPECT_EQ((*written)["asked_at"], "2026-05-06T12:00:00Z");

  // Nobody took the first request, so it still stands. The second ask must say so at once and
  // leave its bytes, and with them its id, unchanged.
  const std::string before = read_file(root() / "mcp_pin_request.json");
  EXPECT_TRUE(ask(engine, clock.now(), 60, 1, clocks).already_waiting);
  EXPECT_EQ(read_file(root() / "mcp_pin_request.json"), before);

  // The answer under its own id is read at the next look.
  fs::remove(root() / "mcp_pin_request.json");
  // The pause plays the app's part: it reads the id just written and answers under it. It does not
  // advance the time, so only the answer can end this wait.
  const AskClocks answering{
      .monotonic = [&] { return now; },
      .pause =
          [&](double) {
            const Json request = *read_small(root() / "mcp_pin_request.json");
            write_atomic(engine, ANSWER, ANSWER_TMP, {{"v", 1}, {"id", request["id"]}, {"answer", {{"ok", false}}}});
          }};
  const Asked answered = ask(engine, clock.now(), 60, 1, answering);
  ASSERT_TRUE(answered.answer);
  EXPECT_EQ(*answered.answer, (Json{{"ok", false}}));

  // A link at either name is never written through.
  fs::remove(root() / "mcp_pin_request.json");
  // The link points at a name that does not exist, so a write that followed it would create that
  // file, which the last check looks for.
  fs::create_symlink(root() / "elsewhere", root() / "mcp_pin_request.json.tmp");
  EXPECT_EQ(refusal_of([&] { write_atomic(engine, REQUEST, REQUEST_TMP, Json::object()); }),
            "mcp_pin_request.json or mcp_pin_request.json.tmp is a link");
  EXPECT_FALSE(fs::exists(root() / "elsewhere"));
}

}  // namespace
}  // namespace pins_testing
