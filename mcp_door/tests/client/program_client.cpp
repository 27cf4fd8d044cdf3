// The door program as an AI app starts it: its command line and what it prints, its identity
// and its eight tools as the official MCP client lists them, junk on its standard input,
// requests it cannot read answered with their own ids, and a folder named through a link.
#include "client_fixture.h"

namespace door_testing {
namespace {

using nlohmann::ordered_json;

class DoorProgram : public ClientTest {};

const std::vector<std::string> TOOLS = {"record_write", "record_read",   "record_correct", "record_verify",
                                        "record_pin",   "record_export", "record_packet",  "record_stamp"};

TEST_F(DoorProgram, AnnouncesItselfAndItsEightToolsInOrder) {
  write_note(scratch / "store", "a.md", "one");
  const ordered_json started = client().start(scratch / "store");
  EXPECT_EQ(started["server"]["name"], "pelorin-seal-mcp");
  EXPECT_EQ(started["server"]["version"], "0.1.5");
  EXPECT_EQ(started["instructions"], read_file(fs::path(DOOR_TEST_SOURCE_DIR) / "data" / "instructions.txt"));
  EXPECT_EQ(started["protocolVersion"], "2025-11-25") << "the revision the client asked for, which the door speaks";
  EXPECT_TRUE(started["capabilities"].contains("tools"));

  const ordered_json& tools = started["tools"];
  ASSERT_EQ(tools.size(), TOOLS.size());
  struct Hints {
    const char* title;
    bool read_only, destructive, idempotent, open_world;
  };
  const std::vector<Hints> table = {
      {"Write a new note", false, false, false, false},
      {"Read a note, checked first", true, false, true, false},
      {"Correct a note", false, false, false, false},
      {"Check the store", true, false, true, false},
      {"Pin the ledger's head", false, false, false, true},
      {"Export a proof or bundle", false, false, false, false},
      {"Make a one record court packet", false, false, false, false},
      {"Stamp a recorded trade or decision", true, false, true, false},
  };
  const std::string note_words =
      "The note's name: its path inside the store's notes folder, such as todo.txt or journal/2026-10-30.md. This "
      "parameter is called namespace, but it is the note; it is not the store's own namespace, the name the store "
      "seals once in its ledger.";
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const ordered_json& tool = tools[i];
    EXPECT_EQ(tool["name"], TOOLS[i]);
    EXPECT_EQ(tool["title"], table[i].title);
    EXPECT_EQ(tool["annotations"]["title"], table[i].title);
    EXPECT_EQ(tool["annotations"]["readOnlyHint"], table[i].read_only) << TOOLS[i];
    EXPECT_EQ(tool["annotations"]["destructiveHint"], table[i].destructive) << TOOLS[i];
    EXPECT_EQ(tool["annotations"]["idempotentHint"], table[i].idempotent) << TOOLS[i];
    EXPECT_EQ(tool["annotations"]["openWorldHint"], table[i].open_world) << TOOLS[i];
    const std::string description = tool["description"];
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(description.find("does not carry"), std::string::npos) << TOOLS[i] << " says it does not work";
    const ordered_json& ns = tool["inputSchema"]["properties"]["namespace"];
    const bool optional = TOOLS[i] == "record_verify";
    EXPECT_EQ(ns["description"], optional ? note_words + " Leave it out to check the whole store only." : note_words);
    const ordered_json required = tool["inputSchema"].value("required", ordered_json::array());
    EXPECT_EQ(std::find(required.begin(), required.end(), "namespace") != required.end(), !optional) << TOOLS[i];
    const ordered_json& output = tool["outputSchema"];
    EXPECT_EQ(output["type"], "object");
    EXPECT_EQ(output["additionalProperties"], true);
    std::vector<std::string> first;
    for (const auto& [key, _] : output["properties"].items())
      if (first.size() < 4) first.push_back(key);
    EXPECT_EQ(first, (std::vector<std::string>{"refused", "status", "tool", "reason"})) << TOOLS[i];
    EXPECT_EQ(output["properties"]["status"]["description"], "\"refused\" on a refusal");
  }
  // What an agent must know before it pins: the two ways, what a pin covers, that a local pin is
  // never witnessed, whose step a refusal names, and what a pin proves and does not.
  const std::string pin = tools[4]["description"];
  for (const char* point :
       {"pinning.json",
        "asks the running app",
        "Pin now",
        "a witness off this computer",
        "local pin",
        "only when its verdict holds",
        "pins folder kept beside the store",
        "the whole store",
        "never one note",
        "the store's own sealed namespace",
        "never called witnessed",
        "pinned",
        "witnessed",
        "local_pin",
        "outside_copy",
        "head",
        "app's own store never gets a pin from the door",
        "\"This needs a person at this computer:\"",
        "Proven: the head as it stood",
        "Not proven: that any note is true, and for a local pin, that anyone off this computer saw it"})
    EXPECT_NE(pin.find(point), std::string::npos) << "record_pin's description leaves out: " << point;
  const ordered_json stopped = client().stop();
  EXPECT_EQ(stopped["exit"], 0);
  EXPECT_EQ(stopped["stderr"], "");
}

TEST_F(DoorProgram, ARequestItCannotReadIsAnsweredWithTheIdItWasSent) {
  fs::create_directories(scratch / "store");
  const std::string read_call = R"(, "method": "tools/call", "params": {"name": "record_read", "arguments": )";
  const std::vector<std::string> lines = {
      R"({"jsonrpc": "2.0", "id": 123456789012345678901234567890, "method": "ping"})",
      R"({"jsonrpc": "2.0", "id": 7)" + read_call + "{\"namespace\": \"\xff.md\"}}}",
      R"({"jsonrpc": "2.0", "id": "x")" + read_call + R"({"namespace": "\ud800.md"}}})",
      R"({"jsonrpc": "2.0", "id": 1.5e300)" + read_call + R"({"namespace": "a.md", "query": "\udfff"}}})",
      "\xff not JSON at all",
  };
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  const Ran ran = door({"--root", (scratch / "store").string()}, {}, input);
  EXPECT_EQ(ran.code, 0) << ran.said();
  const std::vector<std::string> out = lines_of(ran.out);
  ASSERT_EQ(out.size(), lines.size()) << ran.out;
  EXPECT_EQ(out[0], R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"result":{}})");
  const struct {
    const char* id;
    int code;
    const char* what;
  } answered[] = {{"7", -32602, "bytes that are not UTF-8"},
                  {"\"x\"", -32602, "a \\u escape of a lone surrogate"},
                  {"1.5e300", -32602, "a \\u escape of a lone surrogate"},
                  {"null", -32700, ""}};
  for (std::size_t i = 0; i < std::size(answered); ++i) {
    const std::string& line = out[i + 1];
    EXPECT_EQ(line.rfind(std::string(R"({"jsonrpc":"2.0","id":)") + answered[i].id + ",", 0), 0u) << line;
    const auto message = nlohmann::json::parse(line);
    EXPECT_EQ(message["error"]["code"], answered[i].code) << line;
    EXPECT_NE(message["error"]["message"].get<std::string>().find(answered[i].what), std::string::npos) << line;
  }
  EXPECT_EQ(ran.err, "");
}

TEST_F(DoorProgram, TextTheClientCannotSendAsUtf8IsAnsweredAtOnce) {
  write_note(scratch / "store", "a.md", "one");
  client().start(scratch / "store");
  // Text the client's JavaScript holds but UTF-8 cannot, a lone surrogate, is answered at
  // once with the request's own id: an error the client matches, never a wait for its timeout.
  const ordered_json lone = client().command_text(
      R"({"op": "call", "name": "record_write", "arguments": {"namespace": "\ud800.md", "text": "x"}})", 30);
  EXPECT_EQ(lone["ok"], false) << lone.dump();
  EXPECT_EQ(lone["error"]["code"], -32602) << lone.dump();
  EXPECT_NE(lone["error"]["message"].get<std::string>().find("lone surrogate"), std::string::npos) << lone.dump();
  EXPECT_FALSE(fs::exists(scratch / "store" / "notes" / "\xef\xbf\xbd.md"));
  EXPECT_EQ(structured(client().call("record_read", {{"namespace", "a.md"}}))["text"], "one");
  client().stop();
}

TEST_F(DoorProgram, ItsCommandLineRefusesWhatItCannotServe) {
  Ran ran = door({}, {{"SEAL_ROOT", ""}});
  EXPECT_EQ(ran.code, 2) << ran.said();
  EXPECT_EQ(ran.err,
            "usage: pelorin-seal-mcp [-h] [--root ROOT]\npelorin-seal-mcp: error: name the engine folder with "
            "--root or SEAL_ROOT\n");
  EXPECT_EQ(ran.out, "");
  write_file(scratch / "a-file", "x");
  for (const fs::path& folder : {scratch / "a-file", scratch / "nowhere"}) {
    ran = door({"--root", folder.string()});
    EXPECT_EQ(ran.code, 1) << ran.said();
    EXPECT_EQ(ran.err, "pelorin-seal-mcp: the engine folder must be an existing folder: " + folder.string() + "\n");
    EXPECT_EQ(ran.out, "");
  }
  ran = door({"--root", scratch.path().string(), "--verbose"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_NE(ran.err.find("unrecognized arguments: --verbose"), std::string::npos) << ran.err;
  ran = door({"--help"});
  EXPECT_EQ(ran.code, 0);
  EXPECT_NE(ran.out.find("MCP door for one seal store, stdio."), std::string::npos);
  EXPECT_NE(ran.out.find("the engine folder (default: SEAL_ROOT)"), std::string::npos);
  // SEAL_ROOT names the folder when no --root is given.
  fs::create_directories(scratch / "by-env");
  ran = door({}, {{"SEAL_ROOT", (scratch / "by-env").string()}},
             "{\"jsonrpc\": \"2.0\", \"id\": 1, \"method\": \"ping\"}\n");
  EXPECT_EQ(ran.code, 0) << ran.said();
  EXPECT_EQ(ran.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
}

TEST_F(DoorProgram, JunkOnStandardInputGetsOneErrorOrNothing) {
  fs::create_directories(scratch / "store");
  const std::vector<std::string> junk = {
      "hello",
      "{",
      "[]",
      "null",
      "{\"jsonrpc\": \"2.0\", \"id\": 1}",
      "{\"jsonrpc\": \"2.0\", \"id\": 2, \"method\": \"no/such\"}",
      "{\"jsonrpc\": \"2.0\", \"method\": \"notifications/whatever\"}",
      "{\"jsonrpc\": \"2.0\", \"id\": 3, \"method\": \"tools/call\", \"params\": {\"name\": \"record_verify\", "
      "\"arguments\": {\"namespace\": [\"\\u0000\"]}}}",
      std::string(200000, '['),
      "\xff\xfe\x00\x01",
      "{\"jsonrpc\": \"2.0\", \"id\": 4, \"method\": \"tools/call\", \"params\": {\"name\": \"record_verify\", "
      "\"arguments\": \"x\"}}",
      "{\"jsonrpc\": \"2.0\", \"id\": 5, \"method\": \"ping\"}",
  };
  std::string input;
  for (const std::string& line : junk) input += line + "\n";
  const Ran ran = door({"--root", (scratch / "store").string()}, {}, input);
  EXPECT_EQ(ran.code, 0) << ran.said();
  const std::vector<std::string> out = lines_of(ran.out);
  EXPECT_EQ(out.size(), 11u) << ran.out;
  for (const std::string& line : out) {
    const auto message = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(message.is_discarded()) << line;
    EXPECT_EQ(message["jsonrpc"], "2.0");
    EXPECT_TRUE(message.contains("result") != message.contains("error")) << line;
  }
  EXPECT_EQ(nlohmann::json::parse(out.back())["id"], 5) << "the door goes on serving after junk";
  EXPECT_EQ(nlohmann::json::parse(out[6])["result"]["isError"], true) << "a wrong type gets the tool's own refusal";
  EXPECT_EQ(ran.err, "");
}

TEST_F(DoorProgram, AFolderNamedThroughALinkIsServedWhereItLies) {
  const fs::path real = scratch / "real" / "store";
  write_note(real, "a.md", "one");
  pin(real, scratch / "real" / "pins");
  fs::create_directories(scratch / "elsewhere");
  fs::create_directory_symlink(real, scratch / "elsewhere" / "link");
  client().start(scratch / "elsewhere" / "link");
  const ordered_json verified = structured(client().call("record_verify"));
  EXPECT_EQ(verified["verdict"], "OK") << verified.dump();
  EXPECT_EQ(verified["pins"].get<std::string>().rfind(
                "compared against the pins kept outside the store in " + (scratch / "real" / "pins").string(), 0),
            0u);
  client().stop();
  EXPECT_FALSE(fs::exists(scratch / "elsewhere" / "pins"));
}

}  // namespace
}  // namespace door_testing
