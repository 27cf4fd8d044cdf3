// The export, packet and stamp tools through the official MCP client: where their files go and
// what they are named, the proof file's exact bytes, the packet's own check, the stamp that writes
// nothing, the refusals; every file checked by the seal program as a process, and every
// check_with line run by a POSIX shell as a person would paste it.
#include <chrono>
#include <regex>

#include "client_fixture.h"

namespace door_testing {
namespace {

using nlohmann::ordered_json;

class DoorExportTools : public ClientTest {
 protected:
  std::string last_line(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const auto cut = trimmed.rfind('\n');
    return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
  }
  // The check_with line run by sh -c: it exits 0 and its last line starts with OK.
  void passes(const ordered_json& result) {
    const Ran ran = run({"/bin/sh", "-c", result["check_with"].get<std::string>()});
    EXPECT_EQ(ran.code, 0) << result.dump() << ran.said();
    EXPECT_EQ(last_line(ran.out).rfind("OK", 0), 0u) << ran.said();
  }
  std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The UTC stamps of the seconds around now, as export names carry them.
  static std::vector<std::string> stamps_around_now() {
    std::vector<std::string> out;
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    for (int i = -2; i <= 60; ++i) {
      const auto at = now + std::chrono::seconds(i);
      const auto day = std::chrono::floor<std::chrono::days>(at);
      const std::chrono::year_month_day date{day};
      const std::chrono::hh_mm_ss time{at - day};
      char text[32];
      std::snprintf(text, sizeof text, "%04d%02u%02uT%02ld%02ld%02ldZ", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                    static_cast<long>(time.seconds().count()));
      out.push_back(text);
    }
    return out;
  }
};

TEST_F(DoorExportTools, BundlesAreNamedAfterTheStoreAndNeverWrittenOver) {
  struct Case {
    std::string folder, part;
  };
  for (const Case& c : {Case{"my store", "my_store"}, Case{"..x..", "x"}, Case{"@@", "store"}}) {
    const fs::path store = scratch / c.folder;
    write_note(store, "a.md", "one");
    // Every second of the minute around now is taken (by dangling links, which count as taken): the bundle
    // takes the "-2" name of its second, never "-1".
    fs::create_directories(store / "exports");
    for (const std::string& stamp : stamps_around_now())
      fs::create_symlink(scratch / "nowhere", store / "exports" / (c.part + "-bundle-" + stamp + ".zip"));
    client().start(store);
    const ordered_json result = client().call("record_export", {{"namespace", "a.md"}, {"format", "bundle"}});
    client().stop();
    const ordered_json& made = structured(result);
    ASSERT_EQ(result["isError"], false) << result.dump();
    const std::string name = fs::path(made["bundle"].get<std::string>()).filename().string();
    EXPECT_TRUE(std::regex_match(
        name, std::regex(std::regex_replace(c.part, std::regex("\\."), "\\.") + "-bundle-[0-9]{8}T[0-9]{6}Z-2\\.zip")))
        << name;
    EXPECT_EQ(fs::path(made["bundle"].get<std::string>()).parent_path(), fs::canonical(store) / "exports");
    EXPECT_EQ(made["format"], "bundle");
    EXPECT_EQ(made["namespace"], "a.md");
    EXPECT_EQ(made["note"], "the bundle covers the whole store and holds the notes' text");
    EXPECT_EQ(made["summary"]["rows"], 1);
    EXPECT_EQ(made["head"]["size"], 1);
    EXPECT_FALSE(made.contains("pins_note"));
    const Ran checked = seal({"verify-bundle", made["bundle"].get<std::string>()});
    EXPECT_EQ(checked.code, 0) << checked.said();
    passes(made);
  }
}

TEST_F(DoorExportTools, ProofFileHoldsTheResultsProofExactly) {
  const fs::path store = scratch / "store";
  write_note(store, "a.md", "one");
  write_note(store, "b.md", "two");
  ASSERT_EQ(seal({"--root", store.string(), "correct", "a.md", "fixed", "ONE \u00e9"}).code, 0);
  client().start(store);
  const ordered_json result = client().call("record_export", {{"namespace", "a.md"}, {"format", "proof"}});
  const ordered_json none = client().call("record_export", {{"namespace", "c.md"}, {"format", "proof"}});
  client().stop();
  ASSERT_EQ(result["isError"], false) << result.dump();
  const ordered_json& made = structured(result);
  EXPECT_EQ(made["row_id"], 2);
  EXPECT_EQ(made["proof"]["index"], 2);
  EXPECT_EQ(made["head"]["size"], 3);
  const std::string file = made["proof_file"];
  EXPECT_TRUE(
      std::regex_match(fs::path(file).filename().string(), std::regex("store-proof-row-2-[0-9]{8}T[0-9]{6}Z\\.json")))
      << file;
  // python's json.dumps with sorted keys of the proof the result carries: the file's very bytes.
  const Ran python = run({"/usr/bin/python3", "-c",
                          "import json, sys; sys.stdout.write(json.dumps(json.loads(sys.argv[1]), sort_keys=True) + "
                          "'\\n')",
                          made["proof"].dump()});
  ASSERT_EQ(python.code, 0) << python.said();
  EXPECT_EQ(read_file(file), python.out);
  const Ran checked = seal({"verify-proof", file});
  EXPECT_EQ(checked.code, 0) << checked.said();
  passes(made);
  EXPECT_EQ(structured(none)["reason"], "c.md has no rows, so there is nothing to prove");
}

TEST_F(DoorExportTools, RefusalsWriteNothing) {
  const fs::path store = scratch / "store";
  write_note(store, "a.md", "one");
  client().start(store);
  for (const auto& [format, shown] :
       std::vector<std::pair<ordered_json, std::string>>{{"pdf", "pdf"}, {"Bundle", "Bundle"}, {5, "5"}}) {
    const ordered_json result = client().call("record_export", {{"namespace", "a.md"}, {"format", format}});
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(structured(result)["reason"], "format must be one of ['bundle', 'proof'], not '" + shown + "'");
  }
  EXPECT_FALSE(fs::exists(store / "exports"));
  // exports/ as a link is never written through.
  fs::create_directories(scratch / "elsewhere");
  fs::create_directory_symlink(scratch / "elsewhere", store / "exports");
  for (const char* format : {"bundle", "proof"}) {
    const ordered_json result = client().call("record_export", {{"namespace", "a.md"}, {"format", format}});
    EXPECT_EQ(structured(result)["reason"],
              "exports/ in the engine folder is a link, so the door will not write through it");
  }
  EXPECT_EQ(structured(client().call("record_packet", {{"namespace", "a.md"}}))["reason"],
            "exports/ in the engine folder is a link, so the door will not write through it");
  client().stop();
  EXPECT_TRUE(names(scratch / "elsewhere").empty());
}

TEST_F(DoorExportTools, PacketIsCheckedAndNeverWitnessedThroughTheDoor) {
  const fs::path store = scratch / "store";
  write_note(store, "a.md", "one");
  write_note(store, "b.md", "two (\\) endstream");
  pin(store, scratch / "pins");
  client().start(store);
  const ordered_json result = client().call("record_packet", {{"namespace", "b.md"}});
  client().stop();
  ASSERT_EQ(result["isError"], false) << result.dump();
  const ordered_json& made = structured(result);
  EXPECT_TRUE(std::regex_match(fs::path(made["packet"].get<std::string>()).filename().string(),
                               std::regex("store-packet-[0-9]{8}T[0-9]{6}Z\\.zip")));
  EXPECT_EQ(made["witnessed"], false);
  EXPECT_EQ(made["check"]["verdict"], "OK") << made["check"].dump();
  EXPECT_EQ(made["row_id"], 1);
  EXPECT_EQ(made["head"]["size"], 2);
  EXPECT_EQ(made["current_head"]["size"], 2);
  EXPECT_EQ(made["verdict"], "OK");
  EXPECT_EQ(made["outside_copy"], true);
  EXPECT_EQ(made["line"],
            "a court packet of b.md, ledger row 1, with its proof to the head of 2 rows; it holds this one note and "
            "never the rest of the store");
  EXPECT_NE(made["exhibit"].get<std::string>().find("b.md"), std::string::npos) << made["exhibit"];
  // The exhibit as written into the packet, as python's zipfile reads it.
  const Ran exhibit = run({"/usr/bin/python3", "-c",
                           "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('EXHIBIT.txt')"
                           ".decode())",
                           made["packet"].get<std::string>()});
  EXPECT_EQ(exhibit.out, made["exhibit"]) << exhibit.said();
  const Ran checked = seal({"verify-proof", made["packet"].get<std::string>()});
  EXPECT_EQ(checked.code, 0) << checked.said();
  passes(made);
}

TEST_F(DoorExportTools, PacketAndStampAreMadeOnlyFromAStoreThatHolds) {
  const fs::path store = scratch / "store";
  write_note(store, "a.md", "one");
  write_file(store / "notes" / "a.md", "changed outside");
  client().start(store);
  for (const char* tool : {"record_packet", "record_stamp"}) {
    const ordered_json result = client().call(tool, {{"namespace", "a.md"}});
    EXPECT_EQ(result["isError"], true) << tool;
    const ordered_json& refused = structured(result);
    const std::string start = std::string(tool) == "record_packet" ? "no packet was made: the verdict is BROKEN"
                                                                   : "no stamp was made: the verdict is BROKEN";
    EXPECT_EQ(refused["reason"].get<std::string>().rfind(start, 0), 0u) << refused.dump();
    EXPECT_EQ(refused["verdict"].get<std::string>().rfind("BROKEN", 0), 0u);
    EXPECT_FALSE(refused["problems"].empty());
    EXPECT_TRUE(refused["pins_age_seconds"].is_null());
    EXPECT_EQ(refused["outside_copy"], false);
  }
  client().stop();
  EXPECT_FALSE(fs::exists(store / "exports"));
}

TEST_F(DoorExportTools, StampWritesNothingAndHeadFilesKeepThePinsFolderOut) {
  const fs::path store = scratch / "store";
  write_note(store, "a.md", "one");
  const std::string ledger = read_file(store / "ledger.jsonl");
  client().start(store);
  const ordered_json result = client().call("record_stamp", {{"namespace", "a.md"}});
  ASSERT_EQ(result["isError"], false) << result.dump();
  const ordered_json& stamp = structured(result);
  EXPECT_EQ(stamp["verdict"], "NO_OUTSIDE_COPY");
  EXPECT_EQ(stamp["outside_copy"], false);
  EXPECT_TRUE(stamp["pins_age_seconds"].is_null());
  EXPECT_TRUE(stamp["witnessed_at"].is_null());
  EXPECT_EQ(stamp["row_id"], 0);
  EXPECT_EQ(stamp["pins_checked"], 0);
  EXPECT_EQ(stamp["seal"], "shown on the PDF the Pelorin app makes; this reply is text only");
  EXPECT_NE(stamp["card"].get<std::string>().find(stamp["sentence"].get<std::string>().substr(0, 20)),
            std::string::npos);
  EXPECT_FALSE(stamp.contains("pins_note"));
  EXPECT_EQ(names(store), (std::vector<std::string>{"ledger.jsonl", "notes"}));
  EXPECT_EQ(read_file(store / "ledger.jsonl"), ledger);

  // A head file the app writes beside each pin: the pins folder is left out of the engine's
  // own reads, with a note naming it.
  pin(store, scratch / "pins");
  write_file(scratch / "pins" / "pin-x.head.json", "{}");
  const ordered_json stamped = structured(client().call("record_stamp", {{"namespace", "a.md"}}));
  EXPECT_NE(stamped["pins_note"].get<std::string>().find("pin-x.head.json"), std::string::npos) << stamped.dump();
  EXPECT_EQ(stamped["pins_checked"], 0);
  const ordered_json bundle = structured(client().call("record_export", {{"namespace", "a.md"}, {"format", "bundle"}}));
  EXPECT_EQ(bundle["pins_note"], stamped["pins_note"]);
  EXPECT_EQ(bundle["summary"]["pins"], 0);
  client().stop();
  EXPECT_EQ(seal({"verify-bundle", bundle["bundle"].get<std::string>()}).code, 0);
}

TEST_F(DoorExportTools, PacketOfTheAppsOwnFilesIsRefusedOnTheAppsStore) {
  const fs::path engine = scratch / "engine";
  write_note(engine / "sealed", "memory/a.md", "one");
  write_note(engine / "sealed", "jobs/x.json", "{}");
  write_file(engine / "engine.json", "{\"v\": 1}\n");
  client().start(engine / "sealed");
  const ordered_json own = client().call("record_packet", {{"namespace", "jobs/x.json"}});
  EXPECT_EQ(own["isError"], true);
  EXPECT_EQ(structured(own)["reason"],
            "No court packet was made: jobs/x.json is one of the files the app keeps for itself, not a note. A court "
            "packet is only for your notes, such as RESUME.md or a file in memory/.");
  const ordered_json note = client().call("record_packet", {{"namespace", "memory/a.md"}});
  EXPECT_EQ(note["isError"], false) << note.dump();
  // The stamp applies no such rule.
  EXPECT_EQ(client().call("record_stamp", {{"namespace", "jobs/x.json"}})["isError"], false);
  client().stop();
}

}  // namespace
}  // namespace door_testing
