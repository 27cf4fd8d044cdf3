// record_write, record_read and record_correct through the official MCP client, over stores,
// damage and links made by the seal program and the file system as a person would make them.
#include <openssl/sha.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "client_fixture.h"

namespace door_testing {
namespace {

using nlohmann::ordered_json;

class DoorRecordTools : public ClientTest {
 protected:
  fs::path store() { return scratch / "store"; }
  std::string ledger() { return read_file(store() / "ledger.jsonl"); }
  // The seal program's word on this store, which must go through.
  void seal_ok(std::vector<std::string> words) {
    words.insert(words.begin(), {"--root", store().string()});
    const Ran ran = seal(words);
    ASSERT_EQ(ran.code, 0) << ran.said();
  }
  ordered_json call(const std::string& tool, const ordered_json& arguments) {
    return structured(client().call(tool, arguments));
  }
};

std::string sha256_of(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* HEX = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) out += {HEX[b >> 4], HEX[b & 15]};
  return out;
}

TEST_F(DoorRecordTools, WriteMakesOnlyNewNotes) {
  fs::create_directories(store());
  client().start(store());
  ordered_json written = call("record_write", {{"namespace", "plan.md"}, {"text", "first"}});
  EXPECT_EQ(written["written"], true) << written.dump();
  EXPECT_EQ(written["row_id"], 0);
  EXPECT_EQ(written["head"]["size"], 1);
  EXPECT_EQ(written["head"]["root"].get<std::string>().size(), 64u);
  EXPECT_EQ(written["note"], "plan.md");
  EXPECT_EQ(written["namespace"], "plan.md");
  EXPECT_EQ(written["sealed_at"], written["row"]["ts"]);
  EXPECT_EQ(read_file(store() / "notes" / "plan.md"), "first");
  const std::string before = ledger();

  const struct {
    const char* name;
    ordered_json arguments;
    std::string reason_start;
  } refused[] = {
      {"the same name, the same text", {{"namespace", "plan.md"}, {"text", "first"}}, "plan.md already exists"},
      {"another letter case",
       {{"namespace", "Plan.md"}, {"text", "other"}},
       "Plan.md, another spelling of plan.md, already exists in this store (its latest ledger row is 0)"},
      {"a kind",
       {{"namespace", "new.md"}, {"text", "x"}, {"kind", "x"}},
       "the engine's write(path, text) has no field for kind, so the label cannot be stored; leave kind out, or put "
       "the label in the text yourself"},
      {"text that is not text", {{"namespace", "new.md"}, {"text", 5}}, "text must be text"},
      {"no namespace", {{"text", "x"}}, "namespace must be the name of a note, as non empty text"},
  };
  for (const auto& c : refused) {
    const ordered_json result = client().call("record_write", c.arguments);
    EXPECT_EQ(result["isError"], true) << c.name;
    const ordered_json& out = structured(result);
    EXPECT_EQ(out["reason"].get<std::string>().rfind(c.reason_start, 0), 0u) << c.name << ": " << out.dump();
    EXPECT_EQ(ledger(), before) << c.name;
  }
  const ordered_json again = call("record_write", {{"namespace", "plan.md"}, {"text", "first"}});
  EXPECT_EQ(again["use_instead"], "record_correct");
  EXPECT_EQ(again["corrects_row_id"], 0);
  EXPECT_EQ(again["field"], "namespace");
  const ordered_json spelled = call("record_write", {{"namespace", "PLAN.MD"}, {"text", "other"}});
  EXPECT_EQ(spelled["note"], "plan.md") << spelled.dump();
  EXPECT_EQ(spelled["namespace"], "PLAN.MD");
  EXPECT_EQ(spelled["corrects_row_id"], 0);
  EXPECT_FALSE(fs::exists(store() / "notes" / "Plan.md"));
  EXPECT_FALSE(fs::exists(store() / "notes" / "new.md"));
  client().stop();
}

TEST_F(DoorRecordTools, AWriteCutOffBeforeItsRenameIsClearedByItsRetryAndItsStepsWork) {
  // What a door killed between the temporary file and the rename leaves behind.
  write_note(store(), "a.md", "alpha");
  write_file(store() / "notes" / "k.md.sealtmp", "half");
  client().start(store());

  // Another new note waits for a person, and the steps it gives are ones the seal takes.
  const ordered_json other = call("record_write", {{"namespace", "b.md"}, {"text", "beta"}});
  EXPECT_EQ(other["refused"], true) << other.dump();
  const std::string steps = other["person_steps"];
  EXPECT_EQ(steps.find(" sync --"), std::string::npos) << "the seal never syncs a temporary file: " << steps;
  EXPECT_NE(steps.find("notes/k.md.sealtmp is the temporary file of a write of k.md"), std::string::npos) << steps;
  EXPECT_NE(steps.find("The next write of k.md moves it into quarantine/"), std::string::npos) << steps;
  EXPECT_NE(other["red_line"].get<std::string>().find("retrying that write"), std::string::npos) << other.dump();
  const std::string verify_line = std::string(SEAL_PROGRAM) + " --root " + store().string() + " verify";
  EXPECT_NE(steps.find("check the whole store with: " + verify_line + "."), std::string::npos) << steps;
  const Ran checked = run({"/bin/sh", "-c", verify_line});
  EXPECT_EQ(checked.code, 1) << "the line runs and names the leftover: " << checked.said();
  EXPECT_NE(checked.out.find("k.md.sealtmp"), std::string::npos) << checked.said();

  // The retried write of k.md sets its own leftover aside, as the seal's write does.
  const ordered_json retried = call("record_write", {{"namespace", "k.md"}, {"text", "whole"}});
  EXPECT_EQ(retried["written"], true) << retried.dump();
  EXPECT_EQ(read_file(store() / "notes" / "k.md"), "whole");
  EXPECT_FALSE(fs::exists(store() / "notes" / "k.md.sealtmp"));
  std::vector<fs::path> kept;
  for (const auto& entry : fs::recursive_directory_iterator(store() / "quarantine"))
    if (entry.path().filename() == "k.md.sealtmp") kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]), "half");
  EXPECT_EQ(call("record_write", {{"namespace", "b.md"}, {"text", "beta"}})["written"], true);
  EXPECT_EQ(run({"/bin/sh", "-c", verify_line}).code, 0);
  client().stop();
}

TEST_F(DoorRecordTools, ReadGivesTheVerdictFirstAndTextOnlyWhenItHolds) {
  fs::create_directories(store());
  client().start(store());
  // An empty store: EMPTY, and the note's own check breaks.
  ordered_json read = call("record_read", {{"namespace", "a.md"}});
  EXPECT_EQ(read.begin().key(), "verdict");
  EXPECT_EQ(read["verdict"], "EMPTY") << read.dump();
  EXPECT_EQ(read["note_verdict"], "BROKEN");
  EXPECT_EQ(read["rows"], ordered_json::array());
  EXPECT_TRUE(read["text"].is_null());

  // Rows and no outside pin: the verdict only waits for a pin, so rows and text are given.
  write_note(store(), "a.md", "alpha");
  read = call("record_read", {{"namespace", "a.md"}});
  EXPECT_EQ(read["verdict"], "NO_OUTSIDE_COPY") << read.dump();
  EXPECT_EQ(read["note_verdict"], "OK");
  EXPECT_EQ(read["red_line"].get<std::string>().rfind("Not a change to the record:", 0), 0u);
  ASSERT_EQ(read["rows"].size(), 1u);
  EXPECT_EQ(read["rows"][0]["row_id"], 0);
  EXPECT_EQ(read["rows"][0]["flagged"], false);
  EXPECT_EQ(read["text"], "alpha");
  EXPECT_EQ(read["text_flagged"], false);
  EXPECT_EQ(read["matches_last_row"], true);
  EXPECT_EQ(read["text_sha256"], sha256_of("alpha"));
  EXPECT_EQ(read["sealed_sha256"], sha256_of("alpha"));

  // A name with no row on a store that holds.
  read = call("record_read", {{"namespace", "missing.md"}});
  EXPECT_EQ(read["verdict"].get<std::string>().rfind("BROKEN", 0), 0u) << read.dump();
  EXPECT_EQ(read["red_line"], "No such note and no row for it: missing.md. record_write makes it.");
  EXPECT_EQ(read["rows"], ordered_json::array());
  EXPECT_TRUE(read["text"].is_null());

  // The text cap, on notes the door itself wrote.
  const std::string full(262144, 'c');
  ASSERT_EQ(call("record_write", {{"namespace", "full.md"}, {"text", full}})["written"], true);
  ASSERT_EQ(call("record_write", {{"namespace", "over.md"}, {"text", full + "c"}})["written"], true);
  read = call("record_read", {{"namespace", "full.md"}});
  EXPECT_EQ(read["text"], full);
  EXPECT_EQ(read["size"], 262144);
  read = call("record_read", {{"namespace", "over.md"}});
  EXPECT_TRUE(read["text"].is_null());
  EXPECT_EQ(read["text_withheld"], "the note is 262145 bytes, over the 262144 byte cap; not returned");
  EXPECT_EQ(read["size"], 262145);

  // Bad arguments.
  for (const ordered_json& since : {ordered_json(true), ordered_json(-1), ordered_json(1.5), ordered_json("3")}) {
    const ordered_json result = client().call("record_read", {{"namespace", "a.md"}, {"since", since}});
    EXPECT_EQ(result["isError"], true) << since.dump();
    EXPECT_EQ(structured(result)["reason"], "since must be a ledger row number, 0 or more");
  }
  EXPECT_EQ(call("record_read", {{"namespace", "a.md"}, {"query", 3}})["reason"], "query must be text");

  // A note changed outside the store: withheld, unless the caller relies on red.
  write_file(store() / "notes" / "a.md", "changed");
  read = call("record_read", {{"namespace", "a.md"}});
  EXPECT_TRUE(read["text"].is_null());
  EXPECT_EQ(read["rows"], ordered_json::array());
  EXPECT_TRUE(read.contains("withheld"));
  read = call("record_read", {{"namespace", "a.md"}, {"rely_on_red", true}});
  EXPECT_EQ(read["text"], "changed") << read.dump();
  EXPECT_EQ(read["text_flagged"], true);
  EXPECT_EQ(read["matches_last_row"], false);
  ASSERT_FALSE(read["rows"].empty());
  for (const auto& row : read["rows"]) EXPECT_EQ(row["flagged"], true);
  client().stop();
}

TEST_F(DoorRecordTools, ReadFiltersRowsAndReadsOnlyPlainFiles) {
  // Rows 2, 5 and 9 of x.md among other notes' rows.
  for (const char* n : {"a.md", "b.md"}) write_note(store(), n, n);
  write_note(store(), "x.md", "x0");
  for (const char* n : {"c.md", "d.md"}) write_note(store(), n, n);
  seal_ok({"correct", "x.md", "second", "x1"});
  for (const char* n : {"e.md", "f.md", "g.md"}) write_note(store(), n, n);
  seal_ok({"correct", "x.md", "third", "x2"});
  // A note whose bytes are not UTF-8, adopted as found.
  write_file(store() / "notes" / "raw.md", std::string("ok \xff\xfe end"));
  seal_ok({"adopt", "--notes", (store() / "notes").string(), "--reason", "found"});
  write_note(store(), "sub/n.md", "under a folder");
  client().start(store());

  ordered_json read = call("record_read", {{"namespace", "x.md"}, {"since", 5}});
  ASSERT_EQ(read["rows"].size(), 2u) << read.dump();
  EXPECT_EQ(read["rows"][0]["row_id"], 5);
  EXPECT_EQ(read["rows"][1]["row_id"], 9);
  EXPECT_EQ(read["text"], "x2");
  read = call("record_read", {{"namespace", "x.md"}, {"query", "reason: \"third\""}});
  ASSERT_EQ(read["rows"].size(), 1u) << read.dump();
  EXPECT_EQ(read["rows"][0]["row_id"], 9);
  EXPECT_EQ(read["text"], "x2");

  read = call("record_read", {{"namespace", "raw.md"}});
  EXPECT_EQ(read["text_replaced"], true) << read.dump();
  EXPECT_EQ(read["text"], "ok \xef\xbf\xbd\xef\xbf\xbd end");
  EXPECT_EQ(read["text_sha256"], sha256_of("ok \xff\xfe end"));
  EXPECT_EQ(read["text_replaced_line"], "the note is not valid UTF-8; each bad byte run is shown as U+FFFD");

  // A link put where the note's folder was: the door never reads through it.
  fs::rename(store() / "notes" / "sub", scratch / "elsewhere");
  fs::create_directory_symlink(scratch / "elsewhere", store() / "notes" / "sub");
  read = call("record_read", {{"namespace", "sub/n.md"}, {"rely_on_red", true}});
  EXPECT_TRUE(read["text"].is_null()) << read.dump();
  EXPECT_EQ(read["text_withheld"], "notes/sub is a link, so the door will not read through it");
  client().stop();
}

TEST_F(DoorRecordTools, CorrectReplacesOnlyTheLatestRowWithAReason) {
  write_note(store(), "a.md", "one");          // row 0
  write_note(store(), "b.md", "bee");          // row 1
  write_note(store(), "c.md", "sea");          // row 2
  seal_ok({"correct", "a.md", "fix", "two"});  // row 3
  client().start(store());
  const std::string before = ledger();
  const struct {
    ordered_json arguments;
    std::string reason;
  } refused[] = {
      {{{"namespace", "a.md"}, {"corrects_row_id", 0}, {"text", "x"}, {"reason", "r"}},
       "the engine's correct replaces only the note's latest row, ledger row 3; ledger row 0 is an older row of a.md"},
      {{{"namespace", "a.md"}, {"corrects_row_id", 1}, {"text", "x"}, {"reason", "r"}},
       "a.md has no ledger row 1; its ledger rows are [0, 3]"},
      {{{"namespace", "new.md"}, {"corrects_row_id", 1}, {"text", "x"}, {"reason", "r"}},
       "new.md has no rows, so there is no ledger row 1 to correct"},
      {{{"namespace", "a.md"}, {"corrects_row_id", 3}, {"text", "x"}},
       "the engine seals a correction with a reason; pass reason"},
      {{{"namespace", "a.md"}, {"corrects_row_id", 3}, {"text", "x"}, {"reason", "  "}},
       "reason must be non empty text"},
      {{{"namespace", "a.md"}, {"corrects_row_id", true}, {"text", "x"}, {"reason", "r"}},
       "corrects_row_id must be a ledger row number"},
      {{{"namespace", "a.md"}, {"corrects_row_id", 3}, {"text", nullptr}, {"reason", "r"}}, "text must be text"},
  };
  for (const auto& c : refused) {
    const ordered_json result = client().call("record_correct", c.arguments);
    EXPECT_EQ(result["isError"], true) << c.arguments.dump();
    EXPECT_EQ(structured(result)["reason"], c.reason);
  }
  EXPECT_EQ(ledger(), before);

  ordered_json same =
      call("record_correct", {{"namespace", "a.md"}, {"corrects_row_id", 3}, {"text", "two"}, {"reason", "again"}});
  EXPECT_EQ(same["written"], false) << same.dump();
  EXPECT_EQ(same["line"], "the text is what ledger row 3 of a.md already holds, so no correction row was written");
  EXPECT_EQ(same["head"]["size"], 4);
  EXPECT_EQ(ledger(), before);

  ordered_json fixed =
      call("record_correct",
           {{"namespace", "a.md"}, {"corrects_row_id", 3}, {"text", "three"}, {"reason", "the date was wrong"}});
  EXPECT_EQ(fixed["written"], true) << fixed.dump();
  EXPECT_EQ(fixed["row_id"], 4);
  EXPECT_EQ(fixed["corrects_row"], 3);
  EXPECT_EQ(fixed["head"]["size"], 5);
  EXPECT_EQ(read_file(store() / "notes" / "a.md"), "three");

  // A removed note comes back through a correction that replaces the removal.
  seal_ok({"remove", "b.md", "--reason", "gone"});  // row 5
  ordered_json back = call("record_correct",
                           {{"namespace", "b.md"}, {"corrects_row_id", 5}, {"text", "bee again"}, {"reason", "kept"}});
  EXPECT_EQ(back["written"], true) << back.dump();
  EXPECT_EQ(back["row_id"], 6);
  EXPECT_EQ(back["corrects_row"], 5);
  EXPECT_EQ(read_file(store() / "notes" / "b.md"), "bee again");

  // A note changed outside the store is a person's to look at: nothing is written.
  write_file(store() / "notes" / "c.md", "edited outside");
  const std::string held = ledger();
  const ordered_json result =
      client().call("record_correct", {{"namespace", "c.md"}, {"corrects_row_id", 2}, {"text", "x"}, {"reason", "r"}});
  EXPECT_EQ(result["isError"], true);
  EXPECT_EQ(structured(result)["reason"].get<std::string>().rfind("This needs a person at this computer:", 0), 0u);
  EXPECT_EQ(structured(result)["note_verdict"], "BROKEN");
  EXPECT_EQ(ledger(), held);
  client().stop();
}

// ---- record_pin ----

// Pin settings as the app's Settings page writes them: keys sorted, two blanks a level.
std::string app_pin_settings() {
  return "{\n  \"client\": [\n    \"/bin/true\"\n  ],\n  \"key\": \"/nonexistent/owner.key\",\n  \"url\": "
         "\"http://127.0.0.1:9\",\n  \"v\": 2,\n  \"witness_key_id\": \"" +
         std::string(64, 'a') + "\"\n}\n";
}

TEST_F(DoorRecordTools, ALocalPinBesideAPlainStoreIsNeverCalledWitnessed) {
  fs::create_directories(store());
  client().start(store());
  const ordered_json empty = client().call("record_pin", {{"namespace", "a.md"}});
  EXPECT_EQ(empty["isError"], true);
  EXPECT_NE(structured(empty)["reason"].get<std::string>().find("the verdict is EMPTY"), std::string::npos)
      << structured(empty).dump();
  EXPECT_FALSE(fs::exists(scratch / "pins"));

  write_note(store(), "a.md", "alpha");
  ordered_json pinned = call("record_pin", {{"namespace", "a.md"}});
  EXPECT_EQ(pinned["pinned"], true) << pinned.dump();
  EXPECT_EQ(pinned["witnessed"], false);
  EXPECT_EQ(pinned["outside_copy"], true);
  EXPECT_EQ(pinned["line"],
            "a local pin only, kept beside the store, not in it: no witness is set up for this store, so nothing "
            "outside this computer saw it");
  EXPECT_TRUE(fs::exists(fs::path(pinned["local_pin"].get<std::string>())));
  EXPECT_EQ(pinned["head"]["root"].get<std::string>().size(), 64u);
  const std::string note = read_file(store() / "outside_copy.json");
  EXPECT_FALSE(note.empty());
  // The off form of the settings is no settings: a local pin again, the note left as it was.
  write_file(store() / "pinning.json", "{\"v\": 2, \"off\": true}");
  pinned = call("record_pin", {{"namespace", "a.md"}});
  EXPECT_EQ(pinned["pinned"], true) << pinned.dump();
  EXPECT_EQ(read_file(store() / "outside_copy.json"), note);
  // Settings that cannot be read never fall back to a local pin.
  write_file(store() / "pinning.json", "{");
  const std::string before = ledger();
  const ordered_json unreadable = client().call("record_pin", {{"namespace", "a.md"}});
  EXPECT_EQ(unreadable["isError"], true);
  EXPECT_TRUE(structured(unreadable)["reason"].get<std::string>().starts_with(
      "This needs a person at this computer: the Pelorin app's pin settings cannot be used, so nothing was pinned: "))
      << structured(unreadable).dump();
  EXPECT_EQ(ledger(), before);
  client().stop();
}

TEST_F(DoorRecordTools, SealPinsInsideTheStoreKeepsThePinThereAndNoOutsideCopy) {
  write_note(store(), "a.md", "alpha");
  client().start(store(), {{"SEAL_PINS", (store() / "kept").string()}});
  const ordered_json pinned = call("record_pin", {{"namespace", "a.md"}});
  EXPECT_EQ(pinned["pinned"], true) << pinned.dump();
  EXPECT_EQ(pinned["outside_copy"], false);
  EXPECT_TRUE(pinned["local_pin"].get<std::string>().starts_with("kept/pin-")) << pinned.dump();
  EXPECT_NE(pinned["line"].get<std::string>().find("SEAL_PINS keeps it inside the store"), std::string::npos);
  client().stop();
}

TEST_F(DoorRecordTools, TheAppsOwnStoreAsksTheRunningAppAndNeverPinsItself) {
  const fs::path engine = scratch / "engine";
  write_note(engine / "sealed", "memory/a.md", "one");
  write_file(engine / "engine.json", "{\"v\": 1}\n");
  const fs::path request = engine / "mcp_pin_request.json";
  client().start(engine / "sealed");
  // Without pin settings the door refuses: the app makes its pins.
  const ordered_json no_settings = client().call("record_pin", {{"namespace", "memory/a.md"}});
  EXPECT_EQ(structured(no_settings)["reason"],
            "This needs a person at this computer: this store is the Pelorin app's own, and the app makes its pins; "
            "nothing was pinned. Use Pin now in the app");
  EXPECT_FALSE(fs::exists(scratch / "pins"));

  write_file(engine / "pinning.json", app_pin_settings());
  // A request younger than two minutes (or dated ahead) is waited for, never written over.
  write_file(request, "{}\n");
  for (const auto& [age, said] : std::vector<std::pair<int, std::string>>{{119, "119"}, {-300, "0"}}) {
    fs::last_write_time(request, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    const ordered_json waiting = client().call("record_pin", {{"namespace", "memory/a.md"}});
    EXPECT_EQ(structured(waiting)["reason"],
              "This needs a person at this computer: a pin request is already waiting for the Pelorin app (asked " +
                  said + " seconds ago); wait for it, then record_verify");
    EXPECT_EQ(read_file(request), "{}\n");
  }
  // One 120 seconds old is written over; the app answers, and an answer to an earlier request
  // that was lying there is passed over.
  fs::last_write_time(request, fs::file_time_type::clock::now() - std::chrono::seconds(121));
  write_file(engine / "mcp_pin_answer.json",
             "{\"answer\": {\"ok\": true}, \"id\": \"" + std::string(32, 'e') + "\", \"v\": 1}\n");
  const auto answer_with = [&](const ordered_json& answer) {
    return std::thread([&, answer] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
      while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(request) && read_file(request) != "{}\n") {
          const ordered_json asked = ordered_json::parse(read_file(request));
          fs::rename(request, engine / "mcp_pin_request.taken.json");
          write_file(engine / "mcp_pin_answer.json",
                     ordered_json{{"answer", answer}, {"id", asked["id"]}, {"v", 1}}.dump() + "\n");
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  };
  std::thread app = answer_with({{"ok", true},
                                 {"step", "receipt"},
                                 {"line", "The witness signed a receipt at 2:14 PM."},
                                 {"receipt", "x.1.json"},
                                 {"refused", "already pinned"}});
  const ordered_json taken = call("record_pin", {{"namespace", "memory/a.md"}});
  app.join();
  EXPECT_EQ(taken["pinned"], true) << taken.dump();
  EXPECT_EQ(taken["witnessed"], true);
  EXPECT_EQ(taken["by"], "the Pelorin app's Pin now");
  EXPECT_EQ(taken["receipt"], "x.1.json");
  EXPECT_EQ(taken["app_refused"], "already pinned");
  EXPECT_EQ(taken["head"]["size"], 1);
  const ordered_json asked = ordered_json::parse(read_file(engine / "mcp_pin_request.taken.json"));
  EXPECT_EQ(asked["v"], 1);
  EXPECT_EQ(asked["id"].get<std::string>().size(), 32u);

  // A Pin now that refused is a result that did not pin, never an error.
  app = answer_with({{"ok", false},
                     {"step", "check"},
                     {"error", "Could not pin: the app failed while pinning (x)."},
                     {"refused", "red"}});
  const ordered_json result = client().call("record_pin", {{"namespace", "memory/a.md"}});
  app.join();
  EXPECT_NE(result["isError"], true);
  const ordered_json refused = structured(result);
  EXPECT_EQ(refused["pinned"], false) << refused.dump();
  EXPECT_EQ(refused["witnessed"], false);
  EXPECT_EQ(refused["step"], "check");
  EXPECT_EQ(refused["app_refused"], "red");
  EXPECT_EQ(refused["error"], "Could not pin: the app failed while pinning (x).");
  EXPECT_FALSE(refused.contains("head"));
  EXPECT_FALSE(fs::exists(scratch / "pins"));

  // With nothing taking requests the door gives up after its wait, and leaves the request.
  const ordered_json unanswered = client().call("record_pin", {{"namespace", "memory/a.md"}});
  EXPECT_EQ(structured(unanswered)["reason"],
            "This needs a person at this computer: the app did not answer; is Pelorin running? Nothing is known to be "
            "pinned. The request is left in mcp_pin_request.json, and the app takes it when it runs");
  EXPECT_TRUE(fs::exists(request));
  EXPECT_FALSE(fs::exists(scratch / "pins"));
  client().stop();
}

}  // namespace
}  // namespace door_testing
