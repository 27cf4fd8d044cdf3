// A tool call's two forms through the official MCP client: a refusal's error flag and its text
// block holding the same object, escapes beyond ASCII, the seal library's refusal, a value given
// with a NUL or at great length, and the writes refused on the Pelorin app's own store, which is
// still read.
#include "client_fixture.h"

namespace door_testing {
namespace {

using nlohmann::ordered_json;

class DoorTools : public ClientTest {};

TEST_F(DoorTools, ARefusalIsAnErrorResultWhoseTextHoldsTheSameObject) {
  write_note(scratch / "store", "a.md", "one");
  client().start(scratch / "store");
  ordered_json result = client().call("record_verify", {{"namespace", 5}});
  EXPECT_EQ(result["isError"], true);
  EXPECT_EQ(text_of(result),
            "{\n  \"refused\": true,\n  \"status\": \"refused\",\n  \"tool\": \"record_verify\",\n  \"reason\": "
            "\"namespace must be the name of a note, as non empty text\"\n}");
  EXPECT_EQ(ordered_json::parse(text_of(result)), structured(result));
  for (const ordered_json& wrong : {ordered_json(""), ordered_json("   "), ordered_json(true), ordered_json::array()}) {
    result = client().call("record_verify", {{"namespace", wrong}});
    EXPECT_EQ(result["isError"], true) << wrong.dump();
  }
  result = client().call("record_verify", {{"namespace", "a/../../b.md"}});
  EXPECT_EQ(structured(result)["reason"], "namespace must stay inside the engine folder: no absolute path and no '..'");
  result = client().call("record_verify", {{"namespace", "C:x.md"}});
  EXPECT_EQ(result["isError"], true);
  EXPECT_EQ(
      structured(result)["reason"].get<std::string>().rfind("the engine refused: note path must not name a drive", 0),
      0u)
      << result.dump();
  // A red verdict is a normal result, with the flag clear; text beyond ASCII is escaped.
  result = client().call("record_verify", {{"namespace", "caf\u00e9.md"}});
  EXPECT_EQ(result["isError"], false);
  EXPECT_EQ(structured(result)["namespace"], "caf\u00e9.md");
  EXPECT_EQ(structured(result)["note_verdict"], "BROKEN");
  EXPECT_NE(text_of(result).find("caf\\u00e9.md"), std::string::npos);
  EXPECT_EQ(text_of(result).find("caf\u00e9"), std::string::npos);
  EXPECT_EQ(ordered_json::parse(text_of(result)), structured(result));
  client().stop();
}

TEST_F(DoorTools, AValueTheDoorIsGivenIsShownWholeEscapedAndNoLongerThanALine) {
  // notes/abc is a sealed note: the name cut at its NUL would be that note.
  write_note(scratch / "store", "abc", "sealed");
  client().start(scratch / "store");
  const std::string with_nul("abc\0def.txt", 11);
  ordered_json result = client().call("record_write", {{"namespace", with_nul}, {"text", "x"}});
  EXPECT_EQ(result["isError"], true);
  EXPECT_EQ(structured(result)["reason"],
            "the engine refused: abc\\x00def.txt: not a note path every system can hold: the part 'abc\\x00def.txt' "
            "holds '\\x00', a character some systems never allow in a name")
      << result.dump();
  EXPECT_FALSE(structured(result).contains("use_instead")) << "abc is another note, not another spelling of this one";
  const ordered_json read = structured(client().call("record_read", {{"namespace", with_nul}}));
  EXPECT_EQ(read["text"], nullptr);
  EXPECT_EQ(read["red_line"], "No such note and no row for it: abc\\x00def.txt. record_write makes it.") << read.dump();
  EXPECT_EQ(read["note_line"], "abc\\x00def.txt failed its own check: abc\\x00def.txt: no such note and no row for it")
      << "no file is named so, whatever notes/abc holds";

  // A name longer than any note is refused at once, and the answer does not repeat it.
  const std::string huge(1024 * 1024, 'n');
  for (const char* tool : {"record_read", "record_write", "record_verify", "record_pin"}) {
    result = client().call(tool, {{"namespace", huge}, {"text", "x"}});
    EXPECT_EQ(result["isError"], true) << tool;
    EXPECT_EQ(structured(result)["reason"],
              "namespace is longer than any note the store can hold: a note's name is at most 4096 bytes, each part of "
              "it at most 255 characters, and this one is 1048576 bytes")
        << tool;
    EXPECT_LT(text_of(result).size(), 1000u) << tool;
  }
  result = client().call("record_export", {{"namespace", "abc"}, {"format", std::string(100000, 'f')}});
  EXPECT_EQ(structured(result)["reason"],
            "format must be one of ['bundle', 'proof'], not '" + std::string(200, 'f') + "...'");

  EXPECT_EQ(structured(client().call("record_read", {{"namespace", "abc"}}))["text"], "sealed");
  client().stop();
}

TEST_F(DoorTools, TheAppsOwnStoreIsReadButNeverWritten) {
  const fs::path engine = scratch / "engine";
  write_note(engine / "sealed", "memory/a.md", "one");
  write_note(engine / "sealed", "memory/b.md", "two");
  write_file(engine / "engine.json", "{\"v\": 1}\n");
  pin(engine / "sealed", engine / "pins");
  // Pins inside the app's store are never copied out of it.
  pin(engine / "sealed", engine / "sealed" / "pins");
  const std::string ledger = read_file(engine / "sealed" / "ledger.jsonl");
  client().start(engine / "sealed");
  const ordered_json verified = structured(client().call("record_verify", {{"namespace", "memory/a.md"}}));
  EXPECT_EQ(verified["verdict"], "OK") << verified.dump();
  EXPECT_EQ(verified["outside_copy"], true);
  EXPECT_EQ(verified["note_verdict"], "OK");
  for (const char* tool : {"record_write", "record_correct"}) {
    const ordered_json result =
        client().call(tool, {{"namespace", "memory/c.md"}, {"text", "three"}, {"corrects_row_id", 0}});
    EXPECT_EQ(result["isError"], true) << tool;
    EXPECT_EQ(structured(result)["reason"],
              "This needs a person at this computer: this store is the Pelorin app's own, and the app writes its own "
              "record; nothing was written. Use the app to change it");
  }
  // A correction naming a real row of a real note is refused the same way, before any look.
  const ordered_json corrected = client().call(
      "record_correct", {{"namespace", "memory/a.md"}, {"corrects_row_id", 0}, {"text", "new"}, {"reason", "r"}});
  EXPECT_EQ(corrected["isError"], true);
  EXPECT_EQ(structured(corrected)["reason"].get<std::string>().rfind("This needs a person at this computer: this store "
                                                                     "is the Pelorin app's own",
                                                                     0),
            0u);
  // Reading goes on as on any store.
  const ordered_json read = structured(client().call("record_read", {{"namespace", "memory/a.md"}}));
  EXPECT_EQ(read["verdict"], "OK") << read.dump();
  EXPECT_EQ(read["text"], "one");
  const ordered_json stopped = client().stop();
  EXPECT_EQ(stopped["stderr"], "");
  EXPECT_EQ(read_file(engine / "sealed" / "ledger.jsonl"), ledger);
  EXPECT_EQ(read_file(engine / "sealed" / "notes" / "memory" / "a.md"), "one");
  EXPECT_FALSE(fs::exists(engine / "pins_copied"));
  EXPECT_FALSE(fs::exists(engine / "sealed" / "outside_copy.json"));
}

}  // namespace
}  // namespace door_testing
