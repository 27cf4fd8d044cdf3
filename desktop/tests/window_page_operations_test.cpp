// The I Approve, Timeline and Memory pages' bridge operations over a set-up engine folder with an
// agent connected, each called as the page calls it (JSON text in, JSON text out): I Approve
// only with the digests the page showed and only while they still hold, I Approve on the
// guard's red over the records the status offered, the reads with the verdict first, the fact
// actions with their arguments in the page's order, and a hostile folder whose names, notes and
// texts come back as the very strings they are. Fixed digests were worked out with python3's
// hashlib.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/auto_pin/allowance.h"
#include "desktop/pelorin_desktop/memory/memory_lock.h"
#include "desktop/pelorin_desktop/memory/memory_write.h"
#include "desktop/pelorin_desktop/window/api.h"

namespace desktop::testing {
namespace {

using Json = nlohmann::json;

constexpr const char* NOT_SHOWN = "I Approve needs what the page showed; nothing was approved. Look again.";
constexpr const char* K1 = "{\"k\": 1}\n";
constexpr const char* K1_SHA = "fbf7612302afd65c06009618d5144fcb3957387bd75bd9b9d232a27293d9c072";
constexpr const char* K2 = "{\"k\": 2}\n";
constexpr const char* K2_SHA = "dafab40f7b4d7fa327626e1b23db3bc82ec124be5ac6565462fe5eaf8dac9f16";

class PageOperationsTest : public ControllerGuardTest {
 protected:
  void SetUp() override {
    ControllerGuardTest::SetUp();
    connect();
    seal_now(engine(), "notes/plain.md", std::string("sealed\n"), "agent");
  }
  // Two always-held files sealed as the program's, then edited by hand: each waits for I Approve.
  void edit_held() {
    for (const char* rel : {"witness_key.json", "witness_key_copy.json"}) {
      seal_now(engine(), rel, std::string("{\"k\": 0}\n"), "person");
      put(rel, K1);
    }
  }
  // The operation as the page calls it: the request as JSON text, the answer parsed from text.
  static Json call(window::Api& api, const std::string& op, const Json& args) {
    return Json::parse(api.call_text(Json{{"op", op}, {"args", args}}.dump()));
  }
  // The Memory page's card of a fact, or null.
  static Json fact_card(window::Api& api, const std::string& rel) {
    const Json page = call(api, "memory", Json::array());
    for (const Json& card : page["facts"]) {
      if (card["path"] == rel) return card;
    }
    return nullptr;
  }
  // What the page shows of the waiting list: each path with the digest it showed.
  static Json seen_of(const Json& status) {
    Json seen = Json::object();
    for (const Json& entry : status["held"]) seen[entry["path"].get<std::string>()] = entry["sha256"];
    return seen;
  }
};

TEST_F(PageOperationsTest, ApproveWithoutTheMapOfWhatWasShownLocksAndSealsNothing) {
  edit_held();
  Controller controller(inputs());
  window::Api api(controller);
  const std::size_t before = rows().size();
  // The app lock is held the whole time: a call that took it would never answer.
  std::unique_lock held(controller.app_lock());
  for (const Json& args :
       {Json::array({"witness_key.json"}), Json::array({"witness_key.json", nullptr, nullptr}),
        Json::array({"witness_key.json", nullptr, Json::array({K1_SHA})}),
        Json::array({"witness_key.json", nullptr, K1_SHA}), Json::array({"witness_key.json", nullptr, 1})}) {
    auto answer = std::async(std::launch::async, [&] { return call(api, "approve", args); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << args;
    EXPECT_EQ(answer.get(), (Json{{"ok", false}, {"error", NOT_SHOWN}})) << args;
  }
  held.unlock();
  EXPECT_EQ(rows().size(), before);
  EXPECT_EQ(read("sealed/notes/witness_key.json"), "{\"k\": 0}\n");
}

TEST_F(PageOperationsTest, ApproveSealsOnlyWhileTheDigestThePageShowedStillHolds) {
  edit_held();
  Controller controller(inputs());
  window::Api api(controller);
  const Json shown = call(api, "status", Json::array());
  ASSERT_EQ(shown["state"], "red") << shown.dump();
  const Json seen = seen_of(shown);
  EXPECT_EQ(seen, (Json{{"witness_key.json", K1_SHA}, {"witness_key_copy.json", K1_SHA}}));

  // The second file is written again after the page showed it: it stays waiting.
  put("witness_key_copy.json", K2);
  const Json rels = Json::array({"witness_key.json", "witness_key_copy.json"});
  const Json partly = call(api, "approve", Json::array({rels, nullptr, seen}));
  EXPECT_EQ(partly["ok"], false);
  EXPECT_EQ(partly["error"], "changed since you looked, look again: witness_key_copy.json.");
  EXPECT_EQ(partly["approved"], Json::array({"witness_key.json"}));
  EXPECT_EQ(partly["moved"], Json::array({"witness_key_copy.json"}));
  EXPECT_FALSE(partly.contains("auto_pin"));
  EXPECT_EQ(read("sealed/notes/witness_key_copy.json"), "{\"k\": 0}\n");

  // Looked at again, it is listed with its new digest, and that approval goes through whole.
  const Json again = partly["status"];
  ASSERT_EQ(again["state"], "red") << again.dump();
  EXPECT_EQ(seen_of(again), (Json{{"witness_key_copy.json", K2_SHA}}));
  const Json whole = call(api, "approve", Json::array({"witness_key_copy.json", nullptr, seen_of(again)}));
  ASSERT_EQ(whole["ok"], true) << whole.dump();
  EXPECT_EQ(whole["approved"], Json::array({"witness_key_copy.json"}));
  EXPECT_EQ(whole["auto_pin"], auto_pin::OFF);
  EXPECT_EQ(whole["status"]["state"], "green") << whole["status"].dump();
  EXPECT_EQ(read("sealed/notes/witness_key_copy.json"), K2);
  EXPECT_EQ(call(api, "timeline", Json::array())["rows"][0]["who"], "You, approved: I Approve");
}

TEST_F(PageOperationsTest, ANameTheEngineCannotReadIsRefusedWithWhyNotCalledChanged) {
  // Written behind the app's back under a name the engine never seals.
  std::ofstream(engine().root() / "memory" / "a:b.md") << "written\n";
  Controller controller(inputs());
  window::Api api(controller);
  const Json status = call(api, "status", Json::array());
  ASSERT_EQ(status["held"].size(), 1u) << status.dump();
  const std::string aside = status["held"][0]["path"];
  const Json answer = call(api, "approve", Json::array({Json::array({aside}), nullptr, seen_of(status)}));
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], "'" + aside + "' is not a path inside the engine folder") << answer.dump();
  EXPECT_FALSE(answer.contains("moved")) << answer.dump();
}

TEST_F(PageOperationsTest, TheGuardsRedIsApprovedWithTheRecordsTheStatusOffered) {
  Controller controller(inputs());
  window::Api api(controller);
  std::ofstream(program(), std::ios::binary | std::ios::trunc) << "#!/bin/sh\nexit 1\n";
  const Json record = call(api, "status", Json::array());
  ASSERT_EQ(record["state"], "red") << record.dump();
  ASSERT_EQ(record["updates"].size(), 1u) << record.dump();
  const std::size_t before = rows().size();
  // The tools' ids alone are not what the person was shown.
  const Json ids = call(api, "accept_updates", Json::array({Json::array({"claude_code"})}));
  EXPECT_EQ(ids, (Json{{"ok", false}, {"error", "I Approve needs the change as you were shown it"}}));
  EXPECT_EQ(call(api, "accept_updates", Json::array())["error"], "no change to the guard was named to approve");
  EXPECT_EQ(rows().size(), before);
  const Json answer = call(api, "accept_updates", Json::array({record["updates"]}));
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["approved"], Json::array({"claude_code"}));
  EXPECT_EQ(answer["status"]["state"], "green") << answer["status"].dump();
}

TEST_F(PageOperationsTest, TheReadsAnswerTheVerdictFirstThenTheirView) {
  edit_held();
  Controller controller(inputs());
  window::Api api(controller);
  const std::string today = call(api, "timeline", Json::array())["today"];
  struct Read {
    std::string op;
    Json args;
    std::vector<std::string> fields;
  };
  const std::vector<Read> reads{
      {"timeline", Json::array(), {"rows", "today"}},
      {"memory", Json::array(), {"index", "facts", "others", "removed", "clears", "clears_line", "complete"}},
      {"outside_clears", Json::array(), {"rows", "count_line", "kept_working"}},
      {"change", Json::array({"witness_key.json"}), {"path", "before", "after", "new", "changed"}},
      {"strip", Json::array(), {"days", "week"}},
      {"day", Json::array({today}), {"date", "stretches", "rows"}},
  };
  for (const Read& r : reads) {
    const nlohmann::ordered_json answer =
        nlohmann::ordered_json::parse(api.call_text(Json{{"op", r.op}, {"args", r.args}}.dump()));
    ASSERT_EQ(answer.begin().key(), "record") << r.op << answer.dump();
    EXPECT_EQ(answer["record"]["state"], "red") << r.op;
    EXPECT_EQ(answer["ok"], true) << r.op << answer.dump();
    for (const std::string& field : r.fields) EXPECT_TRUE(answer.contains(field)) << r.op << " " << field;
  }
  const Json change = call(api, "change", Json::array({"witness_key.json"}));
  EXPECT_EQ(change["before"], "{\"k\": 0}\n");
  EXPECT_EQ(change["after"], K1);
  const Json strip = call(api, "strip", Json::array());
  ASSERT_EQ(strip["days"].size(), 30u);
  EXPECT_EQ(strip["days"].back()["date"], today);
  // Every row of today's timeline is in today's day view.
  std::size_t todays = 0;
  const Json timeline = call(api, "timeline", Json::array());
  for (const Json& row : timeline["rows"]) todays += row["day"] == today ? 1 : 0;
  EXPECT_GT(todays, 0u);
  EXPECT_EQ(call(api, "day", Json::array({today}))["rows"].size(), todays);

  for (const Json& args : {Json::array({"not a date"}), Json::array()}) {
    const Json refused = call(api, "day", args);
    EXPECT_EQ(refused["ok"], false) << args;
    EXPECT_TRUE(refused["error"].get<std::string>().starts_with("could not read the engine folder: ")) << refused;
    EXPECT_EQ(refused["record"]["state"], "red") << args;
  }
  for (const Json& args : {Json::array({"../outside.txt"}), Json::array()}) {
    EXPECT_EQ(call(api, "change", args)["ok"], false) << args;
  }
}

TEST_F(PageOperationsTest, TheFactActionsTakeTheirArgumentsInThePagesOrder) {
  const std::string kept = pending("tea");
  const std::string dropped = pending("milk");
  const std::string declined = pending("sugar");
  Controller controller(inputs());
  window::Api api(controller);
  std::map<std::string, Json> shown;
  for (const std::string& rel : {kept, dropped, declined}) shown[rel] = fact_card(api, rel);
  ASSERT_EQ(shown[kept]["pending"], true) << shown[kept].dump();
  ASSERT_EQ(shown[kept]["decline"]["state"], "untouched");
  auto sha = [&](const std::string& rel) { return shown[rel]["sha256"]; };

  // A digest that is not the one shown acts on nothing, whichever action.
  const std::string stale(64, '0');
  for (const char* op : {"confirm_fact", "drop_fact", "remove_fact"}) {
    EXPECT_EQ(call(api, op, Json::array({kept, stale}))["ok"], false) << op;
  }
  EXPECT_EQ(call(api, "decline_fact", Json::array({kept, stale, "not now"}))["ok"], false);
  EXPECT_EQ(call(api, "correct_fact", Json::array({kept, "new text", stale}))["error"],
            kept + " changed since the page showed it; look again before you change it");

  const Json confirmed = call(api, "confirm_fact", Json::array({kept, sha(kept)}));
  ASSERT_EQ(confirmed["ok"], true) << confirmed.dump();
  EXPECT_EQ(confirmed["done"]["path"], kept);
  EXPECT_TRUE(confirmed.contains("status"));
  const Json gone = call(api, "drop_fact", Json::array({dropped, sha(dropped)}));
  ASSERT_EQ(gone["ok"], true) << gone.dump();
  EXPECT_EQ(gone["done"], (Json{{"path", dropped}, {"status", "retired"}}));
  const Json waits = call(api, "decline_fact", Json::array({declined, sha(declined), "ask me later"}));
  ASSERT_EQ(waits["ok"], true) << waits.dump();
  const Json card = fact_card(api, declined);
  EXPECT_EQ(card["decline"]["state"], "declined") << card.dump();
  EXPECT_EQ(card["decline"]["reason"], "ask me later");

  // Correct: the text given is the second argument, the digest the third; CR LF becomes LF.
  const Json now = fact_card(api, kept);
  const Json corrected = call(api, "correct_fact", Json::array({kept, "a\r\nb", now["sha256"]}));
  ASSERT_EQ(corrected["ok"], true) << corrected.dump();
  EXPECT_EQ(read(kept), "a\nb\n");
  EXPECT_EQ(corrected["row"]["note"], "corrected " + kept);
  EXPECT_EQ(call(api, "timeline", Json::array())["rows"][0]["who"], "You");

  // The outside read note's answers reach memory's own refusals with what the page sent.
  EXPECT_EQ(call(api, "seen_kept_working", Json::array({0}))["error"],
            "the page did not say how much of the outside reads log it showed");
  EXPECT_EQ(call(api, "session_ended", Json::array())["ok"], false);
}

// Names, notes, texts and reasons that would be markup or script if a page ever put them in as
// anything but text.
TEST_F(PageOperationsTest, AHostileFoldersValuesComeBackAsTheVeryStrings) {
  const std::string note_rel = "memory/<img src=x onerror=alert(1)>.md";
  const std::string note_bytes = "<script>alert(1)</script>\n";
  const std::string note_row = "<b onmouseover=\"alert(1)\">hover</b>\n'quoted' \"twice\"";
  const std::string fact_rel = "memory/facts/<svg onload=alert(1)>.md";
  const std::string fact_bytes = "---\nsubject: <script>alert(\"s\")</script>\n---\n\n</script><img src=x>\n";
  {
    const memory::MemoryLock lock(engine());
    memory::seal_memory(engine(), {{note_rel, note_bytes}}, "agent", {.note = note_row});
    memory::seal_memory(engine(), {{fact_rel, fact_bytes}}, "agent", {.note = "added"});
  }
  put("CLAUDE.md", "<iframe src=javascript:alert(1)>\n");
  put(note_rel, "</textarea><script>alert(2)</script>\n");
  Controller controller(inputs());
  window::Api api(controller);

  // The memory file written behind the app's back is set aside; the page shows where it came from.
  const Json status = call(api, "status", Json::array());
  ASSERT_EQ(status["held"].size(), 2u) << status.dump();
  const Json aside = status["held"][1];
  const std::string aside_rel = aside["path"];
  EXPECT_TRUE(aside_rel.starts_with("quarantine/")) << aside_rel;
  EXPECT_EQ(aside["set_aside_from"], note_rel);
  EXPECT_EQ(seen_of(status), (Json{{"CLAUDE.md", "eaa38059488936af91a263009ce4e0cc685606491d7fe34dd9ee933514b1217d"},
                                   {aside_rel, "7b41885c70c10e406050ae033753e0105f37f0785b51bc10135a2e009b4d476b"}}));
  EXPECT_TRUE(status["detail"].get<std::string>().find(note_rel) != std::string::npos) << status["detail"];
  const Json change = call(api, "change", Json::array({aside_rel}));
  EXPECT_EQ(change["set_aside_from"], note_rel);
  EXPECT_EQ(change["before"], note_bytes);
  EXPECT_EQ(change["after"], "</textarea><script>alert(2)</script>\n");

  const Json card = fact_card(api, fact_rel);
  ASSERT_TRUE(card.is_object());
  EXPECT_EQ(card["text"], fact_bytes);
  EXPECT_EQ(card["subject"], "<script>alert(\"s\")</script>");

  const std::string reason = "javascript:alert(1) \"x\" <u>why</u>";
  const Json approved =
      call(api, "approve", Json::array({Json::array({"CLAUDE.md", aside_rel}), reason, seen_of(status)}));
  ASSERT_EQ(approved["ok"], true) << approved.dump();
  EXPECT_EQ(approved["approved"], Json::array({"CLAUDE.md", aside_rel}));
  const Json timeline = call(api, "timeline", Json::array());
  std::vector<std::pair<std::string, std::string>> said;
  for (const Json& row : timeline["rows"]) said.emplace_back(row["path"], row["what"]);
  auto has = [&](const std::string& path, const std::string& what) {
    return std::find(said.begin(), said.end(), std::pair(path, what)) != said.end();
  };
  EXPECT_TRUE(has(note_rel, note_row)) << timeline.dump();
  EXPECT_TRUE(has("CLAUDE.md", "edited CLAUDE.md: " + reason)) << timeline.dump();
  EXPECT_TRUE(has(aside_rel, "I Approve: seen, and it stays set aside, out of memory")) << timeline.dump();
}

}  // namespace
}  // namespace desktop::testing
